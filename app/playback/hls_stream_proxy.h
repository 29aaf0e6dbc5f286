#pragma once

#include "domain/catalog.h"

#include <QElapsedTimer>
#include <QHash>
#include <QObject>
#include <QPointer>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

namespace lumivo {

class HlsRegistry;
struct UpstreamLimits;
class HlsUpstreamClient;
class LoopbackExchange;
class LoopbackHttpServer;

// Bounds of the proxy's upstream work. The defaults are those of the shipped player;
// tests shorten the times.
struct HlsProxyLimits {
    std::chrono::milliseconds connectTimeout{10000};
    // Longest wait for the reply head and for each following piece of a body; it does not
    // run while reading is paused by the memory cap.
    std::chrono::milliseconds gapTimeout{20000};
    // Transfer time of one upstream request; time paused by the memory cap does not count.
    std::chrono::milliseconds transferTimeout{30000};
    qint64 maxPlaylistBytes = 4 * 1024 * 1024;
    qint64 maxSegmentBytes = 64 * 1024 * 1024;
};

// A loopback HTTP server between libmpv and one live HLS stream. Playlists are fetched
// and rewritten to local addresses; segments are relayed to the player while they
// download. All upstream work runs over one connection, one fetch at a time: what the
// player waits for goes first, one segment is fetched ahead when the connection is idle,
// and the bytes held in memory stay under a cap (reading pauses while the player is
// slower than the provider).
class HlsStreamProxy : public QObject {
public:
    HlsStreamProxy(HeaderMap headers, qint64 maxBufferedBytes, QUrl playlistUri,
                   HlsProxyLimits limits = {}, QObject* parent = nullptr);
    ~HlsStreamProxy() override;

    // Listens on 127.0.0.1 (a port the system picks); answers the local playlist address.
    // Throws when the server cannot listen.
    QCoro::Task<QUrl> start();
    // Drops every waiting and running fetch, the player connections and the upstream
    // client. A second call does nothing.
    QCoro::Task<> close();
    [[nodiscard]] bool isClosed() const { return m_closed; }
    // The local playlist address once started.
    [[nodiscard]] QUrl localUrl() const { return m_localUrl; }

    // Figures read by the engine's diagnostics.
    [[nodiscard]] bool segmentInFlight() const;
    [[nodiscard]] qint64 bufferedBytes() const;
    [[nodiscard]] int activeDownloads() const { return m_activeDownloads; }
    [[nodiscard]] int maxActiveObserved() const { return m_maxActiveObserved; }
    [[nodiscard]] qint64 peakBufferedBytes() const { return m_peakBufferedBytes; }
    [[nodiscard]] std::optional<qint64> firstUpstreamByteMs() const {
        return m_firstUpstreamByteMs;
    }
    [[nodiscard]] std::optional<qint64> firstPlayerByteMs() const { return m_firstPlayerByteMs; }
    [[nodiscard]] bool playlistStale() const { return m_playlistStale; }
    // Whether the running download waits for the player to consume what is held.
    [[nodiscard]] bool readingPaused() const;
    // Fetches waiting for the upstream connection.
    [[nodiscard]] int queuedJobs() const { return int(m_queue.size()); }

    struct Download;
    struct Job;

private:
    using Exchange = std::shared_ptr<LoopbackExchange>;
    void shutDown();
    QCoro::Task<> handle(Exchange exchange);
    QCoro::Task<> servePlaylist(Exchange exchange, int id);
    QCoro::Task<> serveSegment(Exchange exchange, int id);

    using Work = std::function<QCoro::Task<>(std::shared_ptr<Job>)>;
    QCoro::Task<> withConnection(Work work, bool urgent, std::shared_ptr<Download> download);
    std::shared_ptr<Download> startDownload(int id, bool urgent);
    [[nodiscard]] std::shared_ptr<Download> findDownload(int id) const;
    [[nodiscard]] UpstreamLimits upstreamLimits(qint64 maxBytes) const;
    QCoro::Task<> runDownload(int id, std::shared_ptr<Download> download, bool urgent);
    void onChunk(const std::shared_ptr<Download>& download, const QByteArray& chunk);
    void sortQueue();
    void cancelRunningPrefetch();
    void promote(const std::shared_ptr<Download>& download);
    void prefetchAfter(int id);
    void evict();
    void relieve();
    void forget(int id, const std::shared_ptr<Download>& download);
    [[nodiscard]] qint64 elapsedMs() const { return m_stopwatch.elapsed(); }

    HeaderMap m_headers;
    qint64 m_maxBufferedBytes;
    QUrl m_playlistUri;
    QUrl m_localUrl;
    HlsProxyLimits m_limits;

    std::unique_ptr<HlsUpstreamClient> m_client;
    std::unique_ptr<HlsRegistry> m_registry;
    std::unique_ptr<LoopbackHttpServer> m_server;
    bool m_closed = false;
    QElapsedTimer m_stopwatch;
    // Segment downloads by id, oldest first.
    std::vector<std::pair<int, std::shared_ptr<Download>>> m_downloads;
    std::shared_ptr<Job> m_current;
    std::deque<std::shared_ptr<Job>> m_queue;
    QHash<int, int> m_lastSegment;
    qint64 m_largestChunk = 65536;
    int m_activeDownloads = 0;
    int m_maxActiveObserved = 0;
    qint64 m_peakBufferedBytes = 0;
    std::optional<qint64> m_firstUpstreamByteMs;
    std::optional<qint64> m_firstPlayerByteMs;
    bool m_playlistStale = false;
};

} // namespace lumivo
