#pragma once

#include "core/clock.h"

#include <QString>

#include <QCoroTask>

#include <chrono>

namespace lumivo {

// How long an Xtream server takes to answer a bare request of its API address (no
// query, no credentials): any reply counts, whatever its status; only its head is
// read. The classic screens show it to pick the fastest server.
class ServerLatency {
public:
    // What a server that did not answer in time, or failed, measures.
    static constexpr int kFailed = 9999;

    // Whole milliseconds from the request to the reply head, or kFailed.
    static QCoro::Task<int> measure(QString server, std::chrono::milliseconds limit,
                                    const Clock* clock, TimerSource* timers);
};

} // namespace lumivo
