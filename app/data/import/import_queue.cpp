/*
 * Passes one held flag from caller to caller through a State that the queue, its coroutines and
 * the live Turn share. wait() takes the flag when it is free and joins the line otherwise.
 * release(), which the Turn destructor also runs, calls handOver, and that wakes the first waiter
 * by a queued call.
 */
#include "data/import/import_queue.h"

#include <QCoroSignal>

namespace lumivo {

using detail::ImportQueueWaiter;

struct ImportQueue::Turn::State {
    bool held = false;
    std::deque<std::shared_ptr<ImportQueueWaiter>> waiting;

    static void handOver(const std::shared_ptr<State>& state) {
        if (state->waiting.empty()) {
            state->held = false;
            return;
        }
        // held stays true on the way to the next waiter. With B and C waiting when A ends, B is
        // popped, and a D that calls wait() before B wakes goes behind C.
        std::shared_ptr<ImportQueueWaiter> next = state->waiting.front();
        state->waiting.pop_front();
        ImportQueueWaiter* target = next.get();
        QMetaObject::invokeMethod(
            target,
            [state, next = std::move(next)] {
                // Only this call still knows the waiter: whoever waited has gone, so the
                // turn passes on at once.
                if (next.use_count() == 1) {
                    handOver(state);
                    return;
                }
                next->granted = true;
                Q_EMIT next->turnGranted();
            },
            Qt::QueuedConnection);
    }
};

ImportQueue::Turn::Turn(Turn&& other) noexcept
    : m_state(std::move(other.m_state)) {}

ImportQueue::Turn& ImportQueue::Turn::operator=(Turn&& other) noexcept {
    if (this != &other) {
        // The turn held so far is ended first: overwriting its state would leave held set with
        // nobody to pass it on.
        release();
        m_state = std::move(other.m_state);
    }
    return *this;
}

ImportQueue::Turn::~Turn() {
    release();
}

void ImportQueue::Turn::release() {
    if (!m_state)
        return;
    std::shared_ptr<State> state = std::move(m_state);
    m_state.reset();
    State::handOver(state);
}

ImportQueue::ImportQueue()
    : m_state(std::make_shared<Turn::State>()) {}

ImportQueue::~ImportQueue() = default;

QCoro::Task<ImportQueue::Turn> ImportQueue::wait() {
    // The coroutine's own copy lets a waiter outlive the queue object.
    std::shared_ptr<Turn::State> state = m_state;
    if (!state->held) {
        state->held = true;
        co_return Turn(state);
    }
    auto waiter = std::make_shared<ImportQueueWaiter>();
    state->waiting.push_back(waiter);
    if (!waiter->granted)
        co_await qCoro(waiter.get(), &ImportQueueWaiter::turnGranted);
    co_return Turn(state);
}

bool ImportQueue::isBusy() const {
    return m_state->held;
}

qsizetype ImportQueue::waiting() const {
    return qsizetype(m_state->waiting.size());
}

} // namespace lumivo
