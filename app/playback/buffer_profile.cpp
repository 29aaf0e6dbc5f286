/*
 * Builds the buffering and time-out values for a source as plain values. select picks one of four
 * fixed presets and then applies the user's buffer size, while the live functions derive a variant
 * from an existing profile. Variations go through copyWith, which works on a copy, so the profile
 * it is called on never changes.
 */
#include "playback/buffer_profile.h"

namespace lumivo {

using namespace std::chrono_literals;

namespace {

constexpr qint64 kMiB = 1024 * 1024;

BufferProfile makeProfile(QString name, double readAhead, double resumeAfter, qint64 forward,
                          qint64 back, std::chrono::milliseconds openTimeout,
                          std::chrono::milliseconds stallTimeout) {
    // The presets differ only in the arguments; what is fixed here holds for all four, such as
    // starting without a wait and leaving cacheSeconds empty.
    return BufferProfile{.name = std::move(name),
                         .readAheadSeconds = readAhead,
                         .resumeAfterSeconds = resumeAfter,
                         .waitOnStart = false,
                         .maxForwardBytes = forward,
                         .maxBackBytes = back,
                         .openTimeout = openTimeout,
                         .stallTimeout = stallTimeout,
                         .hlsLiveStartIndex = 0,
                         .hlsReadAheadSeconds = 30.0,
                         .cacheSeconds = std::nullopt};
}

} // namespace

QString liveModeName(LiveMode mode) {
    switch (mode) {
    case LiveMode::actual:
        return QStringLiteral("actual");
    }
    // Reached only with a value outside the enumerators.
    return {};
}

QString textForm(LiveMode mode) {
    return QStringLiteral("LiveMode.") + liveModeName(mode);
}

BufferProfile BufferProfile::live() {
    return makeProfile(QStringLiteral("live"), 8.0, 5.0, 32 * kMiB, 8 * kMiB, 10s, 12s);
}

BufferProfile BufferProfile::liveLowLatency() {
    return makeProfile(QStringLiteral("liveLowLatency"), 4.0, 3.0, 24 * kMiB, 4 * kMiB, 8s, 8s);
}

BufferProfile BufferProfile::vod() {
    return makeProfile(QStringLiteral("vod"), 60.0, 2.0, 128 * kMiB, 48 * kMiB, 15s, 25s);
}

BufferProfile BufferProfile::lowMemory() {
    return makeProfile(QStringLiteral("lowMemory"), 10.0, 5.0, 16 * kMiB, 2 * kMiB, 10s, 15s);
}

// Presence decides, not the value: a change holding 0 or false is applied, while an empty one
// leaves the copied field alone.
BufferProfile BufferProfile::copyWith(const Changes& c) const {
    BufferProfile p = *this;
    if (c.name)
        p.name = *c.name;
    if (c.readAheadSeconds)
        p.readAheadSeconds = *c.readAheadSeconds;
    if (c.resumeAfterSeconds)
        p.resumeAfterSeconds = *c.resumeAfterSeconds;
    if (c.waitOnStart)
        p.waitOnStart = *c.waitOnStart;
    if (c.maxForwardBytes)
        p.maxForwardBytes = *c.maxForwardBytes;
    if (c.maxBackBytes)
        p.maxBackBytes = *c.maxBackBytes;
    if (c.hlsLiveStartIndex)
        p.hlsLiveStartIndex = *c.hlsLiveStartIndex;
    if (c.hlsReadAheadSeconds)
        p.hlsReadAheadSeconds = *c.hlsReadAheadSeconds;
    // An empty option means "keep", so a cacheSeconds once set cannot be cleared this way.
    if (c.cacheSeconds)
        p.cacheSeconds = *c.cacheSeconds;
    return p;
}

BufferProfile BufferProfile::withMaxForwardBytes(qint64 bytes) const {
    // From live(), 4 MiB gives 4 forward and 4 back; 64 MiB gives 64 forward and keeps 8 back.
    return copyWith({.maxForwardBytes = bytes, .maxBackBytes = std::min(maxBackBytes, bytes)});
}

BufferProfile BufferProfile::select(ContentKind kind, bool lowMemory,
                                    std::optional<qint64> overrideBytes) {
    BufferProfile profile;
    // Low memory outweighs the content kind, which is then not looked at.
    if (lowMemory) {
        profile = BufferProfile::lowMemory();
    } else {
        switch (kind) {
        case ContentKind::live:
            profile = live();
            break;
        case ContentKind::liveLowLatency:
            profile = liveLowLatency();
            break;
        case ContentKind::vod:
            profile = vod();
            break;
        }
    }
    // Zero and negative sizes count as no override.
    if (!overrideBytes || *overrideBytes <= 0)
        return profile;
    qint64 bytes = *overrideBytes;
    // The preset's 16 MiB is the ceiling here: a request for 64 MiB stays at 16, one for 8 MiB
    // gives 8.
    if (lowMemory)
        bytes = std::min(bytes, profile.maxForwardBytes);
    return profile.withMaxForwardBytes(bytes);
}

BufferProfile BufferProfile::withLiveMode(LiveMode mode) const {
    switch (mode) {
    case LiveMode::actual:
        return *this;
    }
    return *this;
}

BufferProfile BufferProfile::withLiveOverlay(const QString& modeName,
                                             const LiveOverlay& overlay) const {
    // The resume time and the start wait are passed as present values, so even an overlay's
    // defaults of 0 and false replace the profile's. The byte limits are left out and stay.
    return copyWith({.name = name + u'+' + modeName,
                     .readAheadSeconds = 1.0,
                     .resumeAfterSeconds = overlay.resumeAfterSeconds,
                     .waitOnStart = overlay.waitOnStart,
                     .hlsLiveStartIndex = overlay.liveStartIndex,
                     .hlsReadAheadSeconds = 1.0,
                     .cacheSeconds = overlay.cacheSeconds});
}

QString BufferProfile::toString() const {
    return QStringLiteral("BufferProfile(") + name + u')';
}

} // namespace lumivo
