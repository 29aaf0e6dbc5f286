#pragma once

// A key held down on a window as a keyboard holds it, for the benchmarks that measure
// frames while the focus runs along a view.

#include "bench_measure.h"
#include "machine_speed.h"
#include "thread_sample.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QTimer>

#include <functional>
#include <optional>
#include <vector>

namespace lumivo::bench {

struct HeldKey {
    // Between the frames swapped from the first repeat on, in ms: before it the view comes
    // to rest after the press and draws nothing, which is no frame late.
    std::vector<double> intervals;
    // What the UI thread (the frames are drawn on it) and its processor did within each
    // interval: an interval much longer than the thread's processor time waited for a
    // processor; a long one the processor spent serving interrupts, or one in which the
    // whole machine ran slow, was the machine's.
    std::vector<FrameWork> work;
    bool reached = false;
    qint64 heldMs = 0;
    // The speed probe's usual pieces per millisecond so far (MachineSpeed): the same
    // machine at another moment may be faster or slower.
    double probeRate = 0;
};

inline void postKey(QWindow* window, QEvent::Type type, int key, bool repeat = false,
                    const QString& text = {}) {
    QGuiApplication::postEvent(window, new QKeyEvent(type, key, Qt::NoModifier, text, repeat));
}

// One press, then after half a second a repeat every 33 ms (a release and a press, both
// marked as repeats) until `done` holds or `limitMs` have passed; then the release. A
// probe on another processor tells how fast the machine ran within each frame: `probe`
// where the benchmark has one running, else one of the hold's own.
inline HeldKey holdKey(QQuickWindow& window, int key, const std::function<bool()>& done,
                       int limitMs, const MachineSpeed* probe = nullptr) {
    constexpr int kFirstRepeatMs = 500;
    constexpr int kRepeatMs = 33;
    HeldKey held;
    std::vector<qint64> frames;
    std::vector<ThreadSample> samples;
    std::optional<MachineSpeed> ownProbe;
    if (!probe)
        probe = &ownProbe.emplace();
    QElapsedTimer clock;
    bool holding = false;
    const QMetaObject::Connection counting =
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
            if (holding) {
                frames.push_back(steadyNs());
                samples.push_back(ThreadSample::take());
            }
        });
    QTimer repeat;
    repeat.setInterval(kRepeatMs);
    QObject::connect(&repeat, &QTimer::timeout, &window, [&] {
        postKey(&window, QEvent::KeyRelease, key, true);
        postKey(&window, QEvent::KeyPress, key, true);
    });
    clock.start();
    postKey(&window, QEvent::KeyPress, key, false);
    QTimer::singleShot(kFirstRepeatMs, &repeat, [&] {
        holding = true;
        repeat.start();
    });
    held.reached = spinUntil(done, limitMs);
    repeat.stop();
    postKey(&window, QEvent::KeyRelease, key, false);
    holding = false;
    held.heldMs = clock.elapsed();
    QObject::disconnect(counting);
    const double usual = probe->usualRate();
    held.probeRate = usual;
    for (size_t i = 1; i < frames.size(); ++i) {
        held.intervals.push_back(double(frames[i] - frames[i - 1]) / 1e6);
        FrameWork work = samples[i].since(samples[i - 1]);
        work.speed = probe->speedBetween(frames[i - 1], frames[i], usual);
        held.work.push_back(work);
    }
    return held;
}

} // namespace lumivo::bench
