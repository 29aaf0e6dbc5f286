#pragma once

// What the UI thread and the processor under it have done so far, sampled at each frame,
// so that a long frame can be told apart: the thread's own work, the interrupts the
// processor served meanwhile (the kernel counts them in the thread's processor time when
// they come while it runs), the time the virtual machine's host gave that processor to
// others (stolen: not in the thread's time, a wait like any other), and the thread's page
// faults (each one the kernel's work on the thread's behalf).
//
// The processor's counters belong to the frame only when the thread was on the same
// processor at both ends of it; the thread is not pinned to one, since every thread it
// starts would be pinned with it. They come from /proc/stat, in the kernel's clock ticks
// (10 ms): good for frames of 50 ms, not for short ones. Unknown counters read -1.

#include "bench_measure.h"

#include <QtGlobal>

#include <cstdio>
#include <cstring>

#ifdef __linux__
#include <fcntl.h>
#include <sched.h>
#include <sys/resource.h>
#include <unistd.h>
#endif

namespace lumivo::bench {

// The cost of one frame, in ms; -1 where unknown. The thread's processor time is its
// work only where it sleeps while no event is due; the benchmarks' own loop (spinUntil)
// polls instead, so that there it is the frame's time less the waits for a processor, an
// upper bound of the work.
struct FrameWork {
    double cpuMs = -1;       // the thread's processor time, interrupts served on it included
    double interruptMs = -1; // its processor's time in interrupts and soft interrupts
    double stolenMs = -1;    // its processor's time given by the host to others
    long pageFaults = -1;    // the thread's page faults (mostly pages it first touched)
    double speed = -1;       // the machine's speed within it (1: its usual; MachineSpeed)
};

// The thread's and its processor's counters at one moment.
class ThreadSample {
public:
    // Samples the calling thread and the processor it is on.
    static ThreadSample take() {
        ThreadSample s;
        s.m_cpuNs = threadCpuNs();
#ifdef __linux__
        rusage usage{};
        if (getrusage(RUSAGE_THREAD, &usage) == 0)
            s.m_faults = usage.ru_minflt + usage.ru_majflt;
        s.m_cpu = sched_getcpu();
        if (s.m_cpu >= 0)
            s.readStat(s.m_cpu);
#endif
        return s;
    }

    // From `before` to this sample.
    [[nodiscard]] FrameWork since(const ThreadSample& before) const {
        FrameWork w;
        w.cpuMs = double(m_cpuNs - before.m_cpuNs) / 1e6;
        if (m_cpu == before.m_cpu && m_interruptNs >= 0 && before.m_interruptNs >= 0) {
            w.interruptMs = double(m_interruptNs - before.m_interruptNs) / 1e6;
            w.stolenMs = double(m_stolenNs - before.m_stolenNs) / 1e6;
        }
        if (m_faults >= 0 && before.m_faults >= 0)
            w.pageFaults = m_faults - before.m_faults;
        return w;
    }

private:
#ifdef __linux__
    // The line "cpuN user nice system idle iowait irq softirq steal ...", in ticks.
    void readStat(int cpu) {
        static const int fd = ::open("/proc/stat", O_RDONLY | O_CLOEXEC);
        static const double nsPerTick = 1e9 / double(sysconf(_SC_CLK_TCK));
        if (fd < 0)
            return;
        char text[16384];
        const ssize_t n = ::pread(fd, text, sizeof(text) - 1, 0);
        if (n <= 0)
            return;
        text[n] = '\0';
        char name[16];
        std::snprintf(name, sizeof(name), "\ncpu%d ", cpu);
        const char* line = std::strstr(text, name);
        unsigned long long v[8] = {};
        if (!line || std::sscanf(line + std::strlen(name), "%llu %llu %llu %llu %llu %llu %llu %llu",
                                 &v[0], &v[1], &v[2], &v[3], &v[4], &v[5], &v[6], &v[7])
                         != 8)
            return;
        m_interruptNs = qint64(double(v[5] + v[6]) * nsPerTick);
        m_stolenNs = qint64(double(v[7]) * nsPerTick);
    }
#endif

    qint64 m_cpuNs = 0;
    int m_cpu = -1;
    qint64 m_interruptNs = -1;
    qint64 m_stolenNs = -1;
    long m_faults = -1;
};

} // namespace lumivo::bench
