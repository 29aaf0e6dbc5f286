/*
 * Implements the clock, timer and randomness interfaces over Qt and libsodium. Each system()
 * returns a function-local static, built on first use and shared by its callers, who own nothing.
 * Timers differ: create() gives the caller a fresh one to own.
 */
#include "core/clock.h"

#include <QDateTime>
#include <QRandomGenerator>
#include <QTimer>

#include <sodium.h>

namespace lumivo {

namespace {

class SystemClock final : public Clock {
public:
    qint64 nowMs() const override { return QDateTime::currentMSecsSinceEpoch(); }
};

class QtTimer final : public Timer {
public:
    QtTimer() {
        // Connected once, the handler reads m_callback at each timeout, so setCallback() can
        // replace it without reconnecting.
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            if (m_callback)
                m_callback();
        });
    }
    void start(std::chrono::milliseconds interval) override { m_timer.start(interval); }
    void stop() override { m_timer.stop(); }
    bool isActive() const override { return m_timer.isActive(); }
    void setSingleShot(bool singleShot) override { m_timer.setSingleShot(singleShot); }
    void setCallback(std::function<void()> callback) override { m_callback = std::move(callback); }

private:
    QTimer m_timer;
    std::function<void()> m_callback;
};

class QtTimerSource final : public TimerSource {
public:
    std::unique_ptr<Timer> create() override { return std::make_unique<QtTimer>(); }
};

class SystemRandom final : public RandomSource {
public:
    double nextDouble() override { return QRandomGenerator::system()->generateDouble(); }
    void fill(void* bytes, size_t count) override {
        // sodium_init() returns 1 when the library is already initialised, so repeating it on each
        // call is harmless and only a negative result is fatal.
        if (sodium_init() < 0)
            qFatal("libsodium could not start");
        randombytes_buf(bytes, count);
    }
};

} // namespace

Clock& Clock::system() {
    static SystemClock clock;
    return clock;
}

TimerSource& TimerSource::system() {
    static QtTimerSource source;
    return source;
}

RandomSource& RandomSource::system() {
    static SystemRandom random;
    return random;
}

} // namespace lumivo
