#pragma once

#include "core/clock.h"
#include "core/network_failure.h"

#include <QByteArray>
#include <QObject>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace lumivo {

class HostResolver;
struct HostLookup;

// What the network status pill works with. The pill made by QML takes the standard
// ones; tests hand in their own.
struct NetworkStatusServices {
    HostResolver* resolver = nullptr;
    const Clock* clock = nullptr;
    TimerSource* timers = nullptr;
    // The host name whose lookup is timed (the deployment's DNS endpoint).
    QString dnsEndpoint;
    // The connectivity-trace address probed when the screen gives no server.
    QString traceEndpoint;

    [[nodiscard]] static NetworkStatusServices standard();
    [[nodiscard]] static NetworkStatusServices current();
#ifdef LUMIVO_TEST_HOOKS
    // Pills made from now on take these; an empty value brings the standard ones back.
    static void useForTests(std::optional<NetworkStatusServices> services);
#endif
};

// The network status pill of the classic screens' top bars: how quickly the device
// reaches the Internet (a timed lookup of the deployment's resolver name) and whether the
// IPTV server answers through Cloudflare. Both checks run at once when the pill shows,
// and again every 10 s while it shows; a check's answer shows only while the pill still
// shows, and never over the answer of a later check (nor one for an earlier server).
class NetworkStatusState : public QObject {
    Q_OBJECT
    QML_ELEMENT
    // The server probed by the Cloudflare check; the trace endpoint when empty.
    Q_PROPERTY(QString serverUrl READ serverUrl WRITE setServerUrl NOTIFY serverUrlChanged)
    // The pill is shown: checks run.
    Q_PROPERTY(bool active READ active WRITE setActive NOTIFY activeChanged)
    Q_PROPERTY(QString networkText READ networkText NOTIFY networkChanged)
    Q_PROPERTY(Tone networkTone READ networkTone NOTIFY networkChanged)
    Q_PROPERTY(QString cloudflareText READ cloudflareText NOTIFY cloudflareChanged)
    Q_PROPERTY(Tone cloudflareTone READ cloudflareTone NOTIFY cloudflareChanged)

public:
    enum class Tone { Neutral, Good, Warning, Bad };
    Q_ENUM(Tone)

    struct Verdict {
        QString text;
        Tone tone = Tone::Neutral;
        friend bool operator==(const Verdict&, const Verdict&) = default;
    };

    static constexpr std::chrono::milliseconds kPeriod{10000};
    // The whole Cloudflare request, body included; also the longest wait for a lookup.
    static constexpr std::chrono::milliseconds kLimit{4000};
    static constexpr qint64 kMaxBodyBytes = 64 * 1024;
    static constexpr qint64 kMediumFromMs = 100;
    static constexpr qint64 kSlowFromMs = 300;

    explicit NetworkStatusState(QObject* parent = nullptr);
    explicit NetworkStatusState(NetworkStatusServices services, QObject* parent = nullptr);
    ~NetworkStatusState() override;

    [[nodiscard]] const QString& serverUrl() const { return m_serverUrl; }
    void setServerUrl(const QString& url);
    [[nodiscard]] bool active() const { return m_active; }
    void setActive(bool active);

    [[nodiscard]] const QString& networkText() const { return m_network.text; }
    [[nodiscard]] Tone networkTone() const { return m_network.tone; }
    [[nodiscard]] const QString& cloudflareText() const { return m_cloudflare.text; }
    [[nodiscard]] Tone cloudflareTone() const { return m_cloudflare.tone; }

    // The verdict of a lookup that took `ms`; none when it answered without an address
    // (the pill keeps what it showed).
    [[nodiscard]] static std::optional<Verdict> networkVerdict(const HostLookup& lookup, qint64 ms);
    // The verdict of a reply (its head and the start of its body).
    [[nodiscard]] static Verdict cloudflareVerdict(const HttpHead& head, const QByteArray& body);
    [[nodiscard]] static Verdict noAnswer();
    // The address the Cloudflare check asks: the server, else the trace endpoint (given
    // as a host or an address; the trace path when it names none); empty when neither.
    [[nodiscard]] static QString probeAddress(const QString& serverUrl,
                                              const QString& traceEndpoint);

    // One check each; what the timer runs. Never throw.
    QCoro::Task<> checkInternet();
    QCoro::Task<> checkCloudflare();

Q_SIGNALS:
    void serverUrlChanged();
    void activeChanged();
    void networkChanged();
    void cloudflareChanged();

private:
    void runBoth();
    void showNetwork(const Verdict& verdict);
    void showCloudflare(const Verdict& verdict);

    NetworkStatusServices m_services;
    std::unique_ptr<Timer> m_timer;
    QString m_serverUrl;
    bool m_active = false;
    Verdict m_network;
    Verdict m_cloudflare;
    // Bumped when the pill hides: checks started before drop their answers.
    quint64 m_shownGeneration = 0;
    // Bumped when the server changes: Cloudflare answers for an earlier one are dropped.
    quint64 m_serverGeneration = 0;
    quint64 m_internetStarted = 0, m_internetShown = 0;
    quint64 m_cloudflareStarted = 0, m_cloudflareShown = 0;
};

} // namespace lumivo
