#pragma once

#include <coroutine>
#include <exception>
#include <memory>
#include <vector>

namespace lumivo {

// A signal that completes (or fails) once, awaited by any number of coroutines.
// Waiters resume inside complete()/fail(), one after the other in the order in which
// they began to wait, before the call returns; one that awaits after completion goes on
// at once. Copies share one state, so a waiter can hold its own copy while the owner
// drops its. Single-threaded: use it on one event loop.
//
//   OneShot turn;
//   ... co_await turn.wait();       // elsewhere: turn.complete();
class OneShot {
public:
    OneShot()
        : m_state(std::make_shared<State>()) {}

    [[nodiscard]] bool isDone() const { return m_state->done; }
    [[nodiscard]] bool hasFailed() const { return m_state->done && m_state->error; }

    // Both do nothing once the signal is done.
    void complete() { settle(nullptr); }
    void fail(std::exception_ptr error) {
        settle(error ? error : std::make_exception_ptr(Unset()));
    }

    // Awaitable; rethrows the failure.
    [[nodiscard]] auto wait() const { return Awaiter{m_state}; }

private:
    struct Unset : std::exception {
        const char* what() const noexcept override { return "one-shot failed"; }
    };
    struct State {
        bool done = false;
        std::exception_ptr error;
        std::vector<std::coroutine_handle<>> waiters;
    };
    struct Awaiter {
        std::shared_ptr<State> state;
        bool await_ready() const noexcept { return state->done; }
        void await_suspend(std::coroutine_handle<> h) { state->waiters.push_back(h); }
        void await_resume() const {
            if (state->error)
                std::rethrow_exception(state->error);
        }
    };

    void settle(std::exception_ptr error) {
        const std::shared_ptr<State> state = m_state; // a waiter may drop the owner
        if (state->done)
            return;
        state->done = true;
        state->error = std::move(error);
        const std::vector<std::coroutine_handle<>> waiters = std::move(state->waiters);
        state->waiters.clear();
        for (const std::coroutine_handle<> h : waiters)
            h.resume();
    }

    std::shared_ptr<State> m_state;
};

} // namespace lumivo
