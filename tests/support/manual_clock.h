#pragma once

#include "core/clock.h"

#include <deque>
#include <vector>

namespace lumivo::test {

// A clock that only moves when the test says so.
class ManualClock : public Clock {
public:
    explicit ManualClock(qint64 startMs = 1'700'000'000'000)
        : m_now(startMs) {}
    qint64 nowMs() const override { return m_now; }
    void set(qint64 ms) { m_now = ms; }
    void advance(qint64 ms) { m_now += ms; }

private:
    qint64 m_now;
};

// Timers that fire when the test advances time, in deadline order, on the test's thread.
class ManualTimerSource : public TimerSource {
public:
    explicit ManualTimerSource(ManualClock& clock)
        : m_clock(clock) {}
    std::unique_ptr<Timer> create() override;

    // Moves the clock forward by `ms`, firing every timer whose deadline is passed.
    void advance(qint64 ms);
    [[nodiscard]] int activeCount() const;

    struct Entry;

private:
    friend class ManualTimer;
    ManualClock& m_clock;
    std::vector<Entry*> m_timers;
};

// A random source with fixed answers, for jitter and identifiers.
class FixedRandom : public RandomSource {
public:
    explicit FixedRandom(double value = 0.5)
        : m_value(value) {}
    double nextDouble() override { return m_value; }
    void fill(void* bytes, size_t count) override;
    void setValue(double value) { m_value = value; }

private:
    double m_value;
    unsigned char m_counter = 0;
};

} // namespace lumivo::test
