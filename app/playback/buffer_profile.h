#pragma once

#include "playback/playback_types.h"

#include <QString>

#include <chrono>
#include <optional>

namespace lumivo {

// Overlays for live profiles. The system plays every live source with `actual`, which
// leaves the profile as it is.
enum class LiveMode { actual };

[[nodiscard]] QString liveModeName(LiveMode mode);
[[nodiscard]] QString textForm(LiveMode mode); // "LiveMode.actual"

// What a live mode lays over a profile (see BufferProfile::withLiveOverlay).
struct LiveOverlay {
    int liveStartIndex = 0;
    std::optional<double> cacheSeconds; // none keeps the profile's
    double resumeAfterSeconds = 0.0;
    bool waitOnStart = false;
};

// The buffering and time-out values one source is played with. The engine turns them
// into libmpv properties; the session's watchdog reads the two time-outs.
struct BufferProfile {
    QString name;                    // shown in diagnostics
    double readAheadSeconds = 0.0;   // demuxer-readahead-secs
    double resumeAfterSeconds = 0.0; // cache-pause-wait
    bool waitOnStart = false;        // cache-pause-initial
    qint64 maxForwardBytes = 0;      // demuxer-max-bytes
    qint64 maxBackBytes = 0;         // demuxer-max-back-bytes
    // The engine's network time-out; the session allows this plus 5 s for the first picture.
    std::chrono::milliseconds openTimeout{0};
    // Time without progress, once playback has started, that counts as a stall.
    std::chrono::milliseconds stallTimeout{0};
    int hlsLiveStartIndex = 0;
    double hlsReadAheadSeconds = 0.0;   // replaces readAheadSeconds for live HLS
    std::optional<double> cacheSeconds; // when present the engine also turns its cache on

    [[nodiscard]] static BufferProfile live();
    [[nodiscard]] static BufferProfile liveLowLatency();
    [[nodiscard]] static BufferProfile vod();
    [[nodiscard]] static BufferProfile lowMemory();

    // The fields to replace, by name. The two time-outs belong to the profile and are
    // always kept; a cacheSeconds left out keeps the profile's.
    struct Changes {
        std::optional<QString> name;
        std::optional<double> readAheadSeconds;
        std::optional<double> resumeAfterSeconds;
        std::optional<bool> waitOnStart;
        std::optional<qint64> maxForwardBytes;
        std::optional<qint64> maxBackBytes;
        std::optional<int> hlsLiveStartIndex;
        std::optional<double> hlsReadAheadSeconds;
        std::optional<double> cacheSeconds;
    };
    [[nodiscard]] BufferProfile copyWith(const Changes& changes) const;

    // The forward limit set to `bytes`; the backward limit never exceeds it.
    [[nodiscard]] BufferProfile withMaxForwardBytes(qint64 bytes) const;

    // The profile for a content kind. A positive `overrideBytes` (the user's buffer size)
    // replaces the forward limit, up or down; on a low-memory device it can only lower it.
    [[nodiscard]] static BufferProfile select(ContentKind kind, bool lowMemory,
                                              std::optional<qint64> overrideBytes = std::nullopt);

    [[nodiscard]] BufferProfile withLiveMode(LiveMode mode) const;
    // How any overlay other than `actual` is applied: renamed "<name>+<mode>", read-ahead
    // cut to one second so the player stays at the live edge.
    [[nodiscard]] BufferProfile withLiveOverlay(const QString& modeName,
                                                const LiveOverlay& overlay) const;

    [[nodiscard]] QString toString() const; // "BufferProfile(live)"

    bool operator==(const BufferProfile&) const = default;
};

} // namespace lumivo
