/*
 * Suspends a coroutine until a delay has passed or the wait is cancelled. Each wait gets its own
 * gate, which the timer, an injected wait function or cancel() opens; opening it a second time
 * does nothing. The waiter resumes inside open(), so the timer callback and cancel() let go of
 * m_gate first, and a waiter that starts another wait keeps its new gate.
 */
#include "playback/retry_wait.h"

#include "core/app_logger.h"

#include <coroutine>
#include <exception>
#include <utility>

namespace lumivo {

namespace {

void warnThrown(const LogError& error) {
    AppLogger::warn(QStringLiteral("La espera antes de reintentar falló"), error,
                    QStringLiteral("Playback"));
}

} // namespace

// Opened once, by the end of the wait or by a cancel; whoever waits on it resumes then.
class RetryWait::Gate {
public:
    void open() {
        if (m_open)
            return;
        // Set even when nobody waits yet: an injected wait that ends at once opens the gate before
        // the co_await, which then does not suspend.
        m_open = true;
        if (std::coroutine_handle<> waiter = std::exchange(m_waiter, {}))
            waiter.resume();
    }

    struct Awaiter {
        std::shared_ptr<Gate> gate;
        [[nodiscard]] bool await_ready() const noexcept { return gate->m_open; }
        void await_suspend(std::coroutine_handle<> waiter) noexcept { gate->m_waiter = waiter; }
        void await_resume() const noexcept {}
    };

private:
    bool m_open = false;
    std::coroutine_handle<> m_waiter;
};

RetryWait::RetryWait(TimerSource& timers, SessionWaitFunction wait)
    : m_timer(timers.create())
    , m_wait(std::move(wait)) {
    m_timer->setSingleShot(true);
    m_timer->setCallback([this] {
        if (std::shared_ptr<Gate> gate = std::exchange(m_gate, nullptr))
            gate->open();
    });
}

RetryWait::~RetryWait() {
    // Resumes a waiter that would otherwise stay suspended for good.
    cancel();
}

QCoro::Task<> RetryWait::wait(std::chrono::milliseconds delay) {
    cancel();
    auto gate = std::make_shared<Gate>();
    m_gate = gate;
    if (m_wait)
        (void)runInjected(m_wait, delay, gate);
    else
        m_timer->start(delay);
    Gate::Awaiter awaiter{gate};
    co_await awaiter;
}

void RetryWait::cancel() {
    m_timer->stop();
    if (std::shared_ptr<Gate> gate = std::exchange(m_gate, nullptr))
        gate->open();
}

// Static and with its own copy of the function, so it can run on after the RetryWait is gone. A
// throwing function is logged and counts as the end of the wait.
QCoro::Task<> RetryWait::runInjected(SessionWaitFunction wait, std::chrono::milliseconds delay,
                                     std::weak_ptr<Gate> gate) {
    try {
        co_await wait(delay);
    } catch (const std::exception& e) {
        warnThrown(e);
    } catch (...) {
        warnThrown({});
    }
    // A wait that was cancelled meanwhile has nobody left to tell.
    if (std::shared_ptr<Gate> open = gate.lock())
        open->open();
}

} // namespace lumivo
