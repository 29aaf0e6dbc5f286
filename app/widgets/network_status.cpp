/*
 * Times a host lookup and probes a server for signs of Cloudflare, and turns each result into a
 * text and a tone. Showing the pill or changing its server runs both checks at once, and a
 * repeating timer runs them again while it is shown. The checks are coroutines that can overlap
 * and finish in any order, so each notes the generation counters and its own serial number before
 * it waits. It compares them afterwards and drops an answer that is out of date.
 */
#include "widgets/network_status.h"

#include "core/build_config.h"
#include "core/host_resolver.h"
#include "core/http_client.h"

#include <QNetworkRequest>
#include <QPointer>
#include <QUrl>

namespace lumivo {

namespace {

const QString kTracePath = QStringLiteral("/cdn-cgi/trace");

// An empty value means that current() hands out the standard services.
std::optional<NetworkStatusServices>& testServices() {
    static std::optional<NetworkStatusServices> services;
    return services;
}

using Verdict = NetworkStatusState::Verdict;
using Tone = NetworkStatusState::Tone;

Verdict verdict(const QString& text, Tone tone) {
    Verdict v;
    v.text = text;
    v.tone = tone;
    return v;
}

// Expects a name already in lower case, as header names may arrive in any case.
bool isHeaderHit(const QString& lowerName) {
    return lowerName.startsWith(u"cf-") || lowerName.contains(u"cloudflare");
}

} // namespace

NetworkStatusServices NetworkStatusServices::standard() {
    NetworkStatusServices services;
    services.resolver = &HostResolver::system();
    services.clock = &Clock::system();
    services.timers = &TimerSource::system();
    services.dnsEndpoint = QString::fromUtf8(build::kDnsEndpoint).trimmed();
    services.traceEndpoint = QString::fromUtf8(build::kTraceEndpoint).trimmed();
    return services;
}

NetworkStatusServices NetworkStatusServices::current() {
    return testServices() ? *testServices() : standard();
}

#ifdef LUMIVO_TEST_HOOKS
void NetworkStatusServices::useForTests(std::optional<NetworkStatusServices> services) {
    testServices() = std::move(services);
}
#endif

NetworkStatusState::NetworkStatusState(QObject* parent)
    : NetworkStatusState(NetworkStatusServices::current(), parent) {}

NetworkStatusState::NetworkStatusState(NetworkStatusServices services, QObject* parent)
    : QObject(parent)
    , m_services(std::move(services))
    , m_network(verdict(QStringLiteral("Analizando..."), Tone::Neutral))
    , m_cloudflare(verdict(QStringLiteral("Cloudflare: analizando"), Tone::Neutral)) {
    // Services are filled in one by one, so a caller may pass just some of them. The endpoints are
    // left as given; an empty one leads to a "sin configurar" verdict.
    if (!m_services.resolver)
        m_services.resolver = &HostResolver::system();
    if (!m_services.clock)
        m_services.clock = &Clock::system();
    if (!m_services.timers)
        m_services.timers = &TimerSource::system();
    m_timer = m_services.timers->create();
    m_timer->setSingleShot(false);
    m_timer->setCallback([this] { runBoth(); });
}

NetworkStatusState::~NetworkStatusState() {
    m_timer->stop();
}

void NetworkStatusState::setServerUrl(const QString& url) {
    if (url == m_serverUrl)
        return;
    m_serverUrl = url;
    // Raised before runBoth(), so that the new Cloudflare check notes the new number while those
    // still waiting hold the old one.
    ++m_serverGeneration;
    Q_EMIT serverUrlChanged();
    if (m_active)
        runBoth();
}

void NetworkStatusState::setActive(bool active) {
    if (active == m_active)
        return;
    // Set before runBoth(), because the checks drop their answers while m_active is false. The
    // timer first fires after a whole period, hence the direct run.
    m_active = active;
    if (active) {
        runBoth();
        m_timer->start(kPeriod);
    } else {
        m_timer->stop();
        ++m_shownGeneration;
    }
    Q_EMIT activeChanged();
}

// Neither is awaited: a tick does not wait for the checks of the one before.
void NetworkStatusState::runBoth() {
    QCoro::connect(checkInternet(), this, [] {});
    QCoro::connect(checkCloudflare(), this, [] {});
}

std::optional<Verdict> NetworkStatusState::networkVerdict(const HostLookup& lookup, qint64 ms) {
    // Failure is tested first, so the time counts only for a lookup that found an address. 99 ms
    // is "Buena", 100 to 299 ms "Media", and 300 ms or more "Lenta".
    if (lookup.failed)
        return verdict(QStringLiteral("Sin Internet"), Tone::Bad);
    if (lookup.addresses <= 0)
        return std::nullopt;
    if (ms < kMediumFromMs)
        return verdict(QStringLiteral("Tu Red: Buena"), Tone::Good);
    if (ms < kSlowFromMs)
        return verdict(QStringLiteral("Tu Red: Media"), Tone::Warning);
    return verdict(QStringLiteral("Tu Red: Lenta"), Tone::Bad);
}

Verdict NetworkStatusState::cloudflareVerdict(const HttpHead& head, const QByteArray& body) {
    // Server errors come before the search for marks: a 503 with a cf-ray header shows the error,
    // while a 404 with one counts as active.
    if (head.status >= 500)
        return verdict(QStringLiteral("Cloudflare: error %1").arg(head.status), Tone::Bad);
    bool hit = body.contains("cf-ray") || body.contains("colo=");
    for (auto it = head.headers.cbegin(); !hit && it != head.headers.cend(); ++it)
        hit = isHeaderHit(it.key().toLower());
    if (hit)
        return verdict(QStringLiteral("Cloudflare: activo"), Tone::Good);
    return verdict(QStringLiteral("Cloudflare: no detectado"), Tone::Warning);
}

Verdict NetworkStatusState::noAnswer() {
    return verdict(QStringLiteral("Cloudflare: sin respuesta"), Tone::Bad);
}

QString NetworkStatusState::probeAddress(const QString& serverUrl, const QString& traceEndpoint) {
    // A server address is only trimmed, not completed as the trace endpoint is below. One without
    // http or https is therefore not requested and ends as noAnswer().
    if (!serverUrl.trimmed().isEmpty())
        return serverUrl.trimmed();
    QString trace = traceEndpoint.trimmed();
    if (trace.isEmpty())
        return {};
    if (!trace.contains(QStringLiteral("://")))
        trace = QStringLiteral("https://") + trace;
    QUrl url(trace);
    // A bare host gets https and the trace path, while an endpoint that names a path of its own
    // keeps it.
    if (url.path().isEmpty() || url.path() == u"/")
        url.setPath(kTracePath);
    return url.toString();
}

QCoro::Task<> NetworkStatusState::checkInternet() {
    QPointer<NetworkStatusState> self(this);
    const quint64 shown = m_shownGeneration;
    const quint64 serial = ++m_internetStarted;
    const QString name = m_services.dnsEndpoint.trimmed();
    // A build without a resolver name says so instead of a false "Sin Internet".
    if (name.isEmpty()) {
        showNetwork(verdict(QStringLiteral("Tu Red: sin configurar"), Tone::Neutral));
        co_return;
    }
    HostResolver* resolver = m_services.resolver;
    // Copied out of m_services because the clock is read after the wait, before it is known
    // whether this object still exists.
    const Clock* clock = m_services.clock;
    const qint64 started = clock->nowMs();
    HostLookup answer;
    try {
        QCoro::Task<HostLookup> looking = resolver->lookup(name, kLimit);
        answer = co_await std::move(looking);
    } catch (...) {
        answer.failed = true;
    }
    const qint64 elapsed = clock->nowMs() - started;
    // m_active alone would let through a check from before the pill was hidden and shown again;
    // the generation catches that. The serial settles overlaps: if check 2 has answered,
    // m_internetShown is 2 and a late check 1 is dropped.
    if (!self || !m_active || shown != m_shownGeneration || serial <= m_internetShown)
        co_return;
    // Noted even when the lookup found no address and the old verdict stays, so an earlier check
    // still cannot replace it.
    m_internetShown = serial;
    if (const std::optional<Verdict> next = networkVerdict(answer, elapsed))
        showNetwork(*next);
}

QCoro::Task<> NetworkStatusState::checkCloudflare() {
    QPointer<NetworkStatusState> self(this);
    const quint64 shown = m_shownGeneration;
    const quint64 server = m_serverGeneration;
    const quint64 serial = ++m_cloudflareStarted;
    const QString address = probeAddress(m_serverUrl, m_services.traceEndpoint);
    if (address.isEmpty()) {
        showCloudflare(verdict(QStringLiteral("Cloudflare: sin configurar"), Tone::Neutral));
        co_return;
    }
    const QUrl url(address, QUrl::StrictMode);
    const QString scheme = url.scheme().toLower();
    Verdict next = noAnswer();
    // An address that fails these tests sends no request and keeps the "sin respuesta" verdict set
    // above.
    if (url.isValid() && !url.host().isEmpty() && (scheme == u"http" || scheme == u"https")) {
        HttpLimits limits;
        limits.timeout = kLimit;
        limits.total = kLimit;
        limits.timers = m_services.timers;
        try {
            HttpClient client;
            QCoro::Task<HttpResponse> reading =
                client.getPrefix(QNetworkRequest(url), limits, kMaxBodyBytes);
            const HttpResponse response = co_await std::move(reading);
            next = cloudflareVerdict(response.head, response.body);
        } catch (...) {
            next = noAnswer();
        }
    }
    // Besides the tests in checkInternet(), the server must still be the one that was asked.
    if (!self || !m_active || shown != m_shownGeneration || server != m_serverGeneration ||
        serial <= m_cloudflareShown)
        co_return;
    m_cloudflareShown = serial;
    showCloudflare(next);
}

void NetworkStatusState::showNetwork(const Verdict& next) {
    // Compares text and tone, so a check that repeats the last verdict emits nothing.
    if (next == m_network)
        return;
    m_network = next;
    Q_EMIT networkChanged();
}

void NetworkStatusState::showCloudflare(const Verdict& next) {
    if (next == m_cloudflare)
        return;
    m_cloudflare = next;
    Q_EMIT cloudflareChanged();
}

} // namespace lumivo
