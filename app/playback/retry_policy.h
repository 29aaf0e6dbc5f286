#pragma once

#include "core/clock.h"
#include "playback/playback_types.h"

#include <chrono>
#include <optional>

namespace lumivo {

// Whether, and after what wait, the session reopens a source that failed. The waits
// double from one second up to sixteen and vary by up to a fifth either way, so that
// many players dropped by the same server do not all come back at the same instant.
class RetryPolicy {
public:
    explicit RetryPolicy(RandomSource& random = RandomSource::system());

    [[nodiscard]] int maxAttempts() const { return kMaxAttempts; }
    [[nodiscard]] std::chrono::milliseconds baseDelay() const { return kBaseDelay; }
    [[nodiscard]] std::chrono::milliseconds maxDelay() const { return kMaxDelay; }
    [[nodiscard]] double jitter() const { return kJitter; }

    // The wait before reopening after the attempt-th failure in a row (counted from 1),
    // or none when no retry is to be made. A rate limit waits four times as long.
    [[nodiscard]] std::optional<std::chrono::milliseconds>
    delayFor(int attempt, const PlaybackError& error) const;

private:
    static constexpr int kMaxAttempts = 5;
    static constexpr std::chrono::milliseconds kBaseDelay{1000};
    static constexpr std::chrono::milliseconds kMaxDelay{16000};
    static constexpr double kJitter = 0.2;

    RandomSource* m_random;
};

} // namespace lumivo
