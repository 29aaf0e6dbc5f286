#pragma once

// Frame pacing of a page benchmark over all its runs, judged as a whole: every interval
// between two swapped frames of every run counts, so one bad frame in one run fails the
// goal (p95 at most 17 ms, no frame over 50 ms) and is shown with where it happened.

#include "bench_measure.h"

#include <cstdio>
#include <vector>

namespace lumivo::bench {

class FramePacing {
public:
    static constexpr double kP95Goal = 17;
    static constexpr double kWorstGoal = 50;

    // The intervals (ms) of one run, in order.
    void addRun(const std::vector<double>& intervals) {
        double at = 0;
        for (size_t i = 0; i < intervals.size(); ++i) {
            at += intervals[i];
            if (intervals[i] > kWorstGoal)
                m_long.push_back({m_runs + 1, int(i + 1), at, intervals[i]});
        }
        m_all.insert(m_all.end(), intervals.begin(), intervals.end());
        ++m_runs;
    }

    [[nodiscard]] double p95() const { return percentile(m_all, 0.95); }
    [[nodiscard]] double worst() const { return percentile(m_all, 1.0); }
    [[nodiscard]] bool met() const { return !m_all.empty() && p95() <= kP95Goal && m_long.empty(); }

    // The verdict over all runs, and every frame over 50 ms with its run, its place in
    // the run and the time since the run's first frame.
    void print(const char* what) const {
        std::printf("%s, all %d runs together: %zu intervals; median %.2f ms, p95 %.2f ms, "
                    "worst %.2f ms, %zu over %.0f ms (goal: p95 <= %.0f ms, none over %.0f ms): "
                    "%s\n",
                    what, m_runs, m_all.size(), median(m_all), p95(), worst(), m_long.size(),
                    kWorstGoal, kP95Goal, kWorstGoal, met() ? "met" : "MISSED");
        for (const Long& l : m_long)
            std::printf("  run %d, frame %d, %.0f ms into the run: %.1f ms\n", l.run, l.frame,
                        l.atMs, l.ms);
    }

private:
    struct Long {
        int run;
        int frame;
        double atMs;
        double ms;
    };
    std::vector<double> m_all;
    std::vector<Long> m_long;
    int m_runs = 0;
};

} // namespace lumivo::bench
