#pragma once

// How fast the machine runs, moment by moment, for telling a slow frame of the program
// from a slow moment of the machine: on a virtual machine the host can slow every
// processor at once (its other guests, its own work), and then a frame takes longer for
// the same work, processor time included. A thread on another processor than the one
// measured does the same small piece of work over and over and counts the pieces it
// finishes in each millisecond; the median of those counts over the whole measurement is
// the machine's usual speed, and the pieces done within a frame against that median its
// speed then (1: as usual; 0.25: four times slower).
//
// The probe takes one processor for as long as it runs, and sees what slows its own
// processor and the whole machine, not what slows only the measured one (that shows as
// stolen time there).

#include "bench_measure.h"

#include <QtGlobal>

#include <algorithm>
#include <atomic>
#include <memory>
#include <thread>
#include <vector>

#ifdef __linux__
#include <pthread.h>
#include <sched.h>
#include <unistd.h>
#endif

namespace lumivo::bench {

class MachineSpeed {
public:
    // Starts the probe on one processor, the last one the calling thread is not on: the
    // scheduler keeps the measured threads off a processor that is busy throughout.
    MachineSpeed()
        : m_startNs(steadyNs())
        , m_counts(std::make_unique<std::atomic<quint32>[]>(kBuckets)) {
        int cpu = -1;
#ifdef __linux__
        const int cpus = int(sysconf(_SC_NPROCESSORS_ONLN));
        cpu = cpus - 1;
        if (cpu == sched_getcpu())
            --cpu;
#endif
        m_probe = std::thread([this, cpu] { run(cpu); });
    }
    ~MachineSpeed() {
        m_stop.store(true, std::memory_order_relaxed);
        m_probe.join();
    }
    MachineSpeed(const MachineSpeed&) = delete;
    MachineSpeed& operator=(const MachineSpeed&) = delete;

    // The probe's median of pieces per millisecond so far: its usual speed.
    [[nodiscard]] double usualRate() const {
        std::vector<quint32> counts = finished(0, steadyNs());
        if (counts.empty())
            return 0;
        const auto middle = counts.begin() + std::ptrdiff_t(counts.size() / 2);
        std::nth_element(counts.begin(), middle, counts.end());
        return double(*middle);
    }

    // The machine's speed within [fromNs, toNs] (steadyNs) against `usual` (usualRate());
    // -1 when the window holds no whole millisecond the probe finished.
    [[nodiscard]] double speedBetween(qint64 fromNs, qint64 toNs, double usual) const {
        const std::vector<quint32> counts = finished(fromNs, toNs);
        if (counts.empty() || usual <= 0)
            return -1;
        double pieces = 0;
        for (const quint32 c : counts)
            pieces += c;
        return pieces / (double(counts.size()) * usual);
    }

private:
    static constexpr qint64 kBucketNs = 1'000'000;
    static constexpr size_t kBuckets = 20 * 60 * 1000; // twenty minutes

    // The counts of the whole milliseconds within [fromNs, toNs] that are over.
    [[nodiscard]] std::vector<quint32> finished(qint64 fromNs, qint64 toNs) const {
        const qint64 done = std::min<qint64>(m_reached.load(std::memory_order_acquire),
                                             qint64(kBuckets));
        const qint64 first = std::max<qint64>(0, (fromNs - m_startNs + kBucketNs - 1) / kBucketNs);
        const qint64 last = std::min<qint64>(done, (toNs - m_startNs) / kBucketNs);
        std::vector<quint32> counts;
        for (qint64 b = first; b < last; ++b)
            counts.push_back(m_counts[size_t(b)].load(std::memory_order_relaxed));
        return counts;
    }

    void run(int cpu) {
#ifdef __linux__
        if (cpu >= 0) {
            cpu_set_t one;
            CPU_ZERO(&one);
            CPU_SET(cpu, &one);
            pthread_setaffinity_np(pthread_self(), sizeof(one), &one);
        }
#else
        Q_UNUSED(cpu);
#endif
        // A piece: arithmetic over a few words in the processor's cache, a few µs.
        quint64 state[8] = {1, 2, 3, 4, 5, 6, 7, 8};
        while (!m_stop.load(std::memory_order_relaxed)) {
            for (int i = 0; i < 4000; ++i) {
                const size_t k = size_t(i) & 7;
                state[k] = state[k] * 6364136223846793005ULL + state[(k + 3) & 7];
            }
            m_sink.store(state[0], std::memory_order_relaxed);
            const qint64 bucket = (steadyNs() - m_startNs) / kBucketNs;
            if (bucket >= qint64(kBuckets))
                break;
            m_counts[size_t(bucket)].fetch_add(1, std::memory_order_relaxed);
            if (bucket > m_reached.load(std::memory_order_relaxed))
                m_reached.store(bucket, std::memory_order_release);
        }
    }

    const qint64 m_startNs;
    std::unique_ptr<std::atomic<quint32>[]> m_counts;
    std::atomic<qint64> m_reached{0}; // the millisecond the probe is in: those before are over
    std::atomic<bool> m_stop{false};
    std::atomic<quint64> m_sink{0};
    std::thread m_probe;
};

} // namespace lumivo::bench
