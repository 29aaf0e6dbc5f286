#pragma once

// Frame pacing of a page benchmark over all its runs, judged as a whole: every interval
// between two swapped frames of every run counts, so one bad frame in one run fails the
// goal (p95 at most 17 ms, no frame over 50 ms) and is shown with where it happened and,
// when what the UI thread did within each interval is given, its cause: the thread's own
// work; the machine's (the interrupts its processor served, which the kernel counts in
// the thread's processor time, or the whole machine running slow, as a virtual machine
// does when its host is busy: the same work takes longer, processor time included); or a
// wait for a processor (other programs on a loaded machine, or the host's other guests).

#include "bench_measure.h"
#include "thread_sample.h"

#include <algorithm>
#include <cstdio>
#include <vector>

namespace lumivo::bench {

class FramePacing {
public:
    static constexpr double kP95Goal = 17;
    static constexpr double kWorstGoal = 50;

    // The intervals (ms) of one run, in order, and what the UI thread (the frames are
    // drawn on it) did within each, when measured.
    void addRun(const std::vector<double>& intervals, const std::vector<FrameWork>& work = {}) {
        double at = 0;
        for (size_t i = 0; i < intervals.size(); ++i) {
            at += intervals[i];
            if (i < work.size() && work[i].speed >= 0) {
                ++m_speedKnown;
                if (work[i].speed < kSlow)
                    ++m_slow;
                else
                    m_worstAtSpeed = std::max(m_worstAtSpeed, intervals[i]);
            }
            if (intervals[i] > kWorstGoal)
                m_long.push_back({m_runs + 1, int(i + 1), at, intervals[i],
                                  i < work.size() ? work[i] : FrameWork{}});
        }
        m_all.insert(m_all.end(), intervals.begin(), intervals.end());
        ++m_runs;
    }
    // The same, with the thread's processor time (ms) of each interval only.
    void addRun(const std::vector<double>& intervals, const std::vector<double>& busy) {
        std::vector<FrameWork> work(busy.size());
        for (size_t i = 0; i < busy.size(); ++i)
            work[i].cpuMs = busy[i];
        addRun(intervals, work);
    }

    [[nodiscard]] double p95() const { return percentile(m_all, 0.95); }
    [[nodiscard]] double worst() const { return percentile(m_all, 1.0); }
    [[nodiscard]] bool met() const { return !m_all.empty() && p95() <= kP95Goal && m_long.empty(); }

    // The verdict over all runs, and every frame over 50 ms with its run, its place in
    // the run, the time since the run's first frame and, when known, its cause. The
    // causes are counted: a gap whose thread worked less than 50 ms of it would have
    // made the goal had the thread had a processor throughout, and one it worked longer
    // only with its processor's interrupts, or on a machine running slow, would have made
    // it without them. How often the machine ran slow is told too, frames long or not.
    void print(const char* what) const {
        std::printf("%s, all %d runs together: %zu intervals; median %.2f ms, p95 %.2f ms, "
                    "worst %.2f ms, %zu over %.0f ms (goal: p95 <= %.0f ms, none over %.0f ms): "
                    "%s\n",
                    what, m_runs, m_all.size(), median(m_all), p95(), worst(), m_long.size(),
                    kWorstGoal, kP95Goal, kWorstGoal, met() ? "met" : "MISSED");
        int counts[kCauses] = {};
        for (const Long& l : m_long) {
            std::printf("  run %d, frame %d, %.0f ms into the run: %.1f ms", l.run, l.frame,
                        l.atMs, l.ms);
            const FrameWork& w = l.work;
            if (w.cpuMs >= 0) {
                std::printf(", the UI thread at work %.1f ms of it", w.cpuMs);
                if (w.interruptMs >= 0)
                    std::printf(" (its processor's interrupts %.0f ms, stolen by the host %.0f ms)",
                                w.interruptMs, w.stolenMs);
                if (w.pageFaults >= 0)
                    std::printf(", %ld page faults", w.pageFaults);
                if (w.speed >= 0)
                    std::printf(", the machine at %.0f%% of its speed", 100 * w.speed);
                const Cause cause = causeOf(w);
                ++counts[cause];
                std::printf(": %s", kCauseNames[cause]);
            }
            std::printf("\n");
        }
        int known = 0;
        for (const int n : counts)
            known += n;
        if (known > 0) {
            std::printf("  of the %d frames over %.0f ms:", known, kWorstGoal);
            for (int c = 0; c < kCauses; ++c)
                std::printf("%s %d %s", c ? "," : "", counts[c], kCauseNames[c]);
            std::printf("\n");
        }
        if (m_speedKnown > 0)
            std::printf("  the machine ran below half its usual speed in %d of the %d intervals; "
                        "the worst of the others %.2f ms\n",
                        m_slow, m_speedKnown, m_worstAtSpeed);
    }

private:
    static constexpr double kSlow = 0.5;
    enum Cause { OwnWork, SlowMachine, Interrupts, Waited, kCauses };
    static constexpr const char* kCauseNames[kCauses] = {
        "its own work", "the machine ran slow", "the machine's interrupts",
        "it waited for a processor"};

    // The thread's work is its processor time less its processor's interrupts; at the
    // machine's usual speed it would have taken that times the speed measured (a slower
    // machine takes longer for the same work). A frame is the thread's own when that work
    // alone is over the goal.
    static Cause causeOf(const FrameWork& w) {
        const double own = w.cpuMs - std::max(0.0, w.interruptMs);
        const double atUsualSpeed = w.speed >= 0 ? own * std::min(1.0, w.speed) : own;
        if (atUsualSpeed > kWorstGoal)
            return OwnWork;
        if (own > kWorstGoal)
            return SlowMachine;
        if (w.cpuMs > kWorstGoal)
            return Interrupts;
        return Waited;
    }

    struct Long {
        int run;
        int frame;
        double atMs;
        double ms;
        FrameWork work; // what the UI thread did within it
    };
    std::vector<double> m_all;
    std::vector<Long> m_long;
    int m_runs = 0;
    int m_speedKnown = 0; // intervals whose machine speed is known
    int m_slow = 0;       // those of them below kSlow
    double m_worstAtSpeed = 0; // the longest of the others
};

} // namespace lumivo::bench
