#pragma once

#include "screens/classic/classic_services.h"
#include "ui/page_state.h"

#include <QDateTime>
#include <QHash>
#include <QString>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>
#include <QtQml/qqmlregistration.h>

#include <QCoroTask>

namespace lumivo {

// "Mi Cuenta": the account's identity and its IPTV credentials, which the user edits
// (user, password, up to five Xtream servers, the first being the principal one), tests
// and saves to the session, the registration and, with a token, the account server.
// The page works on its own copy of the account map and hands nothing back.
class ProfileState : public PageState {
    Q_OBJECT
    QML_ELEMENT
    Q_PROPERTY(QVariantMap accountData READ accountData WRITE setAccountData NOTIFY changed)
    Q_PROPERTY(QString user READ user NOTIFY changed)
    Q_PROPERTY(QString password READ password NOTIFY changed)
    // The five server fields and their errors; `visibleFields` of them show.
    Q_PROPERTY(QStringList serverFields READ serverFields NOTIFY changed)
    Q_PROPERTY(QStringList serverErrors READ serverErrors NOTIFY changed)
    Q_PROPERTY(int visibleFields READ visibleFields NOTIFY changed)
    Q_PROPERTY(int usedServers READ usedServers NOTIFY changed)
    Q_PROPERTY(bool showPassword READ showPassword NOTIFY changed)
    Q_PROPERTY(bool saving READ saving NOTIFY changed)
    Q_PROPERTY(bool canSave READ canSave NOTIFY changed)
    // The row of the server under test; -1 when none.
    Q_PROPERTY(int testing READ testing NOTIFY changed)
    // [{label, value, copyLabel}]: the account card's rows ("Sincronizacion" has its
    // button beside it in the view).
    Q_PROPERTY(QVariantList accountRows READ accountRows NOTIFY changed)
    Q_PROPERTY(QString inUseLine READ inUseLine NOTIFY changed)
    // [{address, principal, lastTest, pingLine}] for `servers()`.
    Q_PROPERTY(QVariantList serverEntries READ serverEntries NOTIFY changed)

public:
    static constexpr int kFields = 5;
    static constexpr std::chrono::milliseconds kTestLimit{6000};
    static inline const QString kSampleServer = QStringLiteral("http://mi-servidor.example:8080");

    explicit ProfileState(QObject* parent = nullptr);
    explicit ProfileState(ClassicServices services, QObject* parent = nullptr);
    ~ProfileState() override;

    [[nodiscard]] const QVariantMap& accountData() const { return m_creds; }
    void setAccountData(const QVariantMap& data);
    [[nodiscard]] const QString& user() const { return m_user; }
    [[nodiscard]] const QString& password() const { return m_pass; }
    [[nodiscard]] const QStringList& serverFields() const { return m_fields; }
    [[nodiscard]] const QStringList& serverErrors() const { return m_errors; }
    [[nodiscard]] int visibleFields() const { return m_visible; }
    [[nodiscard]] int usedServers() const { return int(servers().size()); }
    [[nodiscard]] bool showPassword() const { return m_showPassword; }
    [[nodiscard]] bool saving() const { return m_saving; }
    [[nodiscard]] bool canSave() const;
    [[nodiscard]] int testing() const { return m_testing; }
    [[nodiscard]] QVariantList accountRows() const;
    [[nodiscard]] QString inUseLine() const;
    [[nodiscard]] QVariantList serverEntries() const;
    [[nodiscard]] const QString& deviceIdText() const { return m_deviceId; }
    // The servers of the visible fields, trimmed, blanks dropped, in field order.
    [[nodiscard]] QStringList servers() const;
    [[nodiscard]] QString lastTestOf(const QString& address) const;

    // Fills the fields from the map and reads the device id. Once.
    Q_INVOKABLE void start();
    Q_INVOKABLE void setUser(const QString& text);
    Q_INVOKABLE void setPassword(const QString& text);
    Q_INVOKABLE void setServer(int field, const QString& text);
    Q_INVOKABLE void addServer();
    Q_INVOKABLE void togglePassword();
    // "Guardar en servidor" and "Sincronizar ahora".
    Q_INVOKABLE void save();
    Q_INVOKABLE void testServer(int row);
    Q_INVOKABLE void makePrincipal(int row);
    Q_INVOKABLE void deleteServer(int row);
    Q_INVOKABLE void copy(const QString& label, const QString& value);

    QCoro::Task<> saveConfig();
    QCoro::Task<> runTest(int row, QString address);
    QCoro::Task<> confirmDelete(int row);

    // Blank is valid; anything else needs "http://" or "https://" (lower case) and a host.
    [[nodiscard]] static bool isValidUrl(const QString& text);
    [[nodiscard]] static QStringList sanitizeServers(const QStringList& list);
    // "Sin sincronizar", the text itself when it is no date, "hace …", or the local date.
    [[nodiscard]] static QString formatLastSync(const QVariant& value, const QDateTime& now);
    [[nodiscard]] static QString formatError(const QString& text);

Q_SIGNALS:
    void changed();

private:
    QCoro::Task<> loadDeviceId();
    void validate(int field);
    void fill(const QStringList& servers);
    [[nodiscard]] bool anyError() const;

    ClassicServices m_services;
    QVariantMap m_creds;
    QString m_user;
    QString m_pass;
    QStringList m_fields;
    QStringList m_errors;
    int m_visible = 1;
    bool m_showPassword = false;
    bool m_saving = false;
    bool m_started = false;
    int m_testing = -1;
    QHash<QString, QString> m_results;
    QString m_deviceId;
};

} // namespace lumivo
