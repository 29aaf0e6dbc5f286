/*
 * Puts the account's servers in order, measures them and answers the one chosen. The list and the
 * active server must be set before the start, which removes repeats, moves the active server to
 * the top and begins the first run. Each run launches one measurement per server under a shared
 * guard and counts the answers down; the last one ends the run and lets the rows show their
 * latencies.
 */
#include "screens/classic/server_switcher_state.h"

#include "screens/classic/server_latency.h"
#include "ui/clipboard.h"
#include "ui/snackbar.h"

#include <QSet>

namespace lumivo {

namespace {

const QString kCopied = QStringLiteral("URL copiada al portapapeles");

} // namespace

ServerSwitcherState::ServerSwitcherState(QObject* parent)
    : ServerSwitcherState(ClassicServices::current(), parent) {}

ServerSwitcherState::ServerSwitcherState(ClassicServices services, QObject* parent)
    : PageState(parent)
    , m_services(services.completed()) {}

ServerSwitcherState::~ServerSwitcherState() = default;

// Ignored after the start, because by then the list has been reordered and runs count on its size.
void ServerSwitcherState::setServers(const QStringList& servers) {
    if (m_started || servers == m_servers)
        return;
    m_servers = servers;
    Q_EMIT rowsChanged();
}

void ServerSwitcherState::setActiveServer(const QString& server) {
    if (m_started || server == m_activeServer)
        return;
    m_activeServer = server;
    Q_EMIT rowsChanged();
}

void ServerSwitcherState::start() {
    if (m_started || closed())
        return;
    m_started = true;
    // Must come before the search below: blank entries are gone by then, so an empty active server
    // matches no row.
    m_servers = normalizeList(m_servers);
    m_normalizedActive = normalize(m_activeServer);
    for (qsizetype i = 0; i < m_servers.size(); ++i) {
        if (matches(m_servers.at(i), m_activeServer)) {
            // The others keep their order: a, b, c with c active becomes c, a, b.
            if (i > 0)
                m_servers.move(i, 0);
            break;
        }
    }
    Q_EMIT rowsChanged();
    pingAll();
}

void ServerSwitcherState::pingAll() {
    if (closed())
        return;
    // Makes the guards of an earlier run stale, so it must come before the new guards are taken
    // below.
    nextGeneration();
    m_latencies.clear();
    m_pinging = true;
    // Set in full before the first launch, since a measurement may end without waiting, as for an
    // address that is not http or https.
    m_waiting = int(m_servers.size());
    Q_EMIT rowsChanged();
    // With no servers there is no last answer to end the run, so it ends here.
    if (m_servers.isEmpty()) {
        m_pinging = false;
        Q_EMIT rowsChanged();
        return;
    }
    for (const QString& server : m_servers)
        launch(measure(server, generationGuard()), QStringLiteral("Medir un servidor"));
}

QCoro::Task<> ServerSwitcherState::measure(QString server, Guard run) {
    QCoro::Task<int> measuring = ServerLatency::measure(server, m_services.latencyLimit,
                                                        m_services.clock, m_services.timers);
    const int latency = co_await std::move(measuring);
    // A newer run started meanwhile (or the page closed): this answer belongs to nobody.
    if (!run)
        co_return;
    // A failed server is stored too, as kFailed, and counts as an answer.
    m_latencies.insert(server, latency);
    // With three servers the count goes 2, 1, 0, and only the third answer passes this line.
    if (--m_waiting > 0)
        co_return;
    m_pinging = false;
    Q_EMIT rowsChanged();
}

// Looks up the exact text held in the list, not the comparison key.
std::optional<int> ServerSwitcherState::latencyOf(const QString& server) const {
    const auto it = m_latencies.constFind(server);
    if (it == m_latencies.cend())
        return std::nullopt;
    return *it;
}

// False for a row out of range and, as the active key is empty until the start, for every row
// before it.
bool ServerSwitcherState::isActive(int row) const {
    return row >= 0 && row < m_servers.size() && !m_normalizedActive.isEmpty() &&
           normalize(m_servers.at(row)) == m_normalizedActive;
}

QVariantList ServerSwitcherState::rows() const {
    QVariantList out;
    // The servers as given are not rows yet: nothing shows before they are put in order.
    if (!m_started)
        return out;
    // Shown as measured when a run ends, not answer by answer.
    const bool showMeasured = !m_pinging;
    for (int i = 0; i < m_servers.size(); ++i) {
        const QString& server = m_servers.at(i);
        // During a run even servers already measured pass no value, so all rows change together at
        // its end.
        const std::optional<int> latency = showMeasured ? latencyOf(server) : std::nullopt;
        out.append(QVariantMap{{QStringLiteral("server"), server},
                               {QStringLiteral("active"), isActive(i)},
                               {QStringLiteral("latencyText"), pingText(latency, m_pinging)},
                               {QStringLiteral("latencyColor"), pingColor(latency)}});
    }
    return out;
}

void ServerSwitcherState::choose(int row) {
    if (closed() || row < 0 || row >= m_servers.size())
        return;
    // Sends the entry as listed, with its scheme and letter case, not its comparison key.
    Q_EMIT finished(m_servers.at(row));
}

void ServerSwitcherState::copyServer(int row) {
    if (closed() || row < 0 || row >= m_servers.size())
        return;
    copyToClipboard(m_servers.at(row));
    Snackbar::instance().show(kCopied);
}

QString ServerSwitcherState::normalize(const QString& server) {
    QString key = server.trimmed().toLower();
    if (key.endsWith(u'/'))
        key.chop(1);
    if (key.startsWith(QStringLiteral("http://")))
        key.remove(0, 7);
    else if (key.startsWith(QStringLiteral("https://")))
        key.remove(0, 8);
    return key;
}

bool ServerSwitcherState::matches(const QString& a, const QString& b) {
    return normalize(a) == normalize(b);
}

QStringList ServerSwitcherState::normalizeList(const QStringList& servers) {
    QStringList out;
    QSet<QString> seen;
    for (const QString& server : servers) {
        const QString key = normalize(server);
        if (key.isEmpty() || seen.contains(key))
            continue;
        seen.insert(key);
        // The key serves only to find repeats; the entry keeps its scheme, which the request
        // needs.
        out.append(server.trimmed());
    }
    return out;
}

QString ServerSwitcherState::pingText(std::optional<int> latency, bool pinging) {
    if (!latency)
        return pinging ? QStringLiteral("Calculando latencia...") : QStringLiteral("Midiendo...");
    if (*latency >= ServerLatency::kFailed)
        return QStringLiteral("Error");
    return QStringLiteral("%1 ms").arg(*latency);
}

// Up to 80 ms is green, 81 to 150 amber, 151 and above red, as is a failure; grey means no value.
QString ServerSwitcherState::pingColor(std::optional<int> latency) {
    if (!latency)
        return kGrey;
    if (*latency >= ServerLatency::kFailed || *latency > 150)
        return kRed;
    if (*latency > 80)
        return kAmber;
    return kGreen;
}

} // namespace lumivo
