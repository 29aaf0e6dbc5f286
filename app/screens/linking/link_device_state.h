#pragma once

#include "linking/linking_service.h"
#include "screens/linking/link_device_page.h"
#include "screens/linking/link_device_rules.h"
#include "ui/page_state.h"

#include <QDateTime>
#include <QPointer>
#include <QString>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>
#include <optional>

namespace lumivo {

class CatalogService;

// The device-linking page: a pairing code the user types on the account web site, kept
// fresh, and the inbox of that account polled while the page is open. Web sessions that
// wait for this device's lists get their names and hosts, sealed; each received list is
// added, replaced or updated only once the user confirmed it here: a sealed box carries
// no sender, so this question is what stands between the web and the catalog. One poll
// at a time, the time a question waits included; the page closes once a list has been
// applied.
class LinkDeviceState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    // Milliseconds between two polls of the inbox.
    Q_PROPERTY(int pollInterval READ pollInterval WRITE setPollInterval NOTIFY pollIntervalChanged)
    Q_PROPERTY(QString title READ title CONSTANT)
    Q_PROPERTY(QString linkAddress READ linkAddress CONSTANT)
    Q_PROPERTY(bool hasCode READ hasCode NOTIFY changed)
    Q_PROPERTY(QString code READ code NOTIFY changed)
    // "Caduca en 9:05 · se renueva automáticamente"
    Q_PROPERTY(QString expiryLine READ expiryLine NOTIFY changed)
    Q_PROPERTY(QString errorText READ errorText NOTIFY changed)
    // A code request is running.
    Q_PROPERTY(bool loading READ loading NOTIFY changed)
    // A poll, with its summaries and questions, is running.
    Q_PROPERTY(bool busy READ busy NOTIFY changed)

public:
    explicit LinkDeviceState(QObject* parent = nullptr);
    ~LinkDeviceState() override;

    [[nodiscard]] int pollInterval() const { return m_pollInterval; }
    void setPollInterval(int ms);
    [[nodiscard]] static QString title() { return link_device::pageTitle(); }
    [[nodiscard]] static QString linkAddress() { return link_device::linkAddress(); }
    [[nodiscard]] bool hasCode() const { return m_code.has_value(); }
    [[nodiscard]] QString code() const { return m_code ? m_code->code : QString(); }
    [[nodiscard]] std::optional<QDateTime> expiresAt() const {
        return m_code ? std::optional<QDateTime>(m_code->expiresAt) : std::nullopt;
    }
    // "9:05" until the code's expiry; "0:00" from then on.
    [[nodiscard]] QString remaining() const;
    [[nodiscard]] QString expiryLine() const;
    [[nodiscard]] QString errorText() const { return m_errorText; }
    [[nodiscard]] bool loading() const { return m_loading; }
    [[nodiscard]] bool busy() const { return m_busy; }
    [[nodiscard]] bool hasClient() const { return m_client != nullptr; }

    // Builds the client, asks for the first code, then starts the poll and the 1 s tick;
    // the page calls it once it is shown.
    Q_INVOKABLE void start();
    // The error view's "Reintentar": a new code.
    Q_INVOKABLE void retry();

    // What the timers run.
    void tick();
    void checkInbox();

    // The running work, for tests that wait on it.
    QCoro::Task<> startTask();
    QCoro::Task<> newCodeTask();
    QCoro::Task<> checkInboxTask();

Q_SIGNALS:
    void pollIntervalChanged();
    void changed();
    // A list was applied: the page leaves with the result true.
    void leaveRequested();

protected:
    void onClosed() override;

private:
    using Client = std::shared_ptr<LinkingService>;

    QCoro::Task<> inboxRound(Client client);
    QCoro::Task<> sendSummary(Client client, QPointer<CatalogService> catalog,
                              PendingWebSession session);
    QCoro::Task<> handle(Client client, QPointer<CatalogService> catalog, InboxItem item);
    QCoro::Task<> apply(Client client, QPointer<CatalogService> catalog, qint64 messageId,
                        PairingPayload payload, link_device::Targets targets);
    // Applies the change and answers the list's id.
    QCoro::Task<qint64> change(Client client, QPointer<CatalogService> catalog,
                               PairingPayload payload, link_device::Targets targets);
    void snack(const QString& text) const;

    LinkDeviceServices m_services;
    int m_pollInterval = int(LinkDevicePage::kPollInterval.count());
    Client m_client;
    std::optional<PairingCode> m_code;
    QString m_errorText;
    bool m_started = false;
    bool m_loading = false;
    bool m_busy = false;
    std::unique_ptr<Timer> m_pollTimer;
    std::unique_ptr<Timer> m_tickTimer;
};

} // namespace lumivo
