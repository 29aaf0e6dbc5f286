#pragma once

// Small measuring helpers shared by the benchmarks.

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFile>

#include <algorithm>
#include <chrono>
#include <ctime>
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

// The value at fraction `p` (0 to 1) of the sorted samples, the nearest rank.
inline double percentile(std::vector<double> v, double p) {
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5));
    return v[at];
}

// The machine's load averages as /proc/loadavg gives them, for the report.
inline QByteArray loadAverage() {
    QFile file(QStringLiteral("/proc/loadavg"));
    return file.open(QIODevice::ReadOnly) ? file.readAll().trimmed() : QByteArray("?");
}

// The steady clock, in ns: the one time base of frames, stalls and the machine's speed.
inline qint64 steadyNs() {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// Processor time of the calling thread so far, in ns.
inline qint64 threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return qint64(t.tv_sec) * 1'000'000'000 + t.tv_nsec;
}

// Deletes what was dropped with deleteLater() from outside any event handler: a benchmark
// drives its pages from main(), where Qt never delivers those deletions (spinUntil only
// processes events), so a popped page or the delegates a model reset released would stay
// alive, and be marked at every collection of the script heap, when in the program its
// event loop has deleted them. Call it where the program's next pass would delete them.
inline void deleteDropped() {
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

// Runs the event loop until `done` holds; false after `limitMs`. It polls without sleeping:
// on a virtual machine a thread that sleeps between events wakes late for each frame (its
// idle virtual processor halts), which made frames up to 2 ms longer than polling here, a
// delay a desktop's processor does not have. The price: the thread's processor time is
// nearly all of the time it runs, work or not.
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
