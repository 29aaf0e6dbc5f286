#pragma once

// A key held down on a window as a keyboard holds it, for the benchmarks that measure
// frames while the focus runs along a view.

#include "bench_measure.h"

#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QQuickWindow>
#include <QTimer>

#include <functional>
#include <vector>

namespace lumivo::bench {

struct HeldKey {
    // Between the frames swapped from the first repeat on, in ms: before it the view comes
    // to rest after the press and draws nothing, which is no frame late.
    std::vector<double> intervals;
    // The UI thread's processor time within each interval, in ms (the frames are drawn on
    // it), interrupts served on it included: an interval much longer than its processor
    // time waited for a processor.
    std::vector<double> frameCpu;
    bool reached = false;
    qint64 heldMs = 0;
};

inline void postKey(QWindow* window, QEvent::Type type, int key, bool repeat = false,
                    const QString& text = {}) {
    QGuiApplication::postEvent(window, new QKeyEvent(type, key, Qt::NoModifier, text, repeat));
}

// One press, then after half a second a repeat every 33 ms (a release and a press, both
// marked as repeats) until `done` holds or `limitMs` have passed; then the release.
inline HeldKey holdKey(QQuickWindow& window, int key, const std::function<bool()>& done,
                       int limitMs) {
    constexpr int kFirstRepeatMs = 500;
    constexpr int kRepeatMs = 33;
    HeldKey held;
    std::vector<qint64> frames;
    std::vector<qint64> frameCpu;
    QElapsedTimer clock;
    bool holding = false;
    const QMetaObject::Connection counting =
        QObject::connect(&window, &QQuickWindow::frameSwapped, &window, [&] {
            if (holding) {
                frames.push_back(clock.nsecsElapsed());
                frameCpu.push_back(threadCpuNs());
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
    for (size_t i = 1; i < frames.size(); ++i) {
        held.intervals.push_back(double(frames[i] - frames[i - 1]) / 1e6);
        held.frameCpu.push_back(double(frameCpu[i] - frameCpu[i - 1]) / 1e6);
    }
    return held;
}

} // namespace lumivo::bench
