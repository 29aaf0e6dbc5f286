/*
 * Sends HTTP GET requests through Qt's network manager as coroutines, with a cap on connections
 * per host, hand-followed redirects, its own timeouts and bodies that can be paused. A request
 * first takes a lease from the pool shared by the client, then waits for the reply head; a 2xx
 * reply goes back to the caller with its body still unread. The body flows once the caller starts
 * reading, and ends in one signal that carries success or the failure. Ending a request gives up
 * its lease, which passes the connection to the next waiter for that host. Closing the client
 * fails waiters and running replies alike.
 */
#include "playback/hls_upstream.h"

#include "core/http_client.h"
#include "core/http_headers.h"
#include "core/network_errors.h"

#include <QHash>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QTimer>

#include <algorithm>
#include <deque>

namespace lumivo {

namespace {

// What a reply may hold in Qt's buffer: beyond it Qt stops reading the socket, so a
// paused body holds the server back instead of filling memory.
constexpr qint64 kReadBuffer = 1024 * 1024;
// A redirect's or an error's body is read only to keep the connection, within these.
constexpr qint64 kDrainBytes = 64 * 1024;
constexpr std::chrono::milliseconds kDrainTime{3000};

bool isRedirect(int status) {
    return status == 301 || status == 302 || status == 303 || status == 307 || status == 308;
}

bool isHttpScheme(const QUrl& url) {
    const QString scheme = url.scheme().toLower();
    return scheme == u"http" || scheme == u"https";
}

// Serves both as the pool's key and as the test for sending credentials. The default port is
// written out, so an https address without a port and the same one with port 443 give equal
// strings, while http and https on one host stay apart.
QString originOf(const QUrl& url) {
    return url.scheme().toLower() + QStringLiteral("://") + url.host().toLower() + u':' +
           QString::number(url.port(url.scheme().toLower() == u"https" ? 443 : 80));
}

// Errors Qt derives from an HTTP status: the reply itself arrived intact.
bool isHttpStatusError(QNetworkReply::NetworkError e) {
    // Qt reports status 400 as ProtocolInvalidOperationError, which lies outside the two ranges,
    // so it is named on its own.
    return (e >= QNetworkReply::ContentAccessDenied && e <= QNetworkReply::UnknownContentError) ||
           e == QNetworkReply::ProtocolInvalidOperationError ||
           (e >= QNetworkReply::InternalServerError && e <= QNetworkReply::UnknownServerError);
}

// A null pointer means "not cancelled" in the token and "open" in the pool, so a stored reason
// must not be null.
std::exception_ptr orCancelled(std::exception_ptr reason) {
    return reason ? reason : std::make_exception_ptr(UpstreamCancelled());
}

// Failures built outside the coroutines (g++ 12 mishandles QStringLiteral there).
std::exception_ptr tooLargeError() {
    return std::make_exception_ptr(NetworkFailure(
        FailureKind::responseTooLarge, std::nullopt,
        QStringLiteral("La respuesta del servidor es demasiado grande."), FailureOwner::provider));
}

[[noreturn]] void throwUnsupported() {
    throw HttpClientError(QStringLiteral("unsupported address"));
}

QString locationOf(const UpstreamReply& reply) {
    return reply.head().header(QStringLiteral("location"));
}

} // namespace

UpstreamStatus::UpstreamStatus(int statusCode)
    : m_status(statusCode)
    , m_what("upstream status " + QByteArray::number(statusCode)) {}

QString UpstreamStatus::toString() const {
    return QString::fromLatin1(m_what);
}

// ---- cancel token ---------------------------------------------------------------

struct UpstreamCancel::State {
    // Set once by the first cancel; null until then.
    std::exception_ptr reason;
    // Stops whatever the token's user is waiting for at the moment. There is a single slot, so a
    // new hook replaces the previous one.
    std::function<void(std::exception_ptr)> hook;
};

UpstreamCancel::UpstreamCancel()
    : m_state(std::make_shared<State>()) {}

// The first reason wins and later calls do nothing. The hook is moved out of the state before it
// runs, so it runs at most once and may itself touch the token.
void UpstreamCancel::cancel(std::exception_ptr reason) {
    if (m_state->reason)
        return;
    m_state->reason = orCancelled(std::move(reason));
    if (std::function<void(std::exception_ptr)> hook = std::move(m_state->hook)) {
        m_state->hook = nullptr;
        hook(m_state->reason);
    }
}

bool UpstreamCancel::isCancelled() const {
    return bool(m_state->reason);
}

std::exception_ptr UpstreamCancel::reason() const {
    return m_state->reason;
}

// A hook set after the cancel is not run, so code that starts new work has to check isCancelled()
// first, as get() does before each request.
void UpstreamCancel::setHook(std::function<void(std::exception_ptr)> hook) const {
    m_state->hook = std::move(hook);
}

// ---- connection pool ------------------------------------------------------------

namespace {

struct LeaseWaiter {
    OneShot signal;
    bool granted = false;
};

} // namespace

struct detail::UpstreamPool {
    std::unique_ptr<QNetworkAccessManager> manager;
    // Context of the queued hand-overs of a connection to the next waiter.
    std::unique_ptr<QObject> context;
    int maxPerHost = 4;
    // Leases per origin, including connections on their way to a waiter; an entry is dropped when
    // its count reaches zero.
    QHash<QString, int> active;
    QHash<QString, std::deque<std::shared_ptr<LeaseWaiter>>> waiting;
    // Waiters already taken from their queue but not yet resumed. closeForce() needs this list,
    // since it would not find them in the queues.
    QList<std::shared_ptr<LeaseWaiter>> handing;
    // Replies to cancel when the client closes. The pool does not own them, and get() prunes those
    // gone or done.
    QList<QPointer<UpstreamReply>> replies;
    // Null while the client is open, afterwards the reason it was closed.
    std::exception_ptr closed;

    // The count goes down only when nobody takes the connection over. With a cap of 1 and one
    // waiter it stays at 1 during the hand-over, so a request that arrives in between queues up
    // instead of exceeding the cap.
    void release(const QString& host) {
        auto& queue = waiting[host];
        if (closed || queue.empty()) {
            if (--active[host] <= 0)
                active.remove(host);
            return;
        }
        // The connection goes to the first waiter; it resumes from the event loop, not
        // inside whatever ended the previous request.
        std::shared_ptr<LeaseWaiter> next = queue.front();
        queue.pop_front();
        // Tells acquire() that this waiter already owns a counted connection, even if it is
        // cancelled before it resumes.
        next->granted = true;
        handing.append(next);
        QTimer::singleShot(0, context.get(), [this, next] {
            handing.removeOne(next);
            next->signal.complete();
        });
    }
};

namespace {

// One request's hold on a connection to its host.
struct Lease {
    // Weak, because a lease that outlives the pool has nothing to give back.
    std::weak_ptr<detail::UpstreamPool> pool;
    QString host;
    ~Lease() {
        if (auto p = pool.lock())
            p->release(host);
    }
};

} // namespace

// ---- reply ----------------------------------------------------------------------

UpstreamReply::UpstreamReply(std::shared_ptr<detail::UpstreamPool> pool,
                             std::shared_ptr<void> lease, QNetworkReply* reply,
                             UpstreamLimits limits, TimerSource& timers, const Clock& clock)
    : m_pool(std::move(pool))
    , m_lease(std::move(lease))
    , m_reply(reply)
    , m_limits(limits)
    , m_clock(clock)
    , m_gapTimer(timers.create())
    , m_transferTimer(timers.create())
    , m_budgetMs(limits.transferTimeout.count()) {
    m_url = reply->url();
    reply->setReadBufferSize(kReadBuffer);
    connect(reply, &QNetworkReply::metaDataChanged, this, &UpstreamReply::onMetaData);
    connect(reply, &QNetworkReply::readyRead, this, &UpstreamReply::onReadyRead);
    connect(reply, &QNetworkReply::finished, this, &UpstreamReply::onFinished);
    m_gapTimer->setSingleShot(true);
    m_transferTimer->setSingleShot(true);
    m_gapTimer->setCallback([this] { fail(std::make_exception_ptr(TimeoutError())); });
    m_transferTimer->setCallback([this] { fail(std::make_exception_ptr(TimeoutError())); });
    // The transfer budget runs from here and so includes the wait for the head. The gap timer
    // starts with the head limit and changes to the gap limit once the head is in.
    m_runningSince = m_clock.nowMs();
    m_transferTimer->start(std::chrono::milliseconds(m_budgetMs));
    m_gapTimer->start(m_limits.headTimeout);
}

// Failing an unfinished reply wakes the coroutines that wait on its signals, aborts the transfer
// and frees the connection.
UpstreamReply::~UpstreamReply() {
    if (!m_done.isDone())
        fail(std::make_exception_ptr(UpstreamCancelled()));
}

// Runs from the metadata, readyRead and finished signals, since the head must be known before a
// body or an end is handled. Only the first call that finds a status has an effect.
void UpstreamReply::onMetaData() {
    if (m_headReady.isDone() || !m_reply)
        return;
    const QVariant status = m_reply->attribute(QNetworkRequest::HttpStatusCodeAttribute);
    if (!status.isValid())
        return;
    m_head.status = status.toInt();
    for (const auto& [name, value] : m_reply->rawHeaderPairs())
        m_head.headers.insert(QString::fromLatin1(name).toLower(), QString::fromLatin1(value));
    const QVariant length = m_reply->header(QNetworkRequest::ContentLengthHeader);
    const QString encoding = m_head.header(QStringLiteral("content-encoding")).trimmed().toLower();
    // With a content encoding such as gzip the header counts compressed bytes, while Qt may hand
    // out the body decompressed, so the number is not used as the body's length.
    if (length.isValid() && (encoding.isEmpty() || encoding == u"identity")) {
        m_contentLength = length.toLongLong();
        m_head.contentLength = m_contentLength;
    }
    m_gapTimer->start(m_limits.gapTimeout);
    // Comes last, because the waiter reads the status and headers filled in above.
    m_headReady.complete();
}

void UpstreamReply::onReadyRead() {
    onMetaData();
    if (m_reading && !m_paused)
        deliver();
}

void UpstreamReply::onFinished() {
    if (m_done.isDone() || !m_reply)
        return;
    onMetaData();
    // Qt may still hold unread bytes at this point. Success is declared in deliver() once they are
    // drained, which can be much later if the body is paused or nobody has started reading.
    m_finishedUpstream = true;
    const QNetworkReply::NetworkError e = m_reply->error();
    const bool headSeen = m_headReady.isDone();
    // A 404 has a complete head and body, so it is not a transport failure and get() turns it into
    // an UpstreamStatus. A connection that breaks after a 200 head is one.
    const bool intact =
        e == QNetworkReply::NoError ||
        (headSeen && (isHttpStatusError(e) || (m_head.status >= 300 && m_head.status < 400)));
    if (!intact) {
        fail(HttpClient::transportError(e, headSeen, m_reply->errorString()));
        return;
    }
    if (!headSeen) {
        fail(std::make_exception_ptr(HttpClientError(QStringLiteral("no response head"))));
        return;
    }
    if (m_reading && !m_paused)
        deliver();
}

// The conditions are checked again after each piece, because the handler may pause or cancel this
// reply from inside the call.
void UpstreamReply::deliver() {
    while (m_reading && !m_paused && !m_done.isDone() && m_reply && m_reply->bytesAvailable() > 0) {
        const QByteArray piece = m_reply->read(std::min(m_reply->bytesAvailable(), kReadBuffer));
        if (piece.isEmpty())
            break;
        m_received += piece.size();
        // Checked before the handler runs, so the piece that crosses the limit is not delivered. A
        // body of exactly maxBytes passes.
        if (m_received > m_limits.maxBytes) {
            fail(tooLargeError());
            return;
        }
        // Must come before the handler: a handler that pauses stops this timer, and starting it
        // afterwards would let it expire during the pause.
        m_gapTimer->start(m_limits.gapTimeout);
        if (m_handler)
            m_handler(piece);
    }
    // An empty body also ends here, without a call to the handler.
    if (m_reading && !m_paused && !m_done.isDone() && m_finishedUpstream &&
        (!m_reply || m_reply->bytesAvailable() == 0))
        succeed();
}

void UpstreamReply::readBody(ChunkHandler handler) {
    if (m_reading)
        return;
    m_handler = std::move(handler);
    m_reading = true;
    // Bytes that arrived earlier, or a finish already seen, bring no further signal, so delivery
    // is started by hand. Queuing it keeps the handler from running before this call returns. A
    // second readBody() is ignored.
    QMetaObject::invokeMethod(this, &UpstreamReply::deliver, Qt::QueuedConnection);
}

QCoro::Task<> UpstreamReply::finished() {
    // The wait uses its own copy of the signal, so it does not depend on this object staying
    // alive; the destructor fails the signal if the body has not ended.
    const OneShot done = m_done;
    co_await done.wait();
}

QCoro::Task<QByteArray> UpstreamReply::readAll(std::function<void(qsizetype)> onChunk) {
    auto buffer = std::make_shared<QByteArray>();
    // The announced length is only a hint for the allocation, and one above the limit is not
    // reserved.
    if (m_contentLength > 0 && m_contentLength <= m_limits.maxBytes)
        buffer->reserve(m_contentLength);
    readBody([buffer, onChunk = std::move(onChunk)](const QByteArray& chunk) {
        if (onChunk)
            onChunk(chunk.size());
        buffer->append(chunk);
    });
    const OneShot done = m_done;
    co_await done.wait();
    co_return QByteArray(*buffer);
}

void UpstreamReply::pause() {
    if (m_paused || m_done.isDone())
        return;
    // Qt goes on filling its read buffer up to kReadBuffer, then the socket is left unread and the
    // server has to wait.
    m_paused = true;
    stopTransfer();
}

void UpstreamReply::resume() {
    if (!m_paused || m_done.isDone())
        return;
    m_paused = false;
    startTransfer();
    // Bytes buffered during the pause cause no new readyRead. Queued, so that a resume from within
    // the handler does not nest one delivery in another.
    QMetaObject::invokeMethod(this, &UpstreamReply::deliver, Qt::QueuedConnection);
}

void UpstreamReply::cancel(std::exception_ptr reason) {
    fail(orCancelled(std::move(reason)));
}

// Continues with the unused budget: with a limit of 30000 ms and a pause after 12000 ms, the timer
// restarts at 18000 ms however long the pause was. A budget that has gone negative counts as zero
// and expires at once. The gap limit starts afresh.
void UpstreamReply::startTransfer() {
    m_runningSince = m_clock.nowMs();
    m_transferTimer->start(std::chrono::milliseconds(std::max<qint64>(m_budgetMs, 0)));
    m_gapTimer->start(m_limits.gapTimeout);
}

void UpstreamReply::stopTransfer() {
    m_budgetMs -= m_clock.nowMs() - m_runningSince;
    m_transferTimer->stop();
    m_gapTimer->stop();
}

// Ends the request before signalling, so the connection is already given up when a waiter learns
// of the error. Both signals get it, as the caller may be waiting for the head or for the end.
void UpstreamReply::fail(std::exception_ptr error) {
    if (m_done.isDone())
        return;
    endRequest();
    OneShot(m_headReady).fail(error);
    OneShot(m_done).fail(error);
}

void UpstreamReply::succeed() {
    if (m_done.isDone())
        return;
    endRequest();
    OneShot(m_done).complete();
}

void UpstreamReply::endRequest() {
    m_gapTimer->stop();
    m_transferTimer->stop();
    if (QNetworkReply* reply = m_reply) {
        // Cleared and disconnected before abort(), which emits finished() synchronously and would
        // otherwise re-enter onFinished(). deleteLater() is needed because this can run inside one
        // of the reply's own signals.
        m_reply = nullptr;
        reply->disconnect(this);
        if (reply->isRunning())
            reply->abort();
        reply->deleteLater();
    }
    m_lease.reset();
}

// ---- client ---------------------------------------------------------------------

namespace {

// Returns at once when the host has a free connection, otherwise waits in arrival order. Throws
// the cancel reason, or the close reason if the client closes meanwhile.
QCoro::Task<std::shared_ptr<Lease>> acquire(std::shared_ptr<detail::UpstreamPool> pool,
                                            QString host, UpstreamCancel cancel) {
    auto& queue = pool->waiting[host];
    if (pool->active.value(host) < pool->maxPerHost && queue.empty()) {
        ++pool->active[host];
        auto lease = std::make_shared<Lease>();
        lease->pool = pool;
        lease->host = host;
        co_return lease;
    }
    auto waiter = std::make_shared<LeaseWaiter>();
    queue.push_back(waiter);
    std::weak_ptr<detail::UpstreamPool> weakPool = pool;
    // Leaving the queue on cancel keeps release() from handing a connection to a waiter that has
    // given up.
    cancel.setHook([weakPool, host, waiter](std::exception_ptr reason) {
        if (auto p = weakPool.lock()) {
            auto& q = p->waiting[host];
            q.erase(std::remove(q.begin(), q.end(), waiter), q.end());
        }
        waiter->signal.fail(reason);
    });
    bool failed = false;
    std::exception_ptr error;
    try {
        co_await waiter->signal.wait();
    } catch (...) {
        failed = true;
        error = std::current_exception();
    }
    cancel.setHook(nullptr);
    if (failed) {
        // The cancel came between the hand-over and the resumption. The connection is already
        // counted for this waiter, so it is passed on; otherwise the host would lose one slot for
        // good.
        if (waiter->granted && !pool->closed)
            pool->release(host);
        std::rethrow_exception(error);
    }
    // The active count is not raised here, because release() left the previous holder's count in
    // place.
    auto lease = std::make_shared<Lease>();
    lease->pool = pool;
    lease->host = host;
    co_return lease;
}

QNetworkRequest makeRequest(const QUrl& uri, const HeaderMap& headers, bool sameOrigin) {
    QNetworkRequest request(uri);
    // get() follows redirects itself, so each hop gets its own scheme check, lease and decision
    // about credentials.
    request.setAttribute(QNetworkRequest::RedirectPolicyAttribute,
                         QNetworkRequest::ManualRedirectPolicy);
    request.setTransferTimeout(0); // our own timers decide
    for (const auto& [name, value] : headers) {
        if (!isSafeHeader(name, value))
            continue;
        // Credentials are for the server they were given to.
        if (!sameOrigin && (name.compare(u"authorization", Qt::CaseInsensitive) == 0 ||
                            name.compare(u"cookie", Qt::CaseInsensitive) == 0))
            continue;
        request.setRawHeader(name.toLatin1(), value.toUtf8());
    }
    return request;
}

// Reads and drops a body that nobody wants, so the connection can be used again; a body
// too long or too slow is cut off instead. Never fails.
QCoro::Task<> drain(std::shared_ptr<UpstreamReply> reply) {
    auto seen = std::make_shared<qint64>(0);
    UpstreamReply* self = reply.get(); // the reply holds its handler: no owning copy in it
    reply->readBody([seen, self](const QByteArray& chunk) {
        *seen += chunk.size();
        if (*seen > kDrainBytes)
            self->cancel();
    });
    auto cutOff = std::make_shared<QTimer>();
    cutOff->setSingleShot(true);
    // Cancelling makes the wait below throw, which is swallowed, so a cut-off body looks the same
    // to the caller as one read to its end.
    QObject::connect(cutOff.get(), &QTimer::timeout, self, [self] { self->cancel(); });
    cutOff->start(kDrainTime);
    try {
        co_await reply->finished();
    } catch (...) {
    }
    cutOff->stop();
}

} // namespace

HlsUpstreamClient::HlsUpstreamClient(HeaderMap headers, UpstreamOptions options,
                                     TimerSource& timers, const Clock& clock)
    : m_pool(std::make_shared<detail::UpstreamPool>())
    , m_headers(std::move(headers))
    , m_timers(timers)
    , m_clock(clock) {
    m_pool->manager = std::make_unique<QNetworkAccessManager>();
    m_pool->context = std::make_unique<QObject>();
    // A cap of 0 would leave each request waiting for a connection that nobody could release.
    m_pool->maxPerHost = std::max(1, options.maxConnectionsPerHost);
}

HlsUpstreamClient::~HlsUpstreamClient() {
    closeForce();
}

bool HlsUpstreamClient::isClosed() const {
    return bool(m_pool->closed);
}

void HlsUpstreamClient::closeForce(std::exception_ptr reason) {
    const std::shared_ptr<detail::UpstreamPool> pool = m_pool;
    if (pool->closed)
        return;
    // Set before anything is failed: leases released from here on are not handed over, and a
    // resumed get() finds the client closed.
    pool->closed = orCancelled(std::move(reason));
    // Waiters and replies are moved to local lists first, since failing them can run code that
    // changes the pool's own lists.
    QList<std::shared_ptr<LeaseWaiter>> waiters = pool->handing;
    pool->handing.clear();
    for (auto& queue : pool->waiting) {
        for (const auto& w : queue)
            waiters.append(w);
        queue.clear();
    }
    for (const auto& w : waiters)
        w->signal.fail(pool->closed);
    const QList<QPointer<UpstreamReply>> replies = pool->replies;
    pool->replies.clear();
    for (const QPointer<UpstreamReply>& reply : replies) {
        if (reply)
            reply->cancel(pool->closed);
    }
}

// Sends up to six requests, the first and five redirects; a redirect in answer to the sixth ends
// in status 508. Throws UpstreamStatus for other non-2xx replies, and the transport, timeout, size
// or cancel error otherwise.
QCoro::Task<std::shared_ptr<UpstreamReply>> HlsUpstreamClient::get(QUrl uri, UpstreamLimits limits,
                                                                   UpstreamCancel cancel) {
    // The client may go away while this waits: take what is needed.
    const std::shared_ptr<detail::UpstreamPool> pool = m_pool;
    const HeaderMap headers = m_headers;
    TimerSource& timers = m_timers;
    const Clock& clock = m_clock;
    // Stays that of the first address through all hops, so credentials are left out on another
    // origin and sent again if a redirect leads back.
    const QString origin = originOf(uri);
    for (int request = 0; request < 6; ++request) {
        if (pool->closed)
            std::rethrow_exception(pool->closed);
        if (cancel.isCancelled())
            std::rethrow_exception(cancel.reason());
        if (!isHttpScheme(uri) || uri.host().isEmpty())
            throwUnsupported();
        const QString host = originOf(uri);
        std::shared_ptr<Lease> lease = co_await acquire(pool, host, cancel);
        // The client may have closed while this waited for its connection.
        if (pool->closed)
            std::rethrow_exception(pool->closed);
        const QNetworkRequest networkRequest = makeRequest(uri, headers, host == origin);
        QNetworkReply* raw = pool->manager->get(networkRequest);
        std::shared_ptr<UpstreamReply> reply(
            new UpstreamReply(pool, std::move(lease), raw, limits, timers, clock),
            [](UpstreamReply* r) { r->deleteLater(); });
        pool->replies.removeIf([](const QPointer<UpstreamReply>& r) { return !r || r->isDone(); });
        pool->replies.append(reply.get());
        // Weak, so that a token kept by the caller does not keep the reply alive.
        std::weak_ptr<UpstreamReply> weakReply = reply;
        cancel.setHook([weakReply](std::exception_ptr reason) {
            if (auto r = weakReply.lock())
                r->cancel(reason);
        });
        {
            const OneShot headReady = reply->m_headReady;
            co_await headReady.wait(); // throws the request's failure
        }
        const int status = reply->status();
        if (status >= 200 && status <= 299) {
            // Refuses an oversized body before reading it. A body without a usable length passes
            // here and is limited in deliver().
            if (reply->contentLength() > limits.maxBytes) {
                const std::exception_ptr tooLarge = tooLargeError();
                cancel.setHook(nullptr);
                reply->cancel(tooLarge);
                std::rethrow_exception(tooLarge);
            }
            // The hook stays: a cancel while the body is read stops the body.
            co_return reply;
        }
        // Also frees the lease before the next hop asks for one. With one connection per host, a
        // redirect to the same host would otherwise wait for itself. The head stays readable
        // afterwards.
        co_await drain(reply);
        cancel.setHook(nullptr);
        if (!isRedirect(status))
            throw UpstreamStatus(status);
        const QString location = locationOf(*reply);
        if (location.isEmpty())
            throw UpstreamStatus(502);
        // Location may be relative: b/1.ts received for /live/a.m3u8 becomes /live/b/1.ts.
        uri = uri.resolved(QUrl(location));
    }
    throw UpstreamStatus(508);
}

} // namespace lumivo
