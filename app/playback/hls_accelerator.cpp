/*
 * Serves an HLS stream to the player from a loopback server while fetching its segments ahead over
 * several upstream connections. A request path is read as a playlist or segment id: playlists are
 * fetched anew and rewritten, segments come from the cache, from a download already under way or
 * from a new one. Both kinds of request also start prefetches that fill the cache. The coroutines
 * share one State by shared pointer and can outlive the accelerator, so they test its closed flag
 * after waiting. Closing is final, and start fails after it.
 */
#include "playback/hls_accelerator.h"

#include "core/app_logger.h"
#include "playback/hls_local.h"
#include "playback/one_shot.h"

#include <QHash>

#include <deque>

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("HLS");
// Limits the log to the start of playback: segment lines stop after six stored downloads, and so
// do playlist lines.
constexpr int kLoggedSegments = 6;
// A segment goes to the player in pieces of this size, each written out before the next,
// so a player that reads slowly holds no second copy of it in the socket's queue.
constexpr qsizetype kWritePiece = 512 * 1024;
constexpr qint64 kRateWindowMs = 5000;

// The shared result of one download. `bytes` is filled before `done` completes and may be read
// only after that.
struct Fetch {
    OneShot done;
    QByteArray bytes;
};

bool isRefusal(int status) {
    return status == 403 || status == 429 || status == 503 || status == 509;
}

// An exception pointer reveals its type only by being thrown again. Anything but an UpstreamStatus
// gives none, which means the failure had no HTTP answer.
std::optional<int> statusOf(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const UpstreamStatus& e) {
        return e.statusCode();
    } catch (...) {
        return std::nullopt;
    }
}

// The log lines, built outside the coroutines (g++ 12 mishandles QStringLiteral and
// braced lists inside coroutine bodies).
void logRefusal(int status) {
    AppLogger::warn(QStringLiteral("Descarga acelerada: el proveedor rechaza descargas en "
                                   "paralelo (HTTP %1); se sigue con 1 conexión")
                        .arg(status),
                    {}, kChannel);
}

void logSegmentStatus(int status) {
    AppLogger::warn(QStringLiteral("Descarga acelerada: segmento HTTP %1").arg(status), {},
                    kChannel);
}

void logSegmentFetched(qsizetype bytes, qint64 ms, int connections, int limit) {
    AppLogger::warn(QStringLiteral("Descarga acelerada: segmento %1 KB en %2 ms (%3/%4 conexiones)")
                        .arg(bytes / 1024)
                        .arg(ms)
                        .arg(connections)
                        .arg(limit),
                    {}, kChannel);
}

void logPlaylist(qsizetype segments, bool redirected) {
    QString line = QStringLiteral("Descarga acelerada: lista %1 segmentos").arg(segments);
    if (redirected)
        line += QStringLiteral(" (redirigida a otro servidor)");
    AppLogger::warn(line, {}, kChannel);
}

void logNetworkFailure(const LogError& error) {
    AppLogger::warn(QStringLiteral("Descarga acelerada: fallo de red"), error, kChannel);
}

void writeSegmentHead(LoopbackExchange& exchange, qsizetype size) {
    exchange.writeHead(
        200, {{"Content-Type", kSegmentContentType}, {"Content-Length", QByteArray::number(size)}});
}

} // namespace

struct HlsAccelerator::State {
    // Members are initialised in the order of their declaration, not of this list. `headers` must
    // copy `h` before `client` moves it away, and `client` and `limit` read `settings`, so those
    // fields have to stay declared in this order.
    State(HeaderMap h, QUrl uri, HlsAcceleratorSettings s, const Clock& c, TimerSource& t)
        : headers(h)
        , playlistUri(std::move(uri))
        , settings(std::move(s))
        , clock(c)
        , timers(t)
        , createdMs(c.nowMs())
        , client(std::move(h), UpstreamOptions{settings.maxConnectionsPerHost}, t, c)
        , limit(std::max(1, settings.maxConnections)) {}

    HeaderMap headers;
    QUrl playlistUri;
    HlsAcceleratorSettings settings;
    // The clock and the timers are only referenced; they must live as long as the last coroutine
    // that holds this State.
    const Clock& clock;
    TimerSource& timers;
    qint64 createdMs;
    HlsUpstreamClient client;
    std::unique_ptr<LoopbackHttpServer> server;
    bool closed = false;
    HlsRegistry registry;
    // Downloads not yet settled, by segment id. A second request for an id joins the entry instead
    // of downloading again.
    QHash<int, std::shared_ptr<Fetch>> inflight;
    std::deque<std::pair<int, QByteArray>> cache; // oldest first
    qint64 cacheBytes = 0;
    // At least 1, even if the settings say 0. A refusal by the provider lowers it to 1 and nothing
    // raises it again.
    int limit;
    int active = 0;
    std::deque<OneShot> waiters;
    std::deque<std::pair<qint64, qint64>> samples; // (stopwatch ms, bytes)
    int fetched = 0;

    [[nodiscard]] qint64 stopwatch() const { return clock.nowMs() - createdMs; }

    const QByteArray* cached(int id) const {
        for (const auto& [cachedId, bytes] : cache) {
            if (cachedId == id)
                return &bytes;
        }
        return nullptr;
    }

    void store(int id, const QByteArray& bytes) {
        // An older copy goes first, so its bytes are not counted twice and the new one takes the
        // newest place.
        for (auto it = cache.begin(); it != cache.end(); ++it) {
            if (it->first == id) {
                cacheBytes -= it->second.size();
                cache.erase(it);
                break;
            }
        }
        cache.emplace_back(id, bytes);
        cacheBytes += bytes.size();
        // Evicts from the oldest until the limit holds: with a limit of 10 MB, three segments of 4
        // MB lose the first and leave 8. The newest stays even if it alone exceeds the limit.
        while (cacheBytes > settings.maxCacheBytes && cache.size() > 1) {
            cacheBytes -= cache.front().second.size();
            cache.pop_front();
        }
    }

    void pruneSamples() {
        const qint64 now = stopwatch();
        while (!samples.empty() && now - samples.front().first > kRateWindowMs)
            samples.pop_front();
    }

    void addSample(qint64 bytes) {
        samples.emplace_back(stopwatch(), bytes);
        // Old samples go as new ones come, so nobody has to read the rate to bound them.
        pruneSamples();
    }

    void wakeNextWaiter() {
        if (waiters.empty())
            return;
        // Taken off the queue before it is completed, so a waiter that resumes at once finds the
        // queue already up to date.
        OneShot next = waiters.front();
        waiters.pop_front();
        next.complete();
    }

    void closeNow() {
        if (closed)
            return;
        // Set before anything is stopped, so a coroutine woken by the steps below already sees it;
        // it also makes a second call do nothing.
        closed = true;
        if (server)
            server->close();
        client.closeForce();
        cache.clear();
        cacheBytes = 0;
        inflight.clear();
        // The queue is emptied before the waiters are woken, so code they run cannot change the
        // list under this loop.
        std::deque<OneShot> sleeping;
        sleeping.swap(waiters);
        for (OneShot& w : sleeping)
            w.complete();
    }
};

namespace {

using State = HlsAccelerator::State;

// The State comes by value here and in the other coroutines: the copy lives in the coroutine frame
// and keeps it alive while they are suspended.
QCoro::Task<QByteArray> fetchBytes(std::shared_ptr<State> st, int id) {
    const QUrl uri = st->registry.segmentUri(id);
    const UpstreamLimits limits = st->settings.segmentLimits;
    std::shared_ptr<UpstreamReply> reply = co_await st->client.get(uri, limits);
    // The progress callback holds the State weakly, so it does not keep it alive by itself.
    std::weak_ptr<State> weak = st;
    std::function<void(qsizetype)> onChunk = [weak](qsizetype n) {
        if (auto s = weak.lock())
            s->addSample(n);
    };
    QByteArray bytes = co_await reply->readAll(std::move(onChunk));
    co_return bytes;
}

// A fetch within one of the download slots; slots go out in call order.
QCoro::Task<QByteArray> fetchInSlot(std::shared_ptr<State> st, int id) {
    // A loop, because waking does not guarantee a slot: if the limit fell from 3 to 1 meanwhile, a
    // waiter woken with two downloads still active has to wait again.
    while (st->active >= st->limit) {
        const OneShot waiter;
        st->waiters.push_back(waiter);
        co_await waiter.wait();
        // closeNow wakes the whole queue; those waiters end here without sending a request.
        if (st->closed)
            throw UpstreamStatus(503);
    }
    ++st->active;
    QByteArray bytes;
    std::exception_ptr error;
    try {
        bytes = co_await fetchBytes(st, id);
    } catch (...) {
        // Held back until the slot is returned and the next waiter woken; otherwise a failed
        // download would keep its slot for good.
        error = std::current_exception();
    }
    --st->active;
    st->wakeNextWaiter();
    if (error)
        std::rethrow_exception(error);
    co_return bytes;
}

// One segment download, shared by everyone who asks for the segment meanwhile.
QCoro::Task<> runFetch(std::shared_ptr<State> st, int id, std::shared_ptr<Fetch> fetch) {
    const qint64 started = st->stopwatch();
    QByteArray bytes;
    std::exception_ptr error;
    try {
        bytes = co_await fetchInSlot(st, id);
    } catch (...) {
        // C++ does not allow co_await inside a handler, so the error is stored and the retry takes
        // place after it.
        error = std::current_exception();
    }
    std::optional<int> status = error ? statusOf(error) : std::nullopt;
    // A refusal while several connections are allowed is blamed on the parallel downloads: the
    // limit drops to 1 and this segment gets one more try. With the limit already at 1 the refusal
    // stands, so this cannot repeat.
    if (error && status && isRefusal(*status) && st->limit > 1 && !st->closed) {
        st->limit = 1;
        logRefusal(*status);
        error = nullptr;
        try {
            bytes = co_await fetchInSlot(st, id);
        } catch (...) {
            error = std::current_exception();
        }
        status = error ? statusOf(error) : std::nullopt;
    }
    if (error && status && !st->closed)
        logSegmentStatus(*status);
    if (!error && !st->closed) {
        st->store(id, bytes);
        // fetchInSlot has already given the slot back, so one is added to count this download.
        if (st->fetched++ < kLoggedSegments)
            logSegmentFetched(bytes.size(), st->stopwatch() - started, st->active + 1, st->limit);
    }
    // Removed before the waiters are told, so one that asks again after a failure starts a new
    // download. The comparison leaves alone an entry that is no longer this one, as after closeNow
    // has cleared the map.
    if (st->inflight.value(id) == fetch)
        st->inflight.remove(id);
    if (error) {
        fetch->done.fail(error);
    } else {
        fetch->bytes = std::move(bytes);
        fetch->done.complete();
    }
}

QCoro::Task<QByteArray> segment(std::shared_ptr<State> st, int id) {
    // Returns a copy, since a later store may evict the entry.
    if (const QByteArray* bytes = st->cached(id))
        co_return QByteArray(*bytes);
    std::shared_ptr<Fetch> fetch = st->inflight.value(id);
    if (!fetch) {
        fetch = std::make_shared<Fetch>();
        // Registered before runFetch is called: the task starts running at once, and its end looks
        // for this entry in order to remove it.
        st->inflight.insert(id, fetch);
        runFetch(st, id, fetch); // runs on its own; its end settles `fetch`
    }
    const OneShot done = fetch->done;
    // A failed download throws here, for everyone who joined it.
    co_await done.wait();
    co_return QByteArray(fetch->bytes);
}

// Fetched ahead: nobody waits for it, failures are dropped.
QCoro::Task<> prefetch(std::shared_ptr<State> st, int id) {
    try {
        co_await segment(st, id);
    } catch (...) {
    }
}

void prefetchAfter(const std::shared_ptr<State>& st, int id) {
    // The tasks are not awaited; they go on by themselves and use the same slots as requested
    // segments.
    for (const int next : st->registry.segmentsAfter(id, st->settings.prefetchSegments))
        prefetch(st, next);
}

QCoro::Task<QByteArray> servePlaylist(std::shared_ptr<State> st, int id) {
    const QUrl uri = st->registry.playlistUri(id);
    const UpstreamLimits limits = st->settings.playlistLimits;
    std::shared_ptr<UpstreamReply> reply = co_await st->client.get(uri, limits);
    const QByteArray text = co_await reply->readAll();
    // After closing, neither the registry is touched nor a prefetch started.
    if (st->closed)
        throw UpstreamStatus(503);
    // The address after redirects is the one recorded and used for the rewriting, not the one that
    // was asked for.
    const QUrl finalUri = reply->finalUrl();
    st->registry.updatePlaylistUri(id, finalUri);
    const RewrittenPlaylist out = rewritePlaylist(text, finalUri, id, st->registry);
    if (st->fetched < kLoggedSegments)
        logPlaylist(out.listing.size(), finalUri.host() != st->playlistUri.host());
    // The newest segments first: a live player starts near the end.
    const qsizetype ahead = std::min<qsizetype>(out.listing.size(), st->settings.prefetchSegments);
    // With ten segments listed and three to prefetch, indices 9, 8 and 7 are started in that
    // order; a shorter list is simply taken whole.
    for (qsizetype i = 0; i < ahead; ++i)
        prefetch(st, out.listing[out.listing.size() - 1 - i]);
    co_return out.text;
}

QCoro::Task<> sendSegment(std::shared_ptr<LoopbackExchange> exchange, QByteArray bytes) {
    writeSegmentHead(*exchange, bytes.size());
    // A segment of 1 300 000 bytes goes out as two pieces of 524 288 and one of 251 424. `bytes`
    // is the coroutine's own copy, so the views stay valid across the waits.
    for (qsizetype at = 0; at < bytes.size(); at += kWritePiece) {
        exchange->write(QByteArrayView(bytes).sliced(at, std::min(kWritePiece, bytes.size() - at)));
        const bool written = co_await exchange->flushed();
        if (!written)
            co_return; // the player hung up; the segment stays cached
    }
    exchange->finish();
}

QCoro::Task<> handle(std::shared_ptr<State> st, std::shared_ptr<LoopbackExchange> exchange) {
    try {
        const std::optional<LocalTarget> target = st->registry.readPath(exchange->request().target);
        if (!target) {
            exchange->respond(404);
            co_return;
        }
        // Zero stands for success. The handlers only note a status, and the answer is sent once,
        // below them.
        int status = 0;
        QByteArray body;
        try {
            if (target->kind == LocalKind::playlist) {
                body = co_await servePlaylist(st, target->id);
            } else {
                // Called before the wait, so the following segments are asked for without waiting
                // for this one to finish.
                prefetchAfter(st, target->id);
                body = co_await segment(st, target->id);
            }
        } catch (const UpstreamStatus& e) {
            // The provider's own status reaches the player, so a 404 stays a 404; failures without
            // one become 502.
            status = e.statusCode();
        } catch (const std::exception& e) {
            status = 502;
            // Closing cuts off running requests, so errors after it are expected and not worth a
            // log line.
            if (!st->closed)
                logNetworkFailure(LogError(e));
        } catch (...) {
            status = 502;
            if (!st->closed)
                logNetworkFailure({});
        }
        if (status != 0) {
            exchange->respond(status);
        } else if (target->kind == LocalKind::playlist) {
            exchange->respond(200, kPlaylistContentType, body);
        } else {
            co_await sendSegment(exchange, body);
        }
    } catch (...) {
        // Nothing above should throw; whatever did, the player gets an answer.
        exchange->respond(502);
    }
}

} // namespace

HlsAccelerator::HlsAccelerator(HeaderMap headers, QUrl playlistUri, HlsAcceleratorSettings settings,
                               const Clock& clock, TimerSource& timers)
    : m_state(std::make_shared<State>(std::move(headers), std::move(playlistUri),
                                      std::move(settings), clock, timers)) {}

HlsAccelerator::~HlsAccelerator() {
    // Coroutines still under way own the State together with this object, so they can finish after
    // it is gone.
    m_state->closeNow();
}

namespace {

QUrl listen(const std::shared_ptr<State>& st) {
    if (st->closed)
        throw LoopbackBindError(QStringLiteral("the accelerator is closed"));
    if (!st->server) {
        // The State owns the server and the server owns this handler; a shared pointer here would
        // close the circle and neither would be freed.
        std::weak_ptr<State> weak = st;
        st->server = std::make_unique<LoopbackHttpServer>(
            [weak](const std::shared_ptr<LoopbackExchange>& exchange) {
                if (auto s = weak.lock(); s && !s->closed)
                    handle(s, exchange);
                else
                    exchange->respond(503);
            },
            st->settings.server, st->timers);
    }
    const quint16 port = st->server->listen();
    // The returned address names playlist 0, so the main playlist has to be the first one
    // registered.
    st->registry.registerPlaylist(st->playlistUri);
    return localPlaylistUrl(port, 0);
}

} // namespace

QCoro::Task<QUrl> HlsAccelerator::start() {
    co_return listen(m_state);
}

QCoro::Task<> HlsAccelerator::close() {
    m_state->closeNow();
    co_return;
}

// Averages over the fixed five-second window: 5 000 000 bytes in it give 8 000 000 bits per
// second. The divisor stays 5 when the samples cover less time, so the figure climbs gradually
// after the start. Pruning first lets it fall to zero once downloads stop.
double HlsAccelerator::downloadBitsPerSecond() {
    m_state->pruneSamples();
    qint64 bytes = 0;
    for (const auto& sample : m_state->samples)
        bytes += sample.second;
    return double(bytes) * 8 / 5.0;
}

int HlsAccelerator::activeDownloads() const {
    return m_state->active;
}

int HlsAccelerator::connectionLimit() const {
    return m_state->limit;
}

// Listed from oldest to newest, which is the order in which they would be evicted.
QList<int> HlsAccelerator::cachedSegments() const {
    QList<int> ids;
    for (const auto& entry : m_state->cache)
        ids.append(entry.first);
    return ids;
}

qint64 HlsAccelerator::cacheBytes() const {
    return m_state->cacheBytes;
}

} // namespace lumivo
