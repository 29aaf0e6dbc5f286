#pragma once

#include <QMetaObject>
#include <QObject>
#include <QThreadPool>

#include <QCoroSignal>
#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <type_traits>

namespace lumivo {

namespace detail {

// Lives on the awaiting thread; the worker rings it once the work has ended.
class BackgroundCompletion : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void done();
};

template <typename T> struct BackgroundOutcome {
    std::optional<T> value;
    std::exception_ptr failure;
};
template <> struct BackgroundOutcome<void> { std::exception_ptr failure; };

} // namespace detail

// Runs `work` on another thread through `dispatch` (which must run the closure it is
// given exactly once) and completes on the caller's thread with the work's result; a
// failure the work throws is thrown again to the awaiting caller.
template <typename T>
QCoro::Task<T> runElsewhere(std::function<void(std::function<void()>)> dispatch,
                            std::function<T()> work) {
    auto outcome = std::make_shared<detail::BackgroundOutcome<T>>();
    auto* completion = new detail::BackgroundCompletion();
    std::function<void()> job = [outcome, completion, work = std::move(work)] {
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                outcome->value.emplace(work());
        } catch (...) {
            outcome->failure = std::current_exception();
        }
        QMetaObject::invokeMethod(completion, &detail::BackgroundCompletion::done,
                                  Qt::QueuedConnection);
    };
    dispatch(std::move(job));
    co_await qCoro(completion, &detail::BackgroundCompletion::done);
    completion->deleteLater();
    if (outcome->failure)
        std::rethrow_exception(outcome->failure);
    if constexpr (!std::is_void_v<T>) {
        T result = std::move(*outcome->value);
        co_return result;
    }
}

// For short blocking calls (a preferences write, a file's size) that the UI thread must
// not wait on: runs `work` on the application's thread pool. The work must not touch
// objects of the caller's thread.
template <typename T> QCoro::Task<T> inBackground(std::function<T()> work) {
    std::function<void(std::function<void()>)> dispatch = [](std::function<void()> job) {
        QThreadPool::globalInstance()->start(std::move(job));
    };
    if constexpr (std::is_void_v<T>) {
        co_await runElsewhere<void>(std::move(dispatch), std::move(work));
    } else {
        T result = co_await runElsewhere<T>(std::move(dispatch), std::move(work));
        co_return result;
    }
}

} // namespace lumivo
