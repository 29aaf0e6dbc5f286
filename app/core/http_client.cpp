#include "core/http_client.h"

#include "core/network_errors.h"

#include <QCoreApplication>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThread>

#include <array>
#include <memory>

#include <QCoroSignal>

namespace lumivo {

namespace {

constexpr qint64 kReplyBuffer = 512 * 1024;

thread_local QNetworkAccessManager* t_manager = nullptr;

// The main thread's manager goes while the application still lives. As a child of the
// application it went only after the application was gone: its network thread then closed
// the TLS connections it keeps for reuse with no application left, and Qt set up its TLS
// state afresh for them on the way out.
void dropMainManager() {
    delete t_manager;
}

// One manager per thread: import workers run their own event loop and client. The
// manager goes with its thread (or with the application on the main thread), before
// the network stack it needs is torn down.
QNetworkAccessManager* threadManager() {
    if (!t_manager) {
        t_manager = new QNetworkAccessManager;
        QThread* thread = QThread::currentThread();
        if (QCoreApplication::instance() && thread == QCoreApplication::instance()->thread()) {
            t_manager->setParent(QCoreApplication::instance());
            qAddPostRoutine(dropMainManager);
        } else {
            QObject::connect(
                thread, &QThread::finished, thread, [m = t_manager] { delete m; },
                Qt::DirectConnection);
        }
        QObject::connect(t_manager, &QObject::destroyed, [] { t_manager = nullptr; });
    }
    return t_manager;
}

bool isTlsError(QNetworkReply::NetworkError e) {
    return e == QNetworkReply::SslHandshakeFailedError;
}

// Errors of the connection itself, before any reply head arrived.
bool isConnectionError(QNetworkReply::NetworkError e) {
    switch (e) {
    case QNetworkReply::ConnectionRefusedError:
    case QNetworkReply::RemoteHostClosedError:
    case QNetworkReply::NetworkSessionFailedError:
    case QNetworkReply::TemporaryNetworkFailureError:
    case QNetworkReply::BackgroundRequestNotAllowedError:
    case QNetworkReply::UnknownNetworkError:
    case QNetworkReply::ProxyConnectionRefusedError:
    case QNetworkReply::ProxyConnectionClosedError:
    case QNetworkReply::ProxyNotFoundError:
    case QNetworkReply::ProxyTimeoutError:
    case QNetworkReply::UnknownProxyError:
        return true;
    default:
        return false;
    }
}

bool isRedirect(const HttpHead& head) {
    switch (head.status) {
    case 301:
    case 302:
    case 303:
    case 307:
    case 308:
        return !head.header(QStringLiteral("location")).isEmpty();
    default:
        return false;
    }
}

bool isHttpScheme(const QUrl& url, bool httpsOnly = false) {
    const QString scheme = url.scheme().toLower();
    return scheme == u"https" || (scheme == u"http" && !httpsOnly);
}

TimerSource& timersOf(const HttpLimits& limits) {
    return limits.timers ? *limits.timers : TimerSource::system();
}

std::unique_ptr<Timer> oneShot(TimerSource& timers, std::function<void()> onTimeout) {
    std::unique_ptr<Timer> timer = timers.create();
    timer->setSingleShot(true);
    timer->setCallback(std::move(onTimeout));
    return timer;
}

// The low-speed rule over a window that slides in steps of a twelfth of it: at every
// step the bytes of the last whole window are summed, so a fast start does not carry a
// crawl that follows it for longer than one window.
class SpeedWatch {
public:
    explicit SpeedWatch(const LowSpeedLimit& limit)
        : m_limit(limit) {}

    void start(TimerSource& timers, std::function<void()> tooSlow) {
        m_tooSlow = std::move(tooSlow);
        m_timer = timers.create();
        m_timer->setSingleShot(false);
        m_timer->setCallback([this] { step(); });
        m_timer->start(std::max(m_limit.window / kSteps, std::chrono::milliseconds(1)));
    }
    void count(qint64 bytes) { m_current += bytes; }
    void stop() {
        if (m_timer)
            m_timer->stop();
    }

private:
    static constexpr int kSteps = 12;

    void step() {
        m_steps[size_t(m_taken % kSteps)] = m_current;
        m_current = 0;
        ++m_taken;
        if (m_taken < kSteps)
            return;
        qint64 sum = 0;
        for (const qint64 bytes : m_steps)
            sum += bytes;
        if (sum < m_limit.bytes) {
            stop();
            m_tooSlow();
        }
    }

    LowSpeedLimit m_limit;
    std::unique_ptr<Timer> m_timer;
    std::function<void()> m_tooSlow;
    std::array<qint64, kSteps> m_steps{};
    qint64 m_current = 0;
    qint64 m_taken = 0;
};

// Watches one reply: the head time-out, the gap between pieces, the limit of the body
// and the size cap (the whole request's limit is the caller's, over every redirect).
// Ends with done() exactly once.
class ReplyReader : public QObject {
    Q_OBJECT
public:
    // `followRedirects` ends the read at a redirect head, whose body nobody wants.
    ReplyReader(QNetworkReply* reply, const HttpLimits& limits, const ChunkSink& sink,
                const HeadSink& onHead, bool followRedirects)
        : m_reply(reply)
        , m_limits(limits)
        , m_sink(sink)
        , m_onHead(onHead)
        , m_followRedirects(followRedirects)
        , m_gap(oneShot(timersOf(limits), [this] { expire(); }))
        , m_bodyTotal(oneShot(timersOf(limits), [this] { expire(); }))
        , m_speed(limits.lowSpeed) {
        connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyReader::onHead);
        connect(reply, &QNetworkReply::readyRead, this, &ReplyReader::onData);
        connect(reply, &QNetworkReply::finished, this, &ReplyReader::onFinished);
        // Certificate and handshake problems are reported here before Qt settles on
        // an error code, which is not always the handshake one.
        connect(reply, &QNetworkReply::sslErrors, this, [this] { m_tlsFailed = true; });
        m_gap->start(m_limits.timeout);
    }

    ~ReplyReader() override { release(); }

    [[nodiscard]] bool isDone() const { return m_done; }
    // A limit ran out: the read fails as a time-out.
    void expire() { fail(std::make_exception_ptr(TimeoutError())); }
    std::exception_ptr error;
    HttpResponse response;

Q_SIGNALS:
    void done();

private:
    void onHead() {
        if (m_done || m_headSeen)
            return;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        m_headSeen = true;
        response.head.status = status.toInt();
        for (const auto& [name, value] : m_reply->rawHeaderPairs())
            response.head.headers.insert(QString::fromLatin1(name).toLower(),
                                         QString::fromLatin1(value));
        if (m_followRedirects && isRedirect(response.head)) {
            finish(); // the caller follows it
            return;
        }
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            response.head.contentLength = length.toLongLong();
        if (response.head.contentLength && m_limits.maxBytes >= 0 &&
            *response.head.contentLength > m_limits.maxBytes) {
            tooLarge();
            return;
        }
        if (m_onHead) {
            const HeadDecision decision = m_onHead(response.head);
            if (!decision.readBody) {
                finish();
                return;
            }
            if (decision.gap)
                m_limits.gap = decision.gap;
            if (decision.total)
                m_bodyTotal->start(*decision.total);
        }
        // A declared length (within the cap) is the size of the body to come: it is
        // taken in one go instead of growing through copies of itself, with room
        // behind it for a parser's padding (simdjson reads 64 bytes past the end).
        if (!m_sink && response.head.contentLength && *response.head.contentLength > 0)
            response.body.reserve(qsizetype(*response.head.contentLength) + kSpareBehind);
        m_gap->start(gapLimit());
        if (m_speed)
            m_speed->start(timersOf(m_limits), [this] { expire(); });
    }

    // What has arrived goes straight from the reply's buffer into the body, or through
    // one reused piece buffer into the sink: a large download is copied once, and no
    // fresh memory is taken per piece.
    void onData() {
        if (m_done)
            return;
        onHead();
        if (m_done)
            return;
        bool took = false;
        for (qint64 available = m_reply->bytesAvailable(); available > 0;
             available = m_reply->bytesAvailable()) {
            const qint64 size = m_sink ? std::min(available, kSinkPiece) : available;
            if (m_limits.maxBytes >= 0 && m_received + size > m_limits.maxBytes) {
                tooLarge();
                return;
            }
            char* into = nullptr;
            if (m_sink) {
                if (m_piece.size() < size)
                    m_piece.resize(qsizetype(size));
                into = m_piece.data();
            } else {
                const qsizetype at = response.body.size();
                response.body.resize(at + qsizetype(size));
                into = response.body.data() + at;
            }
            const qint64 read = m_reply->read(into, size);
            if (!m_sink)
                response.body.resize(response.body.size() -
                                     qsizetype(size - std::max<qint64>(read, 0)));
            if (read <= 0)
                break;
            m_received += read;
            if (m_speed)
                m_speed->count(read);
            took = true;
            if (m_sink && !m_sink(QByteArrayView(m_piece.constData(), qsizetype(read)))) {
                finish();
                return;
            }
            if (m_done)
                return;
        }
        if (took)
            m_gap->start(gapLimit());
    }

    void onFinished() {
        if (m_done)
            return;
        onHead();
        onData();
        if (m_done)
            return;
        const QNetworkReply::NetworkError e = m_reply->error();
        response.finalUrl = m_reply->url();
        // A 3xx that cannot be followed (no Location) is a reply too; Qt reports it as an
        // unknown protocol.
        const bool unfollowedRedirect = response.head.status >= 300 && response.head.status < 400;
        // Qt now and then reports a declared-length body cut by a close as complete; a
        // short body is a broken reply, never a whole one.
        if (e == QNetworkReply::NoError && isShortBody()) {
            fail(HttpClient::transportError(
                QNetworkReply::RemoteHostClosedError, true,
                QStringLiteral("connection closed before the end of the body"), false));
            return;
        }
        if (e == QNetworkReply::NoError ||
            (m_headSeen && (isHttpStatusError(e) || unfollowedRedirect))) {
            finish(); // the status speaks for itself: callers classify it
            return;
        }
        fail(HttpClient::transportError(e, m_headSeen, m_reply->errorString(), m_tlsFailed));
    }

    // Fewer bytes than the head declared. Decoded bodies (Content-Encoding) are not
    // comparable with their declared length, and 204/304 declare none of their own.
    [[nodiscard]] bool isShortBody() const {
        const auto& head = response.head;
        if (!m_headSeen || !head.contentLength || head.status == 204 || head.status == 304)
            return false;
        if (!head.header(QStringLiteral("content-encoding")).isEmpty())
            return false;
        return m_received < *head.contentLength;
    }

    // Errors Qt derives from an HTTP status: the reply itself arrived intact.
    static bool isHttpStatusError(QNetworkReply::NetworkError e) {
        return (e >= QNetworkReply::ContentAccessDenied &&
                e <= QNetworkReply::UnknownContentError) ||
               e == QNetworkReply::ProtocolInvalidOperationError ||
               (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
    }

    [[nodiscard]] std::chrono::milliseconds gapLimit() const {
        return m_limits.gap.value_or(m_limits.timeout);
    }

    void tooLarge() {
        if (!m_limits.failOverCap) {
            response.truncated = true;
            finish();
            return;
        }
        fail(std::make_exception_ptr(NetworkFailure(FailureKind::responseTooLarge, std::nullopt,
                                                    m_limits.tooLargeMessage,
                                                    FailureOwner::provider)));
    }

    void fail(std::exception_ptr e) {
        if (m_done)
            return;
        error = std::move(e);
        finish();
    }

    void finish() {
        if (m_done)
            return;
        m_done = true;
        m_gap->stop();
        m_bodyTotal->stop();
        if (m_speed)
            m_speed->stop();
        if (response.finalUrl.isEmpty())
            response.finalUrl = m_reply->url();
        release();
        Q_EMIT done();
    }

    // Ends the reply once. One stopped early is deleted rather than aborted: abort()
    // reports an error of its own, and Qt then reports the reply's own error too when it
    // comes (that of a refused status, a closed connection), each warning "Internal
    // problem, this method must only be called once.". Deleting it closes its connection
    // without a word.
    void release() {
        if (!m_reply)
            return;
        m_reply->disconnect(this);
        m_reply->deleteLater();
    }

    // Largest piece handed to a sink at once.
    static constexpr qint64 kSinkPiece = 256 * 1024;
    static constexpr qsizetype kSpareBehind = 128;

    QPointer<QNetworkReply> m_reply;
    HttpLimits m_limits;
    ChunkSink m_sink;
    HeadSink m_onHead;
    bool m_followRedirects;
    std::unique_ptr<Timer> m_gap;
    std::unique_ptr<Timer> m_bodyTotal;
    std::optional<SpeedWatch> m_speed;
    QByteArray m_piece;
    qint64 m_received = 0;
    bool m_headSeen = false;
    bool m_tlsFailed = false;
    bool m_done = false;
};

} // namespace

std::chrono::milliseconds slowLinkLimit(qint64 bytes) {
    constexpr qint64 kBytesPerSecond = 1'000'000 / 8;
    constexpr std::chrono::milliseconds kAtLeast{10 * 60 * 1000};
    return std::max(kAtLeast,
                    std::chrono::milliseconds(std::max<qint64>(bytes, 0) / kBytesPerSecond * 1000));
}

HttpClient::HttpClient(QNetworkAccessManager* manager)
    : m_manager(manager) {}

std::exception_ptr HttpClient::transportError(QNetworkReply::NetworkError e, bool headSeen,
                                              const QString& text, bool tlsFailed) {
    // Our own timers abort with OperationCanceledError; nothing else cancels our replies.
    if (e == QNetworkReply::TimeoutError || e == QNetworkReply::OperationCanceledError)
        return std::make_exception_ptr(TimeoutError());
    if (tlsFailed || isTlsError(e))
        return std::make_exception_ptr(TlsError(text));
    // Qt gives no operating-system detail; the resolver's own wording is what the
    // classifier looks for.
    if (e == QNetworkReply::HostNotFoundError)
        return std::make_exception_ptr(SocketError(QStringLiteral("Failed host lookup: ") + text,
                                                   QStringLiteral("Name or service not known"), 0));
    if (!headSeen && isConnectionError(e))
        return std::make_exception_ptr(SocketError(text));
    return std::make_exception_ptr(HttpClientError(text));
}

QNetworkAccessManager* HttpClient::manager() const {
    return m_manager ? m_manager : threadManager();
}

QCoro::Task<HttpResponse> HttpClient::get(QNetworkRequest request, HttpLimits limits) {
    return send("GET", std::move(request), {}, std::move(limits), {}, {});
}

QCoro::Task<HttpResponse> HttpClient::post(QNetworkRequest request, QByteArray body,
                                           HttpLimits limits) {
    return send("POST", std::move(request), std::move(body), std::move(limits), {}, {});
}

QCoro::Task<HttpResponse> HttpClient::remove(QNetworkRequest request, HttpLimits limits) {
    return send("DELETE", std::move(request), {}, std::move(limits), {}, {});
}

QCoro::Task<HttpResponse> HttpClient::stream(QNetworkRequest request, HttpLimits limits,
                                             ChunkSink sink, HeadSink onHead) {
    return send("GET", std::move(request), {}, std::move(limits), std::move(sink),
                std::move(onHead));
}

QCoro::Task<HttpResponse> HttpClient::getPrefix(QNetworkRequest request, HttpLimits limits,
                                                qint64 keepBytes) {
    auto kept = std::make_shared<QByteArray>();
    auto stopped = std::make_shared<bool>(false);
    // The sink bounds the read: it stops at keepBytes.
    limits.maxBytes = -1;
    ChunkSink sink = [kept, stopped, keepBytes](QByteArrayView piece) {
        const qsizetype room = qsizetype(std::max<qint64>(keepBytes - kept->size(), 0));
        kept->append(piece.first(std::min(room, piece.size())));
        *stopped = kept->size() >= keepBytes;
        return !*stopped;
    };
    QCoro::Task<HttpResponse> reading =
        stream(std::move(request), std::move(limits), std::move(sink));
    HttpResponse response = co_await std::move(reading);
    response.body = *kept;
    response.truncated = *stopped;
    co_return response;
}

QCoro::Task<HttpResponse> HttpClient::send(QByteArray verb, QNetworkRequest request,
                                           QByteArray body, HttpLimits limits, ChunkSink sink,
                                           HeadSink onHead) {
    // Redirects are followed here rather than by Qt: Qt 6.4 loses multi-hop chains over
    // closed connections, and only http(s) targets may be followed.
    const bool follow = limits.maxRedirects > 0;
    int redirects = 0;
    // One limit for the whole request, over all its redirects: it ends whichever read
    // is running when it runs out, and fails the request as a time-out.
    ReplyReader* running = nullptr;
    bool expired = false;
    std::unique_ptr<Timer> deadline;
    if (limits.total) {
        deadline = oneShot(timersOf(limits), [&] {
            expired = true;
            if (running)
                running->expire();
        });
        deadline->start(std::max(*limits.total, std::chrono::milliseconds(0)));
    }
    for (;;) {
        if (!isHttpScheme(request.url(), redirects > 0 && limits.httpsOnlyRedirects))
            throw HttpClientError(redirects ? QStringLiteral("redirect refused")
                                            : QStringLiteral("unsupported scheme"));
        request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                             QNetworkRequest::ManualRedirectPolicy);
        request.setTransferTimeout(0); // our own timers decide
        if (expired)
            throw TimeoutError();
        // A GET goes without an upload device: Qt re-sends an attached (even empty) body
        // when it retries a request.
        QNetworkReply* reply = verb == "GET" ? manager()->get(request)
                                             : manager()->sendCustomRequest(request, verb, body);
        // Qt's network thread otherwise reads all the socket holds in one call: over a
        // fast link that is many MiB copied at once inside the kernel, which holds up
        // whatever thread waits for that processor, the UI thread included. A bounded
        // buffer keeps each read small; we empty it at every readyRead anyway.
        reply->setReadBufferSize(kReplyBuffer);
        auto reader = std::make_unique<ReplyReader>(reply, limits, sink, onHead, follow);
        running = reader.get();
        if (!reader->isDone())
            co_await qCoro(reader.get(), &ReplyReader::done);
        running = nullptr;
        if (reader->error)
            std::rethrow_exception(reader->error);
        HttpResponse response = std::move(reader->response);
        if (!follow || !isRedirect(response.head)) {
            response.redirects = redirects;
            response.finalUrl = request.url();
            co_return response;
        }
        if (redirects >= limits.maxRedirects)
            throw HttpClientError(QStringLiteral("too many redirects"));
        ++redirects;
        const QUrl next =
            request.url().resolved(QUrl(response.head.header(QStringLiteral("location"))));
        // Credentials are for the server they were given to: another origin never sees them.
        if (next.scheme() != request.url().scheme() || next.host() != request.url().host() ||
            next.port(-1) != request.url().port(-1)) {
            request.setRawHeader("Authorization", QByteArray());
            request.setRawHeader("Cookie", QByteArray());
        }
        request.setUrl(next);
        const int status = response.head.status;
        if (status == 303 || ((status == 301 || status == 302) && verb == "POST")) {
            verb = "GET";
            body.clear();
            request.setHeader(QNetworkRequest::ContentTypeHeader, QVariant());
        }
    }
}

QByteArray HttpClient::formEncode(const QList<std::pair<QString, QString>>& fields) {
    QByteArray out;
    for (const auto& [name, value] : fields) {
        if (!out.isEmpty())
            out += '&';
        out += name.toUtf8().toPercentEncoding() + '=' + value.toUtf8().toPercentEncoding();
    }
    return out;
}

} // namespace lumivo

#include "http_client.moc"
