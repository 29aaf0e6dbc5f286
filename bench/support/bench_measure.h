#pragma once

// Small measuring helpers shared by the benchmarks.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>

#include <algorithm>
#include <functional>
#include <vector>

namespace lumivo::bench {

inline double median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    if (v.empty())
        return 0;
    const size_t n = v.size();
    return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2;
}

// Runs the event loop until `done` holds; false after `limitMs`.
inline bool spinUntil(const std::function<bool()>& done, int limitMs) {
    QElapsedTimer watch;
    watch.start();
    while (!done()) {
        if (watch.elapsed() > limitMs)
            return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    }
    return true;
}

} // namespace lumivo::bench
