#pragma once

#include "core/clock.h"

#include <QCoroTask>

#include <chrono>
#include <functional>
#include <memory>

namespace lumivo {

// The wait before an automatic reopen.
using SessionWaitFunction = std::function<QCoro::Task<>(std::chrono::milliseconds)>;

// The one wait of a playback session before it reopens a failed source. The owner cuts it
// short when it moves on (a new open, a retry, the background, dispose), so a superseded
// wait ends at once and its waiter finds out, instead of lingering until its time.
class RetryWait {
public:
    // Without `wait`, a timer of `timers` measures the delay.
    explicit RetryWait(TimerSource& timers, SessionWaitFunction wait = {});
    ~RetryWait();

    RetryWait(const RetryWait&) = delete;
    RetryWait& operator=(const RetryWait&) = delete;

    // Completes when `delay` has passed or cancel() is called, whichever comes first; a
    // new wait cancels the one before. The waiter resumes inside cancel(), so the owner
    // changes its own state first. Nothing here is touched once a waiter has resumed.
    QCoro::Task<> wait(std::chrono::milliseconds delay);
    void cancel();
    [[nodiscard]] bool isWaiting() const { return m_gate != nullptr; }

private:
    class Gate;
    static QCoro::Task<> runInjected(SessionWaitFunction wait, std::chrono::milliseconds delay,
                                     std::weak_ptr<Gate> gate);

    std::unique_ptr<Timer> m_timer;
    SessionWaitFunction m_wait;
    std::shared_ptr<Gate> m_gate;
};

} // namespace lumivo
