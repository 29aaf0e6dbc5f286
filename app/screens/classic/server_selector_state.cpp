/*
 * Measures a fixed list of servers one at a time and rebuilds the sheet's rows from the results.
 * The measuring loop can outlive the object, so it works on copies and shares a closed flag with
 * it. After each answer it checks that flag before it stores the latency and signals the view.
 */
#include "screens/classic/server_selector_state.h"

#include "screens/classic/home_rules.h"
#include "screens/classic/server_latency.h"

#include <QPointer>

#include <exception>

namespace lumivo {

namespace {

const QString kMeasureFailed = QStringLiteral("Medir los servidores");

} // namespace

ServerSelectorState::ServerSelectorState(QStringList servers, QString currentServer,
                                         ClassicServices services, QObject* parent)
    : QObject(parent)
    , m_servers(std::move(servers))
    , m_current(std::move(currentServer))
    , m_services(services.completed()) {}

// The loop holds its own reference to the flag, so it can still read it after this object is gone.
ServerSelectorState::~ServerSelectorState() {
    *m_closed = true;
}

QVariantList ServerSelectorState::rows() const {
    QVariantList rows;
    for (const QString& url : m_servers) {
        const std::optional<int> ms = latencyOf(url);
        rows.append(QVariantMap{{QStringLiteral("url"), url},
                                {QStringLiteral("title"), HomeRules::serverLabel(url)},
                                {QStringLiteral("label"), HomeRules::latencyLabel(ms)},
                                {QStringLiteral("color"), HomeRules::latencyColor(ms)},
                                {QStringLiteral("measured"), ms.has_value()},
                                {QStringLiteral("current"), url == m_current}});
    }
    return rows;
}

// No value means not measured yet; a server that failed has the value kFailed.
std::optional<int> ServerSelectorState::latencyOf(const QString& server) const {
    const auto it = m_latencies.constFind(server);
    if (it == m_latencies.cend())
        return std::nullopt;
    return *it;
}

void ServerSelectorState::close() {
    *m_closed = true;
}

QCoro::Task<> ServerSelectorState::pingAll() {
    if (m_started)
        co_return;
    // Never reset, so a second call returns at once.
    m_started = true;
    // Every answer is checked against these: the sheet may be closed or gone by then.
    const std::shared_ptr<bool> closed = m_closed;
    QPointer<ServerSelectorState> self(this);
    // Copied because members may not be touched after an await until the check below has passed.
    const QStringList servers = m_servers;
    const ClassicServices services = m_services;
    for (const QString& server : servers) {
        // Stays kFailed if the measurement throws, so that row shows a failure and the loop goes
        // on.
        int ms = ServerLatency::kFailed;
        try {
            QCoro::Task<int> measuring = ServerLatency::measure(server, services.latencyLimit,
                                                                services.clock, services.timers);
            ms = co_await std::move(measuring);
        } catch (...) {
            ClassicServices::logFailure(kMeasureFailed, std::current_exception());
        }
        // Skips only the recording; the loop still runs through the remaining servers.
        if (*closed || !self)
            continue;
        m_latencies.insert(server, ms);
        Q_EMIT rowsChanged();
    }
}

} // namespace lumivo
