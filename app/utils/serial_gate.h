#pragma once

#include <QCoreApplication>
#include <QMetaObject>

#include <coroutine>
#include <deque>

namespace lumivo {

// Lets one coroutine at a time through, in the order they arrived. Holders keep a
// `Turn`; the next waiter is resumed from the event loop when that turn ends, so a
// finishing operation never runs the next one inside its own stack.
class SerialGate {
public:
    class Turn {
    public:
        Turn() = default;
        explicit Turn(SerialGate* gate)
            : m_gate(gate) {}
        Turn(Turn&& other) noexcept
            : m_gate(std::exchange(other.m_gate, nullptr)) {}
        Turn& operator=(Turn&& other) noexcept {
            if (this != &other) {
                release();
                m_gate = std::exchange(other.m_gate, nullptr);
            }
            return *this;
        }
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn() { release(); }

        void release() {
            if (auto* gate = std::exchange(m_gate, nullptr))
                gate->passOn();
        }

    private:
        SerialGate* m_gate = nullptr;
    };

    class Awaiter {
    public:
        explicit Awaiter(SerialGate& gate)
            : m_gate(gate) {}
        bool await_ready() noexcept {
            if (m_gate.m_busy)
                return false;
            m_gate.m_busy = true;
            return true;
        }
        void await_suspend(std::coroutine_handle<> waiter) { m_gate.m_waiting.push_back(waiter); }
        Turn await_resume() noexcept { return Turn(&m_gate); }

    private:
        SerialGate& m_gate;
    };

    SerialGate() = default;
    SerialGate(const SerialGate&) = delete;
    SerialGate& operator=(const SerialGate&) = delete;

    // co_await gate.enter() gives the caller its turn.
    [[nodiscard]] Awaiter enter() { return Awaiter(*this); }
    [[nodiscard]] bool busy() const { return m_busy; }

private:
    void passOn() {
        if (m_waiting.empty()) {
            m_busy = false;
            return;
        }
        // The gate stays busy: the turn goes straight to the next waiter.
        const std::coroutine_handle<> next = m_waiting.front();
        m_waiting.pop_front();
        if (auto* app = QCoreApplication::instance())
            QMetaObject::invokeMethod(
                app, [next] { next.resume(); }, Qt::QueuedConnection);
        else
            next.resume();
    }

    bool m_busy = false;
    std::deque<std::coroutine_handle<>> m_waiting;
};

} // namespace lumivo
