#pragma once

#include "manual_clock.h"

#include <QCoroTask>
#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <chrono>
#include <functional>

namespace lumivo::test {

// Runs a coroutine test body inside the event loop and waits for it, at most `limit`.
// Returns false (and records a failure) when it did not finish in time or threw.
inline bool runAsync(std::function<QCoro::Task<>()> body,
                     std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    QEventLoop loop;
    bool finished = false;
    bool threw = false;
    QString what;
    auto wrapper = [&]() -> QCoro::Task<> {
        try {
            co_await body();
        } catch (const std::exception& e) {
            threw = true;
            what = QString::fromUtf8(e.what());
        } catch (...) {
            threw = true;
        }
        finished = true;
        loop.quit();
    };
    QTimer guard;
    guard.setSingleShot(true);
    QObject::connect(&guard, &QTimer::timeout, &loop, &QEventLoop::quit);
    guard.start(limit);
    auto task = wrapper();
    if (!finished)
        loop.exec();
    if (!finished) {
        QTest::qFail("coroutine did not finish in time", __FILE__, __LINE__);
        return false;
    }
    if (threw) {
        QTest::qFail(qPrintable(QStringLiteral("coroutine threw: ") + what), __FILE__, __LINE__);
        return false;
    }
    return !QTest::currentTestFailed();
}

// Awaits a task from plain test code.
template <typename T>
T await(QCoro::Task<T>&& task, std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::optional<T> result;
    std::exception_ptr error;
    runAsync(
        [&]() -> QCoro::Task<> {
            try {
                result = co_await std::move(task);
            } catch (...) {
                error = std::current_exception();
            }
        },
        limit);
    if (error)
        std::rethrow_exception(error);
    if (!result)
        throw std::runtime_error("task did not finish");
    return std::move(*result);
}

inline void await(QCoro::Task<>&& task,
                  std::chrono::milliseconds limit = std::chrono::seconds(20)) {
    std::exception_ptr error;
    bool done = false;
    runAsync(
        [&]() -> QCoro::Task<> {
            try {
                co_await std::move(task);
                done = true;
            } catch (...) {
                error = std::current_exception();
            }
        },
        limit);
    if (error)
        std::rethrow_exception(error);
    if (!done)
        throw std::runtime_error("task did not finish");
}

// Moves the test's clock a second at a time, letting real events run for a few
// milliseconds between steps, while `running` holds, for at most `limitMs` of that
// clock; a step is taken only once `ready` holds (a connection is open, say). Real
// servers keep sending meanwhile, so a limit of whole minutes passes in under a second.
// Returns how far the clock moved.
inline qint64 tickWhile(ManualClock& clock, ManualTimerSource& timers,
                        const std::function<bool()>& running, qint64 limitMs,
                        const std::function<bool()>& ready = {}) {
    const qint64 start = clock.nowMs();
    while (running() && clock.nowMs() - start < limitMs) {
        QTest::qWait(10);
        if (!ready || ready())
            timers.advance(1000);
    }
    return clock.nowMs() - start;
}

} // namespace lumivo::test

// Checks inside a coroutine test body: on failure they end the coroutine.
#define CO_VERIFY(statement)                                                                       \
    do {                                                                                           \
        if (!QTest::qVerify(static_cast<bool>(statement), #statement, "", __FILE__, __LINE__))     \
            co_return;                                                                             \
    } while (false)

#define CO_COMPARE(actual, expected)                                                               \
    do {                                                                                           \
        if (!QTest::qCompare(actual, expected, #actual, #expected, __FILE__, __LINE__))            \
            co_return;                                                                             \
    } while (false)
