#include "core/http_client.h"

#include "core/network_errors.h"

#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QThreadStorage>
#include <QTimer>

#include <QCoroSignal>

namespace lumivo {

namespace {

// One manager per thread: import workers run their own event loop and client.
QNetworkAccessManager* threadManager()
{
    static QThreadStorage<QNetworkAccessManager*> managers;
    if (!managers.hasLocalData())
        managers.setLocalData(new QNetworkAccessManager);
    return managers.localData();
}

bool isTlsError(QNetworkReply::NetworkError e)
{
    return e == QNetworkReply::SslHandshakeFailedError;
}

// Errors of the connection itself, before any reply head arrived.
bool isConnectionError(QNetworkReply::NetworkError e)
{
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

// Watches one reply: the head time-out, the gap between pieces, the whole-request
// limit and the size cap. Ends with done() exactly once.
class ReplyReader : public QObject {
    Q_OBJECT
public:
    ReplyReader(QNetworkReply* reply, const HttpLimits& limits, ChunkSink sink, HeadSink onHead)
        : m_reply(reply), m_limits(limits), m_sink(std::move(sink)), m_onHead(std::move(onHead))
    {
        m_gap.setSingleShot(true);
        m_total.setSingleShot(true);
        connect(&m_gap, &QTimer::timeout, this, [this] { fail(std::make_exception_ptr(TimeoutError())); });
        connect(&m_total, &QTimer::timeout, this, [this] { fail(std::make_exception_ptr(TimeoutError())); });
        connect(reply, &QNetworkReply::metaDataChanged, this, &ReplyReader::onHead);
        connect(reply, &QNetworkReply::readyRead, this, &ReplyReader::onData);
        connect(reply, &QNetworkReply::finished, this, &ReplyReader::onFinished);
        connect(reply, &QNetworkReply::redirected, this, &ReplyReader::onRedirected);
        // Certificate and handshake problems are reported here before Qt settles on
        // an error code, which is not always the handshake one.
        connect(reply, &QNetworkReply::sslErrors, this, [this] { m_tlsFailed = true; });
        m_gap.start(m_limits.timeout);
        if (m_limits.total)
            m_total.start(*m_limits.total);
    }

    ~ReplyReader() override
    {
        if (m_reply) {
            m_reply->disconnect(this);
            if (m_reply->isRunning())
                m_reply->abort();
            m_reply->deleteLater();
        }
    }

    [[nodiscard]] bool isDone() const { return m_done; }
    std::exception_ptr error;
    HttpResponse response;

Q_SIGNALS:
    void done();

private:
    void onRedirected(const QUrl& url)
    {
        const QString scheme = url.scheme().toLower();
        const bool allowed = scheme == u"https" || (scheme == u"http" && !m_limits.httpsOnlyRedirects);
        if (!allowed || response.redirects >= m_limits.maxRedirects) {
            fail(std::make_exception_ptr(HttpClientError(QStringLiteral("redirect refused"))));
            return;
        }
        ++response.redirects;
        m_headSeen = false;
        m_gap.start(m_limits.timeout);
        Q_EMIT m_reply->redirectAllowed();
    }

    void onHead()
    {
        if (m_done || m_headSeen)
            return;
        const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
        if (!status.isValid())
            return;
        const int code = status.toInt();
        if (code >= 300 && code < 400 && m_limits.maxRedirects > 0
            && m_reply->hasRawHeader("Location"))
            return; // a hop of a redirect chain: the next head follows
        m_headSeen = true;
        response.head.status = code;
        for (const auto& [name, value] : m_reply->rawHeaderPairs())
            response.head.headers.insert(QString::fromLatin1(name).toLower(), QString::fromLatin1(value));
        const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
        if (length.isValid())
            response.head.contentLength = length.toLongLong();
        if (response.head.contentLength && m_limits.maxBytes >= 0 && *response.head.contentLength > m_limits.maxBytes)
            tooLarge();
        else if (m_onHead && !m_onHead(response.head))
            finish();
        else
            m_gap.start(m_limits.gap.value_or(m_limits.timeout));
    }

    void onData()
    {
        if (m_done)
            return;
        onHead();
        if (m_done)
            return;
        const QByteArray piece = m_reply->readAll();
        if (piece.isEmpty())
            return;
        m_received += piece.size();
        if (m_limits.maxBytes >= 0 && m_received > m_limits.maxBytes) {
            tooLarge();
            return;
        }
        if (m_sink) {
            if (!m_sink(piece)) {
                finish();
                return;
            }
        } else {
            response.body += piece;
        }
        m_gap.start(m_limits.gap.value_or(m_limits.timeout));
    }

    void onFinished()
    {
        if (m_done)
            return;
        onHead();
        onData();
        if (m_done)
            return;
        const QNetworkReply::NetworkError e = m_reply->error();
        response.finalUrl = m_reply->url();
        if (e == QNetworkReply::NoError || (m_headSeen && isHttpStatusError(e))) {
            finish(); // the status speaks for itself: callers classify it
            return;
        }
        fail(HttpClient::transportError(e, m_headSeen, m_reply->errorString(), m_tlsFailed));
    }

    // Errors Qt derives from an HTTP status: the reply itself arrived intact.
    static bool isHttpStatusError(QNetworkReply::NetworkError e)
    {
        return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError)
               || e == QNetworkReply::ProtocolInvalidOperationError
               || (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
    }

    void tooLarge()
    {
        fail(std::make_exception_ptr(
            NetworkFailure(FailureKind::responseTooLarge, std::nullopt, m_limits.tooLargeMessage, FailureOwner::provider)));
    }

    void fail(std::exception_ptr e)
    {
        if (m_done)
            return;
        error = std::move(e);
        finish();
    }

    void finish()
    {
        if (m_done)
            return;
        m_done = true;
        m_gap.stop();
        m_total.stop();
        if (response.finalUrl.isEmpty())
            response.finalUrl = m_reply->url();
        m_reply->disconnect(this);
        if (m_reply->isRunning())
            m_reply->abort();
        Q_EMIT done();
    }

    QPointer<QNetworkReply> m_reply;
    HttpLimits m_limits;
    ChunkSink m_sink;
    HeadSink m_onHead;
    QTimer m_gap;
    QTimer m_total;
    qint64 m_received = 0;
    bool m_headSeen = false;
    bool m_tlsFailed = false;
    bool m_done = false;
};

} // namespace

HttpClient::HttpClient(QNetworkAccessManager* manager) : m_manager(manager) {}

std::exception_ptr HttpClient::transportError(QNetworkReply::NetworkError e, bool headSeen,
                                              const QString& text, bool tlsFailed)
{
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

QNetworkAccessManager* HttpClient::manager() const
{
    return m_manager ? m_manager : threadManager();
}

QCoro::Task<HttpResponse> HttpClient::get(QNetworkRequest request, HttpLimits limits)
{
    return send("GET", std::move(request), {}, std::move(limits), {}, {});
}

QCoro::Task<HttpResponse> HttpClient::post(QNetworkRequest request, QByteArray body, HttpLimits limits)
{
    return send("POST", std::move(request), std::move(body), std::move(limits), {}, {});
}

QCoro::Task<HttpResponse> HttpClient::stream(QNetworkRequest request, HttpLimits limits, ChunkSink sink,
                                             HeadSink onHead)
{
    return send("GET", std::move(request), {}, std::move(limits), std::move(sink), std::move(onHead));
}

QCoro::Task<HttpResponse> HttpClient::send(QByteArray verb, QNetworkRequest request, QByteArray body,
                                           HttpLimits limits, ChunkSink sink, HeadSink onHead)
{
    const QString scheme = request.url().scheme().toLower();
    if (scheme != u"http" && scheme != u"https")
        throw HttpClientError(QStringLiteral("unsupported scheme"));
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         limits.maxRedirects > 0 ? QNetworkRequest::UserVerifiedRedirectPolicy
                                                 : QNetworkRequest::ManualRedirectPolicy);
    request.setMaximumRedirectsAllowed(std::max(limits.maxRedirects, 0));
    request.setTransferTimeout(0); // our own timers decide
    QNetworkReply* reply = manager()->sendCustomRequest(request, verb, body);
    auto reader = std::make_unique<ReplyReader>(reply, limits, std::move(sink), std::move(onHead));
    if (!reader->isDone())
        co_await qCoro(reader.get(), &ReplyReader::done);
    if (reader->error)
        std::rethrow_exception(reader->error);
    co_return std::move(reader->response);
}

QByteArray HttpClient::formEncode(const QList<std::pair<QString, QString>>& fields)
{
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
