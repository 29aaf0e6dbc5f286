#pragma once

#include "core/clock.h"

#include <QString>

#include <QCoroTask>

#include <chrono>

namespace lumivo {

// What one name lookup answered.
struct HostLookup {
    // The lookup failed: no resolver reachable, no such name, no answer in time.
    bool failed = false;
    // Addresses in the answer (zero for an answer without any).
    int addresses = 0;
};

// Looks names up in the DNS. The screens that time a lookup use it; tests give them a
// resolver of their own.
class HostResolver {
public:
    virtual ~HostResolver() = default;
    // Never throws; a lookup still unanswered after `limit` counts as failed.
    virtual QCoro::Task<HostLookup> lookup(QString name, std::chrono::milliseconds limit) = 0;

    // Asks the system's DNS servers every time. The toolkit's host lookup keeps answers
    // for a while, which would make every lookup after the first look instant.
    static HostResolver& system();
};

// The system resolver with its limit on timers of our own.
class DnsResolver : public HostResolver {
public:
    explicit DnsResolver(TimerSource& timers = TimerSource::system());
    QCoro::Task<HostLookup> lookup(QString name, std::chrono::milliseconds limit) override;

private:
    TimerSource* m_timers;
};

} // namespace lumivo
