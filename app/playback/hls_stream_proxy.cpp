/*
 * Serves one HLS stream to a local player over a single upstream connection. handle() reads the
 * request path: a playlist is fetched whole and rewritten, while a segment is passed on chunk by
 * chunk from a Download that several readers can share. Both go through withConnection, which lets
 * one Job work at a time and queues the rest, urgent ones first. Buffered bytes are held near a
 * limit by pausing the upstream reply in onChunk and resuming it in relieve(). Nothing is locked,
 * but an await can outlast the proxy, so the coroutines test a QPointer to it before touching
 * members again.
 */
#include "playback/hls_stream_proxy.h"

#include "core/app_logger.h"
#include "playback/hls_local.h"
#include "playback/hls_upstream.h"
#include "playback/loopback_http.h"
#include "playback/one_shot.h"

#include <QTimer>

#include <algorithm>
#include <map>

namespace lumivo {

namespace {

const QString kChannel = QStringLiteral("HLS");
const QString kNetworkWarning = QStringLiteral("Proxy HLS: fallo de red");

std::exception_ptr cancelled() {
    return std::make_exception_ptr(UpstreamCancelled());
}

// Holds an upstream reply until the event loop turns again. The coroutine that reads a
// body resumes from inside the reply's own code when the body ends, so it must not be
// the one that lets the reply go.
class ReplyHold {
public:
    explicit ReplyHold(std::shared_ptr<UpstreamReply> reply)
        : m_reply(std::move(reply)) {}
    ReplyHold(const ReplyHold&) = delete;
    ReplyHold& operator=(const ReplyHold&) = delete;
    ~ReplyHold() {
        // The empty lambda owns the reply, so the reference held here is dropped only when the
        // timer event has run.
        if (m_reply)
            QTimer::singleShot(0, [reply = std::move(m_reply)] {});
    }
    [[nodiscard]] UpstreamReply* get() const { return m_reply.get(); }
    [[nodiscard]] std::weak_ptr<UpstreamReply> weak() const { return m_reply; }

private:
    std::shared_ptr<UpstreamReply> m_reply;
};

QList<std::pair<QByteArray, QByteArray>> segmentHead(qint64 contentLength) {
    QList<std::pair<QByteArray, QByteArray>> head{{"Content-Type", kSegmentContentType}};
    // A negative length means it is not known, and the header is then left out.
    if (contentLength >= 0)
        head.append({"Content-Length", QByteArray::number(contentLength)});
    return head;
}

} // namespace

// One upstream fetch of one segment body, shared by every reader of it.
struct HlsStreamProxy::Download {
    // True while no player has asked for this segment. Only such a download may be cancelled to
    // free the connection.
    bool prefetch = false;
    // Weak because the job holds the download; two strong references would keep both alive for
    // good.
    std::weak_ptr<Job> job;
    std::weak_ptr<UpstreamReply> subscription;
    bool paused = false;
    std::deque<QByteArray> chunks;
    // Absolute index of the first chunk still held. Above 0 the start of the segment is gone, so a
    // new reader cannot use this download.
    qint64 baseIndex = 0;
    qint64 retainedBytes = 0;
    qint64 contentLength = -1;
    bool done = false;
    std::exception_ptr error;
    // Reader to the absolute index of the next chunk it writes.
    std::map<int, qint64> cursors;
    int nextReader = 0;
    OneShot headersReady;
    OneShot changed;

    int attach() {
        const int reader = nextReader++;
        cursors[reader] = baseIndex;
        return reader;
    }
    // A reader that leaves stops holding chunks back. When the last one leaves, trim() drops
    // nothing and the remaining chunks stay until the download is forgotten or evicted.
    void detach(int reader) {
        cursors.erase(reader);
        trim();
    }
    void add(const QByteArray& chunk) {
        chunks.push_back(chunk);
        retainedBytes += chunk.size();
        notify();
    }
    void markHeaders() { headersReady.complete(); }
    void finish() {
        done = true;
        markHeaders();
        notify();
    }
    // The first outcome stands. shutDown() and the failing runDownload() may both report here, and
    // the second call does nothing.
    void fail(std::exception_ptr e) {
        if (done || error)
            return;
        error = e;
        headersReady.fail(e);
        notify();
    }
    void notify() {
        // The fresh event goes in before the old one completes, because a reader can resume inside
        // complete() and take `changed` again. It must then get one that is still pending.
        OneShot old = std::exchange(changed, OneShot());
        old.complete();
    }
    void trim() {
        if (cursors.empty())
            return;
        // Chunks go once the slowest reader has passed them: with cursors at 3 and 5 and baseIndex
        // 2, chunk 2 is dropped and baseIndex becomes 3. Without readers everything is kept, which
        // is how a prefetched segment waits for its player.
        qint64 lowest = cursors.begin()->second;
        for (const auto& [reader, cursor] : cursors)
            lowest = std::min(lowest, cursor);
        while (baseIndex < lowest && !chunks.empty()) {
            retainedBytes -= chunks.front().size();
            chunks.pop_front();
            ++baseIndex;
        }
    }
    [[nodiscard]] bool failed() const { return error != nullptr; }
};

// One unit of work that needs the upstream connection.
struct HlsStreamProxy::Job {
    bool urgent = false;
    std::shared_ptr<Download> download;
    OneShot turn;
    // Stops the request in flight and the body being read.
    UpstreamCancel request;
    // Also set on a job that is still queued. withConnection then skips its work when its turn
    // comes.
    bool aborted = false;

    // The work wakes up inside this call and may let go of the job: callers hold it.
    void abort() {
        if (aborted)
            return;
        aborted = true;
        UpstreamCancel token = request;
        token.cancel(cancelled());
    }
};

HlsStreamProxy::HlsStreamProxy(HeaderMap headers, qint64 maxBufferedBytes, QUrl playlistUri,
                               HlsProxyLimits limits, QObject* parent)
    : QObject(parent)
    , m_headers(headers)
    , m_maxBufferedBytes(maxBufferedBytes)
    , m_playlistUri(std::move(playlistUri))
    , m_limits(limits)
    , m_client(std::make_unique<HlsUpstreamClient>(std::move(headers),
                                                   UpstreamOptions{.maxConnectionsPerHost = 1}))
    , m_registry(std::make_unique<HlsRegistry>()) {}

HlsStreamProxy::~HlsStreamProxy() {
    // Whatever still waits wakes up now and finds the proxy closed.
    shutDown();
}

QCoro::Task<QUrl> HlsStreamProxy::start() {
    m_server = std::make_unique<LoopbackHttpServer>(
        [this](const Exchange& exchange) { handle(exchange); });
    const quint16 port = m_server->listen();
    m_stopwatch.start();
    // Must be the first registration: the address returned below names playlist 0.
    m_registry->registerPlaylist(m_playlistUri);
    m_localUrl = localPlaylistUrl(port, 0);
    co_return QUrl(m_localUrl);
}

void HlsStreamProxy::shutDown() {
    if (m_closed)
        return;
    // Set before anything is woken, since the coroutines that resume below test it to tell a
    // shutdown from a network failure.
    m_closed = true;
    // The queue is emptied before its jobs wake, so the running job, aborted next, finds nobody to
    // hand the connection to. Looping over the moved-out list also keeps the loop valid if woken
    // code touches m_queue; m_downloads gets the same treatment because failed downloads call
    // forget().
    for (const auto& job : std::exchange(m_queue, {}))
        OneShot(job->turn).fail(cancelled());
    if (const std::shared_ptr<Job> running = m_current)
        running->abort();
    for (const auto& [id, download] : std::exchange(m_downloads, {}))
        download->fail(cancelled());
    if (m_server)
        m_server->close();
    m_client->closeForce(cancelled());
}

QCoro::Task<> HlsStreamProxy::close() {
    shutDown();
    co_return;
}

bool HlsStreamProxy::segmentInFlight() const {
    return m_current && m_current->download && !m_current->download->done &&
           !m_current->download->failed();
}

bool HlsStreamProxy::readingPaused() const {
    return m_current && m_current->download && m_current->download->paused;
}

// Counts the downloads still in the list. One that was replaced or forgotten no longer counts,
// even if a reader is still finishing it.
qint64 HlsStreamProxy::bufferedBytes() const {
    qint64 total = 0;
    for (const auto& [id, download] : m_downloads)
        total += download->retainedBytes;
    return total;
}

UpstreamLimits HlsStreamProxy::upstreamLimits(qint64 maxBytes) const {
    UpstreamLimits limits;
    limits.maxBytes = maxBytes;
    limits.headTimeout = m_limits.connectTimeout;
    limits.gapTimeout = m_limits.gapTimeout;
    limits.transferTimeout = m_limits.transferTimeout;
    return limits;
}

// Takes the exchange by value so that it lives as long as the coroutine. An upstream error status
// goes to the player unchanged, a cancelled fetch becomes 503, and other failures become 502.
QCoro::Task<> HlsStreamProxy::handle(Exchange exchange) {
    QPointer<HlsStreamProxy> self(this);
    const std::optional<LocalTarget> target = m_registry->readPath(exchange->request().target);
    if (!target) {
        exchange->respond(404);
        co_return;
    }
    try {
        if (target->kind == LocalKind::playlist)
            co_await servePlaylist(exchange, target->id);
        else
            co_await serveSegment(exchange, target->id);
    } catch (const UpstreamStatus& e) {
        exchange->respond(e.statusCode());
    } catch (const UpstreamCancelled&) {
        exchange->respond(503);
    } catch (const std::exception& e) {
        if (self && !m_closed)
            AppLogger::warn(kNetworkWarning, LogError(e), kChannel);
        exchange->respond(502);
    } catch (...) {
        exchange->respond(502);
    }
}

QCoro::Task<> HlsStreamProxy::servePlaylist(Exchange exchange, int id) {
    QPointer<HlsStreamProxy> self(this);
    const QUrl uri = m_registry->playlistUri(id);
    struct Result {
        QByteArray body;
        QUrl finalUri;
    };
    // Shared between the work, which fills it while it holds the connection, and the code below,
    // which reads it after the connection has been passed on.
    auto result = std::make_shared<Result>();
    Work work = [this, self, uri, result](std::shared_ptr<Job> job) -> QCoro::Task<> {
        const UpstreamLimits limits = upstreamLimits(m_limits.maxPlaylistBytes);
        const UpstreamCancel request = job->request;
        QCoro::Task<std::shared_ptr<UpstreamReply>> pending = m_client->get(uri, limits, request);
        const ReplyHold reply(co_await std::move(pending));
        if (!self)
            throw UpstreamCancelled();
        QCoro::Task<QByteArray> body = reply.get()->readAll();
        result->body = co_await std::move(body);
        result->finalUri = reply.get()->finalUrl();
    };
    // Urgent but without a download, so this job goes ahead of waiting prefetches and cannot
    // itself be cancelled as one.
    co_await withConnection(std::move(work), true, nullptr);
    if (!self)
        co_return;
    if (result->finalUri != m_registry->playlistUri(id))
        m_registry->updatePlaylistUri(id, result->finalUri);
    const RewrittenPlaylist rewritten =
        rewritePlaylist(result->body, result->finalUri, id, *m_registry);
    if (!rewritten.listing.isEmpty()) {
        const int last = rewritten.listing.last();
        const auto previous = m_lastSegment.constFind(id);
        // Stale means that the newest segment is the one seen at the previous refresh of this
        // playlist: last ids 7, 7, 8 give false, true, false. The comparison has to come before
        // the insert that overwrites the old id.
        m_playlistStale = previous != m_lastSegment.constEnd() && *previous == last;
        m_lastSegment.insert(id, last);
    }
    exchange->respond(200, kPlaylistContentType, rewritten.text);
}

// Waits for the connection, runs the work, then passes the connection to the next job in the
// queue. Errors from the work reach the caller only after that. Throws UpstreamCancelled when the
// proxy is closed or goes away in the meantime.
QCoro::Task<> HlsStreamProxy::withConnection(Work work, bool urgent,
                                             std::shared_ptr<Download> download) {
    if (m_closed)
        throw UpstreamCancelled();
    QPointer<HlsStreamProxy> self(this);
    auto job = std::make_shared<Job>();
    job->urgent = urgent;
    job->download = download;
    if (download)
        download->job = job;
    if (m_current) {
        // Queued before any cancelling, because the running work can end inside that call and
        // picks its successor from the queue.
        m_queue.push_back(job);
        if (urgent) {
            sortQueue();
            // An urgent segment displaces a running prefetch at once. A playlist lets it finish
            // unless it is paused, since a paused one might hold the connection indefinitely.
            if (download || (m_current->download && m_current->download->paused))
                cancelRunningPrefetch();
        }
        // Whoever hands the connection on makes this job current before it wakes.
        const OneShot turn = job->turn;
        co_await turn.wait();
        if (!self || m_closed)
            throw UpstreamCancelled();
    } else {
        m_current = job;
    }
    ++m_activeDownloads;
    m_maxActiveObserved = std::max(m_maxActiveObserved, m_activeDownloads);
    // Kept rather than thrown on the spot: leaving early would skip the hand-over below, and the
    // queued jobs would wait forever.
    std::exception_ptr error;
    if (job->aborted) {
        error = cancelled();
    } else {
        try {
            co_await work(job);
        } catch (...) {
            error = std::current_exception();
        }
    }
    if (!self)
        throw UpstreamCancelled();
    --m_activeDownloads;
    if (m_current == job)
        m_current.reset();
    if (!m_current && !m_queue.empty()) {
        // The next job becomes current before it wakes, so a request arriving in between sees the
        // connection as taken and queues up.
        m_current = m_queue.front();
        m_queue.pop_front();
        OneShot(m_current->turn).complete();
    }
    if (error)
        std::rethrow_exception(error);
}

std::shared_ptr<HlsStreamProxy::Download> HlsStreamProxy::startDownload(int id, bool urgent) {
    auto download = std::make_shared<Download>();
    download->prefetch = !urgent;
    // A segment has at most one entry. Readers of a replaced download hold their own reference and
    // can still read it. New entries go to the back, which gives evict() its oldest-first order.
    std::erase_if(m_downloads, [id](const auto& entry) { return entry.first == id; });
    m_downloads.emplace_back(id, download);
    evict();
    // The task is not awaited. QCoro tasks start at once and keep running without their handle,
    // and runDownload catches the errors of its fetch itself.
    runDownload(id, download, urgent);
    return download;
}

QCoro::Task<> HlsStreamProxy::runDownload(int id, std::shared_ptr<Download> download, bool urgent) {
    QPointer<HlsStreamProxy> self(this);
    const QUrl uri = m_registry->segmentUri(id);
    Work work = [this, self, uri, download](std::shared_ptr<Job> job) -> QCoro::Task<> {
        const UpstreamLimits limits = upstreamLimits(m_limits.maxSegmentBytes);
        const UpstreamCancel request = job->request;
        QCoro::Task<std::shared_ptr<UpstreamReply>> pending = m_client->get(uri, limits, request);
        const ReplyHold reply(co_await std::move(pending));
        if (!self)
            throw UpstreamCancelled();
        // Filled in before markHeaders(), because readers wake there and build their response head
        // from it.
        download->contentLength = reply.get()->contentLength();
        download->subscription = reply.weak();
        download->markHeaders();
        reply.get()->readBody([this, self, download](const QByteArray& chunk) {
            if (self)
                onChunk(download, chunk);
        });
        QCoro::Task<> body = reply.get()->finished();
        co_await std::move(body);
        download->finish();
    };
    try {
        co_await withConnection(std::move(work), urgent, download);
    } catch (...) {
        download->fail(std::current_exception());
        // A failed download leaves the list, so the next request for this segment fetches it
        // again.
        if (self)
            forget(id, download);
    }
}

void HlsStreamProxy::onChunk(const std::shared_ptr<Download>& download, const QByteArray& chunk) {
    if (chunk.isEmpty() || m_closed)
        return;
    if (!m_firstUpstreamByteMs)
        m_firstUpstreamByteMs = elapsedMs();
    m_largestChunk = std::max<qint64>(m_largestChunk, chunk.size());
    // Readers wake from here and may write (and drop) the chunk before we look again.
    download->add(chunk);
    evict();
    m_peakBufferedBytes = std::max(m_peakBufferedBytes, bufferedBytes());
    // Pauses when one more chunk of the largest size seen might not fit. With a limit of 1000 and
    // a largest chunk of 100, 900 buffered bytes carry on and 901 pause.
    if (bufferedBytes() + m_largestChunk > m_maxBufferedBytes && !download->paused) {
        download->paused = true;
        if (auto reply = download->subscription.lock())
            reply->pause();
        // A paused prefetch should not keep others waiting. If a player is reading this download,
        // the call leaves it alone.
        if (!m_queue.empty())
            cancelRunningPrefetch();
    }
}

void HlsStreamProxy::sortQueue() {
    // Stable, so jobs of equal urgency keep their order of arrival: prefetch A, urgent B, prefetch
    // C, urgent D becomes B, D, A, C.
    std::stable_partition(m_queue.begin(), m_queue.end(),
                          [](const std::shared_ptr<Job>& job) { return job->urgent; });
}

void HlsStreamProxy::cancelRunningPrefetch() {
    // Held locally because abort() can end the work at once, and that resets m_current.
    const std::shared_ptr<Job> running = m_current;
    // Both flags matter. A prefetch that a player joins while it runs keeps a job that is not
    // urgent, and only its cleared prefetch flag protects it here.
    if (!running || running->aborted || running->urgent || !running->download ||
        !running->download->prefetch)
        return;
    running->abort();
}

void HlsStreamProxy::promote(const std::shared_ptr<Download>& download) {
    for (const auto& job : m_queue) {
        if (job->download != download)
            continue;
        job->urgent = true;
        cancelRunningPrefetch();
        sortQueue();
        // The loop must end here, since the calls above can remove or reorder the entries it walks
        // over.
        return;
    }
}

QCoro::Task<> HlsStreamProxy::serveSegment(Exchange exchange, int id) {
    QPointer<HlsStreamProxy> self(this);
    std::shared_ptr<Download> download = findDownload(id);
    // A buffered or running download is reused only if it still holds the segment from its first
    // chunk; otherwise the segment is fetched anew.
    if (!download || download->failed() || download->baseIndex > 0) {
        download = startDownload(id, true);
    } else if (download->prefetch) {
        // Cleared before promote(), which may cancel a running prefetch and must not hit this one.
        download->prefetch = false;
        promote(download);
    }
    // Attached before the first wait, so that evict() does not drop the download while this reader
    // waits for the headers.
    const int reader = download->attach();

    bool answered = false;
    try {
        const OneShot headers = download->headersReady;
        // The 200 is held back until the upstream head is in, so a refusal can still reach the
        // player as a status of its own.
        co_await headers.wait();
    } catch (const UpstreamStatus& e) {
        exchange->respond(e.statusCode());
        answered = true;
    } catch (...) {
        exchange->respond(self && !m_closed ? 502 : 503);
        answered = true;
    }
    if (!self)
        co_return;
    if (!answered && download->failed()) {
        // The body broke (a bound, a drop) before our head went out: say so.
        exchange->respond(502);
        answered = true;
    }

    bool gone = answered;
    bool completed = false;
    if (!answered) {
        // A player that hangs up wakes its reader like a new chunk would.
        QObject watch;
        QObject::connect(exchange.get(), &LoopbackExchange::closed, &watch,
                         [weak = std::weak_ptr<Download>(download)] {
                             if (auto d = weak.lock())
                                 d->notify();
                         });
        exchange->writeHead(200, segmentHead(download->contentLength));
        bool wroteAny = false;
        for (;;) {
            if (exchange->isGone()) {
                gone = true;
                break;
            }
            // Taken before looking at the chunks. notify() swaps in a new event each time, so one
            // fetched after the look could miss a change already announced.
            const OneShot changed = download->changed;
            // Absolute cursor to position in the deque: cursor 7 with baseIndex 5 reads chunks[2].
            const qint64 index = download->cursors[reader] - download->baseIndex;
            if (index >= 0 && index < qint64(download->chunks.size())) {
                exchange->write(download->chunks[size_t(index)]);
                if (!wroteAny) {
                    wroteAny = true;
                    if (!m_firstPlayerByteMs)
                        m_firstPlayerByteMs = elapsedMs();
                }
                // The cursor moves first, so trim() can release this chunk if no slower reader
                // needs it, and relieve() then sees the freed bytes and may resume the upstream.
                ++download->cursors[reader];
                download->trim();
                relieve();
                // Waiting for the flush paces this reader to its player. Chunks it has not reached
                // yet stay buffered, which is what eventually pauses the upstream.
                QCoro::Task<bool> flushing = exchange->flushed();
                const bool flushed = co_await std::move(flushing);
                if (!self)
                    co_return;
                if (!flushed) {
                    gone = true;
                    break;
                }
                continue;
            }
            // Tested only when no chunk is left, so the player gets everything buffered before the
            // end, or before a failure breaks off the response.
            if (download->done) {
                completed = true;
                break;
            }
            if (download->failed())
                break;
            co_await changed.wait();
            if (!self)
                co_return;
        }
        if (completed) {
            QCoro::Task<bool> flushing = exchange->flushed();
            const bool flushed = co_await std::move(flushing);
            if (!self)
                co_return;
            gone = !flushed;
            completed = flushed;
        }
    }

    download->detach(reader);
    // The last player hung up in the middle of the body: stop the fetch, running or queued, so the
    // connection goes to work that is still wanted.
    if (gone && !answered && download->cursors.empty() && !download->done) {
        if (auto job = download->job.lock())
            job->abort();
        forget(id, download);
    }
    // Complete, but its first chunks are already dropped, so no later request could use it.
    if (download->done && download->cursors.empty() && download->baseIndex > 0)
        forget(id, download);
    relieve();
    if (!answered) {
        if (completed)
            exchange->finish();
        else
            exchange->abort();
    }
    if (download->done) {
        // Readers wake up from inside the download's own last step, while its job still
        // holds the connection: look for the next segment once that step is over.
        QTimer::singleShot(0, this, [this, id] { prefetchAfter(id); });
    }
}

std::shared_ptr<HlsStreamProxy::Download> HlsStreamProxy::findDownload(int id) const {
    for (const auto& [key, download] : m_downloads)
        if (key == id)
            return download;
    return nullptr;
}

void HlsStreamProxy::forget(int id, const std::shared_ptr<Download>& download) {
    // Compares the download as well as the id, so a late call from an old download does not remove
    // the one that replaced it.
    std::erase_if(m_downloads,
                  [&](const auto& entry) { return entry.first == id && entry.second == download; });
}

void HlsStreamProxy::prefetchAfter(int id) {
    // Prefetches only while the connection is idle and nobody waits, and one segment at a time.
    if (m_closed || m_current || !m_queue.empty())
        return;
    const QList<int> next = m_registry->segmentsAfter(id, 1);
    if (next.isEmpty() || findDownload(next.first()))
        return;
    startDownload(next.first(), false);
}

void HlsStreamProxy::evict() {
    qint64 total = bufferedBytes();
    for (auto it = m_downloads.begin(); total > m_maxBufferedBytes && it != m_downloads.end();) {
        const auto& download = it->second;
        // Downloads still running or being read are passed over, so the total can stay above the
        // limit. With a limit of 100 and entries of 60 (finished, unread), 30 (being read) and 50
        // (finished, unread), only the 60 goes and 80 remain.
        if (download->done && download->cursors.empty()) {
            total -= download->retainedBytes;
            it = m_downloads.erase(it);
        } else {
            ++it;
        }
    }
}

void HlsStreamProxy::relieve() {
    evict();
    if (!m_current || !m_current->download || !m_current->download->paused)
        return;
    const qint64 buffered = bufferedBytes();
    // An empty buffer resumes in any case. If the largest chunk were 120 and the limit 100, the
    // sum alone would keep the download paused forever.
    if (buffered != 0 && buffered + m_largestChunk > m_maxBufferedBytes)
        return;
    // Cleared before resume(), so that if a chunk arrives during that call, onChunk can pause the
    // download again.
    m_current->download->paused = false;
    if (auto reply = m_current->download->subscription.lock())
        reply->resume();
}

} // namespace lumivo
