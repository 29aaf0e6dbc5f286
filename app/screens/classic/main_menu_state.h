#pragma once

#include "screens/classic/classic_services.h"
#include "ui/page_state.h"

#include <QDateTime>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

#include <memory>

namespace lumivo {

class AccountMap;
class Timer;

// The classic screens' entry page: five tiles (live TV, movies, series, account
// settings, servers), a top bar with the clock, the last synchronisation, the active
// server and the shortcuts to the lists, live TV and search, and the device's ID and
// PIN. It owns its copy of the account map from the shell: it brings it into canonical
// form, decides which server is active, keeps that choice when the server switcher
// answers, and re-registers the device with the account server to start over with a
// fresh session.
class MainMenuState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    // The shell's copy of the account map, set when the page is made; afterwards the
    // menu's own map (changed in place) reads through `account`.
    Q_PROPERTY(QVariantMap accountData READ accountData WRITE setAccountData NOTIFY accountChanged)
    Q_PROPERTY(AccountMap* account READ account CONSTANT)
    Q_PROPERTY(QString activeServer READ activeServer NOTIFY serversChanged)
    Q_PROPERTY(bool hasActiveServer READ hasActiveServer NOTIFY serversChanged)
    Q_PROPERTY(QStringList servers READ servers NOTIFY serversChanged)
    // Non-blank entries of the server list ("Opciones: N").
    Q_PROPERTY(int serverOptions READ serverOptions NOTIFY serversChanged)
    Q_PROPERTY(QString serversSubtitle READ serversSubtitle NOTIFY serversChanged)
    Q_PROPERTY(QString userName READ userName NOTIFY accountChanged)
    // The ID panel's values; empty when there is none ("No disponible" on screen).
    Q_PROPERTY(QString idText READ idText NOTIFY identityChanged)
    Q_PROPERTY(QString pinText READ pinText NOTIFY accountChanged)
    Q_PROPERTY(QString clockText READ clockText NOTIFY clockChanged)
    Q_PROPERTY(QString lastSyncText READ lastSyncText NOTIFY clockChanged)
    Q_PROPERTY(bool refreshing READ refreshing NOTIFY refreshingChanged)
    Q_PROPERTY(bool restarting READ restarting NOTIFY refreshingChanged)
    // The account web site named by the banner and the ID panel (deployment value).
    Q_PROPERTY(QString webSite READ webSite CONSTANT)
    // [{key, title, subtitle, icon, colorA, colorB, image, highlight}] in screen order;
    // `key` is what openTile takes.
    Q_PROPERTY(QVariantList tiles READ tiles NOTIFY serversChanged)

public:
    static constexpr std::chrono::milliseconds kClockPeriod{30000};
    static inline const QString kLoadingId = QStringLiteral("Cargando ID...");
    static inline const QString kNoId = QStringLiteral("ID no disponible");

    explicit MainMenuState(QObject* parent = nullptr);
    explicit MainMenuState(ClassicServices services, QObject* parent = nullptr);
    ~MainMenuState() override;

    [[nodiscard]] QVariantMap accountData() const;
    void setAccountData(const QVariantMap& data);
    [[nodiscard]] AccountMap* account() const { return m_account; }

    [[nodiscard]] const QString& activeServer() const { return m_activeServer; }
    [[nodiscard]] bool hasActiveServer() const { return !m_activeServer.trimmed().isEmpty(); }
    [[nodiscard]] const QStringList& servers() const { return m_servers; }
    [[nodiscard]] int serverOptions() const;
    [[nodiscard]] QString serversSubtitle() const;
    [[nodiscard]] QString userName() const;
    [[nodiscard]] QString idText() const;
    [[nodiscard]] QString pinText() const;
    [[nodiscard]] const QString& deviceIdText() const { return m_deviceIdText; }
    [[nodiscard]] QString clockText() const;
    [[nodiscard]] QString lastSyncText() const;
    [[nodiscard]] bool refreshing() const { return m_refreshing; }
    [[nodiscard]] bool restarting() const { return m_restarting; }
    [[nodiscard]] static QString webSite();
    [[nodiscard]] QVariantList tiles() const;

    // Takes the account map into the menu's form and starts the clock and the device
    // id's read. Once; the page calls it when it is complete.
    Q_INVOKABLE void start();

    // "live", "vod", "series" (the content home in that mode), "profile", "servers".
    Q_INVOKABLE void openTile(const QString& key);
    Q_INVOKABLE void openLibrary();
    Q_INVOKABLE void openLive();
    Q_INVOKABLE void openSearch();
    // Registers the device again and starts the application over with the answer.
    Q_INVOKABLE void refreshConfig();
    // Puts the shown ID or PIN on the clipboard with a short message; nothing when empty.
    Q_INVOKABLE void copyId();
    Q_INVOKABLE void copyPin();

    QCoro::Task<> refreshFromBackendAndReload();
    QCoro::Task<> openServers();

    // The first server the map names, else `dns`, else `server`.
    [[nodiscard]] static QString initialServer(const QVariantMap& map);
    // The list with `active` first (the list's own entry when one matches, in its own
    // letter case; `active` itself when none does).
    [[nodiscard]] static QStringList reorderWithActive(const QStringList& list,
                                                       const QString& active);
    // The union of both lists, trimmed, without blanks or letter-case duplicates.
    [[nodiscard]] static QStringList mergeServers(const QStringList& first,
                                                  const QStringList& second);
    // "Última sincronización: …" for the map's `last_synced_at` at `now`; the date form
    // in the local time of `now`'s zone.
    [[nodiscard]] static QString lastSyncText(const QVariant& lastSynced, const QDateTime& now);

Q_SIGNALS:
    void accountChanged();
    void serversChanged();
    void identityChanged();
    void clockChanged();
    void refreshingChanged();

protected:
    void onClosed() override;

private:
    QCoro::Task<> loadDeviceId();
    QCoro::Task<> openPage(QString page, QVariantMap properties);
    void applyServer(const QString& server);
    void setRefreshing(bool refreshing);
    [[nodiscard]] QDateTime now() const;

    ClassicServices m_services;
    AccountMap* m_account;
    QString m_activeServer;
    QStringList m_servers;
    QString m_deviceIdText = kLoadingId;
    std::unique_ptr<Timer> m_clock;
    bool m_started = false;
    bool m_refreshing = false;
    bool m_restarting = false;
};

} // namespace lumivo
