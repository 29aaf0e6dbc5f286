#pragma once

#include "core/clock.h"

#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace lumivo {

// How long an Xtream server takes to answer a bare request of its API address (no
// query, no credentials): any reply counts, whatever its status; only its head is
// read. The classic screens show it to pick the fastest server and to test one.
class ServerLatency {
public:
    // What a server that did not answer in time, or failed, measures.
    static constexpr int kFailed = 9999;

    struct Answer {
        // Whole milliseconds from the request to the reply head.
        int ms = 0;
        // The reply's status; none when no reply came (refused, time-out, no address).
        std::optional<int> status;
    };

    // One GET of `address` (http or https only) within `limit`.
    static QCoro::Task<Answer> probe(QUrl address, std::chrono::milliseconds limit,
                                     const Clock* clock, TimerSource* timers);
    // The server's API address: whole milliseconds of any reply, or kFailed.
    static QCoro::Task<int> measure(QString server, std::chrono::milliseconds limit,
                                    const Clock* clock, TimerSource* timers);
};

} // namespace lumivo
