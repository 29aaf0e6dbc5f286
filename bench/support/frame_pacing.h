#pragma once

// Frame pacing of a page benchmark over all its runs, judged as a whole: every interval
// between two swapped frames of every run counts, so one bad frame in one run fails the
// goal (p95 at most 17 ms, no frame over 50 ms) and is shown with where it happened and,
// when the UI thread's processor time of each interval is given, its cause: the thread's
// own work, or a wait for a processor (other programs on a loaded machine). That time
// also holds the interrupts the kernel served while the thread ran, which a virtual
// machine's host can make long: "its own work" may be partly the machine's.

#include "bench_measure.h"

#include <cstdio>
#include <vector>

namespace lumivo::bench {

class FramePacing {
public:
    static constexpr double kP95Goal = 17;
    static constexpr double kWorstGoal = 50;

    // The intervals (ms) of one run, in order, and the UI thread's processor time (ms)
    // within each, when measured (the frames drawn on that thread).
    void addRun(const std::vector<double>& intervals, const std::vector<double>& busy = {}) {
        double at = 0;
        for (size_t i = 0; i < intervals.size(); ++i) {
            at += intervals[i];
            if (intervals[i] > kWorstGoal)
                m_long.push_back(
                    {m_runs + 1, int(i + 1), at, intervals[i], i < busy.size() ? busy[i] : -1});
        }
        m_all.insert(m_all.end(), intervals.begin(), intervals.end());
        ++m_runs;
    }

    [[nodiscard]] double p95() const { return percentile(m_all, 0.95); }
    [[nodiscard]] double worst() const { return percentile(m_all, 1.0); }
    [[nodiscard]] bool met() const { return !m_all.empty() && p95() <= kP95Goal && m_long.empty(); }

    // The verdict over all runs, and every frame over 50 ms with its run, its place in
    // the run, the time since the run's first frame and, when known, its cause. The
    // causes are counted: a gap whose thread worked less than 50 ms of it would have
    // made the goal had the thread had a processor throughout.
    void print(const char* what) const {
        std::printf("%s, all %d runs together: %zu intervals; median %.2f ms, p95 %.2f ms, "
                    "worst %.2f ms, %zu over %.0f ms (goal: p95 <= %.0f ms, none over %.0f ms): "
                    "%s\n",
                    what, m_runs, m_all.size(), median(m_all), p95(), worst(), m_long.size(),
                    kWorstGoal, kP95Goal, kWorstGoal, met() ? "met" : "MISSED");
        int waited = 0;
        int worked = 0;
        for (const Long& l : m_long) {
            std::printf("  run %d, frame %d, %.0f ms into the run: %.1f ms", l.run, l.frame,
                        l.atMs, l.ms);
            if (l.busyMs >= 0) {
                const bool own = l.busyMs > kWorstGoal;
                (own ? worked : waited) += 1;
                std::printf(", the UI thread at work %.1f ms of it: %s", l.busyMs,
                            own ? "its own work" : "it waited for a processor");
            }
            std::printf("\n");
        }
        if (waited + worked > 0)
            std::printf("  of the %d frames over %.0f ms: %d the UI thread's own work, %d waits "
                        "for a processor\n",
                        waited + worked, kWorstGoal, worked, waited);
    }

private:
    struct Long {
        int run;
        int frame;
        double atMs;
        double ms;
        double busyMs; // the UI thread's processor time within it; -1: not measured
    };
    std::vector<double> m_all;
    std::vector<Long> m_long;
    int m_runs = 0;
};

} // namespace lumivo::bench
