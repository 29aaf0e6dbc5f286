/*
 * Counts the IPv4 addresses a DNS query returns, with a timer that aborts it at the limit, so
 * answer and time-out both arrive through the finished signal.
 */
#include "core/host_resolver.h"

#include <QDnsLookup>
#include <QHostAddress>
#include <QPointer>

#include <QCoroSignal>

#include <memory>

namespace lumivo {

HostResolver& HostResolver::system() {
    static DnsResolver resolver;
    return resolver;
}

DnsResolver::DnsResolver(TimerSource& timers)
    : m_timers(&timers) {}

QCoro::Task<HostLookup> DnsResolver::lookup(QString name, std::chrono::milliseconds limit) {
    HostLookup answer;
    // Failure is the starting state, so a blank name and a query error both return it with zero
    // addresses.
    answer.failed = true;
    if (name.trimmed().isEmpty())
        co_return answer;
    // A query of its own on every call: QDnsLookup keeps no answers between lookups.
    auto query = std::make_unique<QDnsLookup>(QDnsLookup::A, name.trimmed());
    // Becomes null with the query, so the deadline callback cannot reach a destroyed one.
    QPointer<QDnsLookup> watched = query.get();
    std::unique_ptr<Timer> deadline = m_timers->create();
    deadline->setSingleShot(true);
    deadline->setCallback([watched] {
        if (watched && !watched->isFinished())
            watched->abort();
    });
    query->lookup();
    deadline->start(limit);
    if (!query->isFinished())
        co_await qCoro(query.get(), &QDnsLookup::finished);
    deadline->stop();
    // An aborted query reports OperationCancelledError, which makes a time-out count as failed.
    if (query->error() != QDnsLookup::NoError)
        co_return answer;
    answer.failed = false;
    const QList<QDnsHostAddressRecord> records = query->hostAddressRecords();
    for (const QDnsHostAddressRecord& record : records)
        if (!record.value().isNull())
            ++answer.addresses;
    co_return answer;
}

} // namespace lumivo
