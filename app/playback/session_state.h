#pragma once

#include "playback/buffer_profile.h"
#include "playback/playback_types.h"

#include <QString>

#include <chrono>
#include <optional>

namespace lumivo {

// What the screens show of a playback session.
enum class SessionPhase {
    idle,         // nothing opened yet
    opening,      // the engine is opening, or nothing has played since it opened
    buffering,    // playback had started and now waits for data or is not playing
    playing,      //
    paused,       // by the user, or a live source stopped while the app is away
    reconnecting, // waiting before an automatic reopen
    failed,       // no more retries; the error says why
    ended,        // an on-demand item reached its end
};

[[nodiscard]] QString sessionPhaseName(SessionPhase phase);
[[nodiscard]] QString textForm(SessionPhase phase); // "SessionPhase.playing"

struct SessionMetrics {
    // From the latest engine open to the first real playback; measured once per open.
    std::optional<std::chrono::milliseconds> startupTime;
    int stallCount = 0;                      // stalls since the open
    std::chrono::milliseconds stallTotal{0}; // length of the stalls that have ended
    int reconnects = 0;                      // automatic reopens after a wait

    bool operator==(const SessionMetrics&) const = default;
};

// A fresh value on every read of the session's state.
struct SessionState {
    SessionPhase phase = SessionPhase::idle;
    std::optional<PlaybackSource> source;
    EngineSnapshot snapshot; // the engine's latest
    std::optional<PlaybackError> error;
    int attempt = 0; // failures in a row for this source
    std::optional<std::chrono::milliseconds> retryIn;
    std::optional<BufferProfile> profile;
    SessionMetrics metrics;
};

} // namespace lumivo
