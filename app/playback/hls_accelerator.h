#pragma once

#include "core/clock.h"
#include "domain/catalog.h"
#include "playback/hls_upstream.h"
#include "playback/loopback_http.h"

#include <QList>
#include <QUrl>

#include <QCoroTask>

#include <memory>

namespace lumivo {

struct HlsAcceleratorSettings {
    // Segment downloads at once, until the provider refuses parallel downloads.
    int maxConnections = 3;
    // Segments fetched ahead: the newest of every playlist served, and those after
    // every segment requested.
    int prefetchSegments = 4;
    // Downloaded segments kept; the newest always stays, even alone over the limit.
    qint64 maxCacheBytes = 48 * 1024 * 1024;
    UpstreamLimits playlistLimits = UpstreamLimits::playlist();
    UpstreamLimits segmentLimits = UpstreamLimits::segment();
    // Requests in flight to one upstream host: the segment slots plus a playlist.
    int maxConnectionsPerHost = 4;
    LoopbackLimits server;
};

// A loopback HTTP server between libmpv and one live HLS stream that speeds up segment
// delivery: segments are downloaded whole over up to 3 parallel connections, ahead of
// the player, kept in a bounded cache, and handed to the player in one response with
// their length. When the provider refuses parallel downloads (403, 429, 503 or 509) it
// goes on with one connection for the rest of its life.
//
// Lives on the thread that made it (the UI thread); nothing is locked. Create, start(),
// give the player the address it returns, and close() before the next open.
class HlsAccelerator {
public:
    HlsAccelerator(HeaderMap headers, QUrl playlistUri, HlsAcceleratorSettings settings = {},
                   const Clock& clock = Clock::system(),
                   TimerSource& timers = TimerSource::system());
    // Closes, as close() does.
    ~HlsAccelerator();

    HlsAccelerator(const HlsAccelerator&) = delete;
    HlsAccelerator& operator=(const HlsAccelerator&) = delete;

    // Listens on 127.0.0.1 (a port the system picks) and returns the local address of
    // the upstream playlist, "http://127.0.0.1:<port>/p/0.m3u8". Throws
    // LoopbackBindError when it cannot listen.
    QCoro::Task<QUrl> start();
    // Drops the player's connections, stops every download (waiting ones fail with
    // 503) and empties the cache. Idempotent.
    QCoro::Task<> close();

    // Segment bytes received in the last 5 s, in bits per second (playlists not counted).
    [[nodiscard]] double downloadBitsPerSecond();
    [[nodiscard]] int activeDownloads() const;
    [[nodiscard]] int connectionLimit() const;

    // What the cache holds, oldest first, and its size (diagnostics and tests).
    [[nodiscard]] QList<int> cachedSegments() const;
    [[nodiscard]] qint64 cacheBytes() const;

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace lumivo
