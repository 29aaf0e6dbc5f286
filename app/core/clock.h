#pragma once

#include <QtGlobal>

#include <chrono>
#include <functional>
#include <memory>

namespace lumivo {

// Time, timers and randomness are handed to services in their constructors, so tests
// can drive them without waiting for real periods. The system ones are the defaults.

class Clock {
public:
    virtual ~Clock() = default;
    // Milliseconds since the Unix epoch.
    [[nodiscard]] virtual qint64 nowMs() const = 0;
    // The real wall clock.
    static Clock& system();
};

// A one-shot or repeating timer that calls back on the thread that started it.
class Timer {
public:
    virtual ~Timer() = default;
    virtual void start(std::chrono::milliseconds interval) = 0;
    virtual void stop() = 0;
    [[nodiscard]] virtual bool isActive() const = 0;
    virtual void setSingleShot(bool singleShot) = 0;
    virtual void setCallback(std::function<void()> callback) = 0;
};

class TimerSource {
public:
    virtual ~TimerSource() = default;
    [[nodiscard]] virtual std::unique_ptr<Timer> create() = 0;
    // Timers on the event loop of the calling thread.
    static TimerSource& system();
};

class RandomSource {
public:
    virtual ~RandomSource() = default;
    // A uniformly distributed value in [0, 1).
    [[nodiscard]] virtual double nextDouble() = 0;
    // Bytes for identifiers and keys: the system's secure generator.
    virtual void fill(void* bytes, size_t count) = 0;
    static RandomSource& system();
};

} // namespace lumivo
