#pragma once

#include <QJsonValue>
#include <QStringList>
#include <QUrl>
#include <QVariantMap>

#include <QCoroTask>

#include <chrono>
#include <optional>

namespace lumivo {

// The client of the account server's account API (JSON over HTTPS). It never throws:
// every reply and every failure becomes a result map {success, message, code, ...}
// that the screens read. Server messages are masked and shortened before they are
// shown; the raw reply of a failed call is kept only masked, under "body".
class AuthService {
public:
    struct Options {
        // The account server, e.g. "https://cuentas.example" (empty: not configured).
        // https is required except for loopback test servers.
        QString server;
        // Limit of one whole request: connection, sending and the complete reply.
        std::chrono::milliseconds requestLimit{12000};
    };

    // Largest reply accepted; anything bigger is an invalid reply.
    static constexpr qint64 kMaxReplyBytes = 1024 * 1024;

    // The deployment's account server (build_config.h).
    AuthService();
    explicit AuthService(Options options);

    // base + "/api", or empty when the server is not configured or not acceptable.
    [[nodiscard]] QString apiBase() const;

    [[nodiscard]] QCoro::Task<QVariantMap> registerDevice(const QString& deviceName,
                                                          const QString& pin,
                                                          const QString& platform,
                                                          const QString& publicId) const;
    [[nodiscard]] QCoro::Task<QVariantMap> loadIptvConfig(const QString& token) const;
    [[nodiscard]] QCoro::Task<QVariantMap> saveIptvConfig(const QString& serverAddress,
                                                          const std::optional<QString>& pass,
                                                          const std::optional<QString>& user,
                                                          const QString& token,
                                                          const QStringList& xtreamUrls) const;

    // Exposed for tests: the pieces that turn a reply into a result.
    [[nodiscard]] static std::optional<QString> safeMessage(const QJsonValue& value);
    [[nodiscard]] static QStringList asStringList(const QJsonValue& value);
    [[nodiscard]] static QVariantMap normalizePayload(const QJsonObject& data,
                                                      const QVariant& token);
    [[nodiscard]] static QString userAgent();

    struct Config {
        QUrl base;       // valid when usable
        QString host;    // for log lines
        QString refusal; // code when the server cannot be used
        QString refusalMessage;
        std::chrono::milliseconds requestLimit;
    };

private:
    Config m_config;
};

} // namespace lumivo
