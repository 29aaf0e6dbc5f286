/*
 * Turns a failure count and an error into a doubling, jittered wait, or into none when the error
 * or the count rules a retry out.
 */
#include "playback/retry_policy.h"

#include <cmath>

namespace lumivo {

RetryPolicy::RetryPolicy(RandomSource& random)
    : m_random(&random) {}

std::optional<std::chrono::milliseconds> RetryPolicy::delayFor(int attempt,
                                                               const PlaybackError& error) const {
    if (!error.isRetryable() || attempt < 1 || attempt > kMaxAttempts)
        return std::nullopt;
    qint64 base = kBaseDelay.count() << (attempt - 1);
    if (error.kind == PlaybackErrorKind::rateLimited)
        base *= 4;
    // The cap comes before the jitter: a rate limit at attempt 4 gives 8000 * 4 = 32000 ms, capped
    // to 16000, which the jitter can still stretch towards 19200.
    const qint64 capped = std::min(base, qint64(kMaxDelay.count()));
    const double factor = 1.0 - kJitter + 2.0 * kJitter * m_random->nextDouble();
    return std::chrono::milliseconds(std::llround(double(capped) * factor));
}

} // namespace lumivo
