#pragma once

#include "core/http_client.h"

#include <QHash>
#include <QString>
#include <QUrl>

#include <QCoroTask>

#include <exception>
#include <functional>
#include <optional>

namespace lumivo {

// The failure of a check or a download; the message is shown to the user unchanged.
class UpdateException : public std::exception {
public:
    UpdateException(QString code, QString message);
    [[nodiscard]] const QString& code() const { return m_code; }
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    QString m_code;
    QString m_message;
    QByteArray m_what;
};

struct UpdateAsset {
    QUrl url;
    qint64 size = 0;
    QString sha256; // 64 lower-case hexadecimal digits
};

struct UpdateInfo {
    QString version;
    qint64 build = 0;
    QString notes;
    UpdateAsset asset;
};

// Where the signed notices come from and who may sign them.
struct UpdateConfig {
    // Host of the product web site, with ":port" when it is not the https default.
    QString siteHost;
    // Key id (16 lower-case hexadecimal digits) -> base64 Ed25519 public key.
    QHash<QString, QString> keys;
    // The per-user cache folder; the installer lands in its "updates" subfolder.
    QString cacheFolder;

    // The values this build was configured with.
    static UpdateConfig fromBuild();
    [[nodiscard]] bool isConfigured() const { return !siteHost.isEmpty() && !keys.isEmpty(); }
    [[nodiscard]] QUrl noticeUrl() const;
};

// Finds out whether a newer build is published (a notice signed with Ed25519) and
// downloads its installer, hashing it on the way.
class UpdateService {
public:
    static constexpr qint64 kMaxInstallerSize = 314572800;
    static constexpr qint64 kMaxNoticeSize = 64 * 1024;

    explicit UpdateService(qint64 currentBuild, UpdateConfig config = UpdateConfig::fromBuild(),
                           HttpClient client = HttpClient());

    // None when nothing newer is published for Windows.
    QCoro::Task<std::optional<UpdateInfo>> check();

    // Verifies and validates a notice; none when it offers nothing for Windows.
    [[nodiscard]] static std::optional<UpdateInfo> parseVerified(const QString& text,
                                                                 const UpdateConfig& config);

    using Progress = std::function<void(qint64 received, qint64 total)>;
    // The installer file, complete and verified. Only one download runs at a time in
    // the process: a call while one runs waits for it and gets its result.
    QCoro::Task<QString> download(UpdateInfo info, Progress onProgress = {});

    // Waits allowed by the download; tests shorten them.
    std::chrono::milliseconds headTimeout{30000};
    std::chrono::milliseconds gapTimeout{60000};
    std::chrono::milliseconds noticeTimeout{15000};

private:
    QCoro::Task<QString> runDownload(UpdateInfo info, Progress onProgress);

    qint64 m_currentBuild;
    UpdateConfig m_config;
    HttpClient m_client;
};

} // namespace lumivo
