#pragma once

#include "api/auth_service.h"
#include "core/clock.h"
#include "ui/page_state.h"
#include "utils/device_registry_service.h"
#include "utils/device_service.h"
#include "utils/preferences_store.h"
#include "utils/session_service.h"

#include <QString>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <chrono>
#include <memory>
#include <optional>

namespace lumivo {

class SecureStorageService;

// The first page's work while it shows "Conectando...": the device's public ID, the
// stored account session and device registration, a fresh copy of the account's IPTV
// configuration when a token is held, and then the hand-over of the account data map
// to the shell (shellRequested). Whatever fails (a store, the server, anything else)
// is logged and start-up goes on with what it has; a step that has not finished after
// kStepLimit (a store that never answers) ends the wait and start-up goes on with the
// stored session, so the page never stays up for good.
class StartupState : public PageState {
    Q_OBJECT
    QML_ELEMENT

public:
    // The services it works over; the defaults are the process-wide ones.
    struct Services {
        SecureStorageService* secure = nullptr;
        PreferencesStore preferences;
        // The account server; none takes the deployment's.
        std::optional<QString> accountServer;
        std::chrono::milliseconds requestLimit{12000};
        TimerSource* timers = nullptr;
        RandomSource* random = nullptr;
    };

    // Longer than the server's own 12 s; a busy machine's store calls take far less.
    static constexpr std::chrono::milliseconds kStepLimit{20000};

    explicit StartupState(QObject* parent = nullptr);
    explicit StartupState(Services services, QObject* parent = nullptr);
    ~StartupState() override;

    // Begins the work once the page is in place (on the next turn of the event loop, so
    // the hand-over never happens while the page itself is still being built).
    Q_INVOKABLE void start();

    // The public ID form of an identifier: its first twelve hexadecimal digits in upper
    // case as XX:XX:XX:XX:XX:XX, or the identifier in upper case when it has fewer.
    [[nodiscard]] static QString publicIdFrom(const QString& id);

    // The public ID and PIN found so far (empty when none).
    [[nodiscard]] const QString& publicId() const { return m_publicId; }
    [[nodiscard]] const QString& pin() const { return m_pin; }

Q_SIGNALS:
    // Replace this page with the shell, handing it `config`. Emitted at most once, and
    // only while the page is open.
    void shellRequested(const QVariantMap& config);

protected:
    void onClosed() override;

private:
    QCoro::Task<> bootstrap();
    QCoro::Task<> prefillDeviceInfo();
    QCoro::Task<> attemptAutoLogin();
    // The public ID and PIN found so far, where the map has none of its own.
    void completeIdentity(QVariantMap& map) const;
    QCoro::Task<> persistSession(QVariantMap map);
    // A step finished: the limit starts again for the next one.
    void stepDone(const QString& step);
    void goToShell(const QVariantMap& config);
    void onStartupLimit();

    Services m_services;
    DeviceService m_device;
    SessionService m_session;
    DeviceRegistryService m_registry;
    AuthService m_auth;
    std::unique_ptr<Timer> m_limit;
    QString m_publicId;
    QString m_pin;
    // The stored session as read, for the ways on that keep it.
    QVariantMap m_storedSession;
    bool m_started = false;
    bool m_handedOver = false;
};

} // namespace lumivo
