#pragma once

#include <QCoroTask>
#include <QObject>

#include <deque>
#include <memory>

namespace lumivo {

// Lets one import write to the catalog at a time, first come first served. An import
// holds SQLite's write lock for its whole transaction; a second one started beside it
// would wait out the busy time-out and fail with "database is locked". The holder keeps
// its turn until the writes it makes itself after the outcome are done too.
//
// On the UI thread only. A turn that ends hands over to the next waiter through the event
// loop, never from inside the code that ends it.
class ImportQueue {
public:
    class Turn {
    public:
        Turn() = default;
        Turn(Turn&& other) noexcept;
        Turn& operator=(Turn&& other) noexcept;
        Turn(const Turn&) = delete;
        Turn& operator=(const Turn&) = delete;
        ~Turn();

        [[nodiscard]] bool isHeld() const { return m_state != nullptr; }
        // Ends the turn early; the next waiter goes on.
        void release();

    private:
        friend class ImportQueue;
        struct State;
        explicit Turn(std::shared_ptr<State> state)
            : m_state(std::move(state)) {}
        std::shared_ptr<State> m_state;
    };

    ImportQueue();
    ~ImportQueue();
    ImportQueue(const ImportQueue&) = delete;
    ImportQueue& operator=(const ImportQueue&) = delete;

    // Resolves with the caller's turn once every earlier caller has ended theirs.
    QCoro::Task<Turn> wait();

    [[nodiscard]] bool isBusy() const;
    [[nodiscard]] qsizetype waiting() const;

private:
    std::shared_ptr<Turn::State> m_state;
};

namespace detail {

// One caller waiting in an ImportQueue.
class ImportQueueWaiter : public QObject {
    Q_OBJECT
public:
    bool granted = false;
Q_SIGNALS:
    void turnGranted();
};

} // namespace detail

} // namespace lumivo
