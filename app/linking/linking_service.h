#pragma once

#include "core/clock.h"
#include "linking/linking_payload.h"

#include <QDateTime>
#include <QJsonObject>
#include <QList>
#include <QMap>
#include <QString>

#include <QCoroTask>

#include <chrono>
#include <exception>
#include <memory>
#include <optional>

namespace lumivo {

class SecureStorageService;

// The one failure of the linking client. `message` is Spanish and shown unchanged.
class LinkingException : public std::exception {
public:
    LinkingException(QString code, QString message, std::optional<int> status = std::nullopt);

    [[nodiscard]] const QString& code() const { return m_code; }
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] std::optional<int> status() const { return m_status; }
    // "LinkingException(code, status)", the status "null" when there is none.
    [[nodiscard]] QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    QString m_message;
    std::optional<int> m_status;
    QByteArray m_what;
};

struct PairingCode {
    QString code;
    QDateTime expiresAt;
};

struct PendingWebSession {
    qint64 id = 0;
    QString webPublicKey;
};

// Exactly one of payload and error is set.
struct InboxItem {
    qint64 id = 0;
    std::optional<PairingPayload> payload;
    std::optional<QString> error;
};

struct InboxPoll {
    QList<InboxItem> items;
    QList<PendingWebSession> sessions;
};

// The secure store with nullable values: none or empty deletes the key.
class SecureSecretKv {
public:
    explicit SecureSecretKv(SecureStorageService& store);
    QCoro::Task<std::optional<QString>> read(const QString& key);
    QCoro::Task<> write(const QString& key, const std::optional<QString>& value);
    QCoro::Task<> remove(const QString& key);

private:
    SecureStorageService* m_store;
};

struct LinkingOptions {
    // The account server: a host or an address; empty means not configured. https is
    // required except for loopback test servers. None takes the deployment's server.
    std::optional<QString> server;
    // None: the process-wide secure store.
    SecureStorageService* store = nullptr;
    // None: the system's secure generator.
    RandomSource* random = nullptr;
    // Longest wait for the reply head and for each later piece of its body.
    std::chrono::milliseconds timeout{15000};
};

// The device's client of the linking API on the account server. Its secrets (token,
// device id, device key, list references) live in the secure store and are shared by
// every instance; registration and key creation are single-flight across the process.
class LinkingService {
public:
    static inline const QString kTokenKey = QStringLiteral("lumivo_link_token");
    static inline const QString kDeviceIdKey = QStringLiteral("lumivo_link_device_id");
    static inline const QString kSecretKeyKey = QStringLiteral("lumivo_link_sk");
    static inline const QString kRefsKey = QStringLiteral("lumivo_link_refs");
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;

    LinkingService(QString appVersion, QString deviceName, LinkingOptions options = {});
    ~LinkingService();
    LinkingService(const LinkingService&) = delete;
    LinkingService& operator=(const LinkingService&) = delete;

    // base + "/api/v2", or empty when the server is not configured or not acceptable.
    [[nodiscard]] QString apiBase() const;

    QCoro::Task<bool> isRegistered();
    QCoro::Task<QString> publicKeyBase64();
    QCoro::Task<PairingCode> newPairingCode();
    QCoro::Task<InboxPoll> poll();
    // result: "imported", "failed" or "rejected".
    QCoro::Task<> ack(qint64 id, QString result);
    QCoro::Task<> sendSummary(PendingWebSession session, QList<DeviceListSummary> lists);
    QCoro::Task<> unlink();

    QCoro::Task<QString> refFor(qint64 sourceId);
    QCoro::Task<std::optional<qint64>> sourceIdForRef(QString ref);
    // The reference now names this list (one that took the place of the list it named):
    // the web's later messages about it reach the new list.
    QCoro::Task<> moveRef(QString ref, qint64 sourceId);

    [[nodiscard]] static QByteArray encodeSummary(const QList<DeviceListSummary>& lists);

    struct State;

private:
    std::shared_ptr<State> m_state;
};

} // namespace lumivo
