#pragma once

#include <QFuture>
#include <QPromise>
#include <QThreadPool>

#include <QCoroFuture>
#include <QCoroTask>

#include <exception>
#include <functional>
#include <memory>
#include <type_traits>

namespace lumivo {

// Runs `work` on the application's thread pool and completes on the caller's thread
// with its result; a failure it throws reaches the awaiting caller. For short blocking
// calls (a preferences write, a file's size) that the UI thread must not wait on. The
// work must not touch objects of the caller's thread.
template <typename T> QCoro::Task<T> inBackground(std::function<T()> work) {
    auto promise = std::make_shared<QPromise<T>>();
    QFuture<T> future = promise->future();
    promise->start();
    QThreadPool::globalInstance()->start([promise, work = std::move(work)] {
        try {
            if constexpr (std::is_void_v<T>)
                work();
            else
                promise->addResult(work());
        } catch (...) {
            promise->setException(std::current_exception());
        }
        promise->finish();
    });
    if constexpr (std::is_void_v<T>) {
        co_await future;
        future.waitForFinished(); // rethrows the work's failure
    } else {
        T result = co_await future;
        co_return result;
    }
}

} // namespace lumivo
