#pragma once

// How long the UI thread went without running its event loop: a 1 ms timer notes when it
// last ran, and the longest gap between two of its ticks is the longest stall.

#include "bench_measure.h"

#include <QObject>
#include <QTimer>

#include <algorithm>

namespace lumivo::bench {

// Records when the UI thread last ran and the longest gap between two runs.
class StallWatch {
public:
    StallWatch() {
        m_timer.setTimerType(Qt::PreciseTimer);
        m_timer.setInterval(1);
        QObject::connect(&m_timer, &QTimer::timeout, [this] {
            const qint64 now = steadyNs();
            if (m_last > 0 && now - m_last > m_longest) {
                m_longest = now - m_last;
                m_longestEnd = now;
            }
            m_last = now;
        });
    }
    void start() {
        m_startNs = steadyNs();
        m_last = 0;
        m_longest = 0;
        m_longestEnd = 0;
        m_timer.start();
    }
    void stop() { m_timer.stop(); }
    [[nodiscard]] double longestMs() const { return double(m_longest) / 1e6; }
    // When the longest stall began, in ms since start().
    [[nodiscard]] double longestStartMs() const {
        return double(m_longestEnd - m_longest - m_startNs) / 1e6;
    }
    // When the longest stall began and ended on the steady clock, in ns (steadyNs).
    [[nodiscard]] qint64 longestFromNs() const { return m_longestEnd - m_longest; }
    [[nodiscard]] qint64 longestToNs() const { return m_longestEnd; }

private:
    QTimer m_timer;
    qint64 m_startNs = 0;
    qint64 m_last = 0;
    qint64 m_longest = 0;
    qint64 m_longestEnd = 0;
};

} // namespace lumivo::bench
