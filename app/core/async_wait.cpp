/*
 * Suspends a coroutine until a single-shot timer's callback emits a local object's signal.
 */
#include "core/async_wait.h"

#include <QCoroSignal>
#include <QObject>

namespace lumivo {

namespace {
class Alarm : public QObject {
    Q_OBJECT
Q_SIGNALS:
    void rang();
};
} // namespace

QCoro::Task<> waitFor(TimerSource& timers, std::chrono::milliseconds delay) {
    Alarm alarm;
    bool rang = false;
    std::unique_ptr<Timer> timer = timers.create();
    timer->setSingleShot(true);
    timer->setCallback([&] {
        rang = true;
        Q_EMIT alarm.rang();
    });
    timer->start(delay);
    // If start() already called back, the signal is past and awaiting it would never end.
    if (!rang)
        co_await qCoro(&alarm, &Alarm::rang);
}

} // namespace lumivo

#include "async_wait.moc"
