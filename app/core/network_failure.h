#pragma once

#include <QHash>
#include <QObject>
#include <QString>

#include <exception>
#include <optional>

namespace lumivo {

Q_NAMESPACE

enum class FailureKind {
    timeout,
    tls,
    dns,
    noConnection,
    invalidResponse,
    unknown,
    invalidCredentials,
    forbidden,
    notFound,
    rateLimited,
    serverError,
    htmlInsteadOfData,
    accountExpired,
    responseTooLarge,
};
Q_ENUM_NS(FailureKind)

// Who has to act on a failure.
enum class FailureOwner { unknown, provider, user };
Q_ENUM_NS(FailureOwner)

[[nodiscard]] QString failureKindName(FailureKind kind);
[[nodiscard]] std::optional<FailureKind> failureKindFromName(const QString& name);
[[nodiscard]] QString failureOwnerName(FailureOwner owner);
// The string forms "FailureKind.<name>" and "FailureOwner.<name>".
[[nodiscard]] QString failureKindString(FailureKind kind);
[[nodiscard]] QString failureOwnerString(FailureOwner owner);

// The status and lower-case headers of an HTTP reply: all the classifier reads of it.
struct HttpHead {
    int status = 0;
    QHash<QString, QString> headers; // names in lower case
    std::optional<qint64> contentLength;

    [[nodiscard]] QString header(const QString& lowerName) const {
        return headers.value(lowerName);
    }
};

// The one description of a failed network operation. Also thrown as an exception.
class NetworkFailure : public std::exception {
public:
    NetworkFailure(FailureKind kind, std::optional<int> status, QString message,
                   FailureOwner owner);

    [[nodiscard]] FailureKind kind() const { return m_kind; }
    [[nodiscard]] std::optional<int> status() const { return m_status; }
    [[nodiscard]] const QString& message() const { return m_message; }
    [[nodiscard]] FailureOwner owner() const { return m_owner; }
    [[nodiscard]] QString code() const { return failureKindName(m_kind); }
    [[nodiscard]] QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

    // Classifies any error raised while talking to a server. Never fails.
    [[nodiscard]] static NetworkFailure fromException(const std::exception& error);
    [[nodiscard]] static NetworkFailure fromException(std::exception_ptr error);

    // Classifies a reply that arrived; none when it is usable.
    [[nodiscard]] static std::optional<NetworkFailure>
    fromResponse(const HttpHead& head, const std::optional<QString>& body = {});

    [[nodiscard]] static bool startsWithHtml(QStringView body);

    bool operator==(const NetworkFailure& o) const {
        return m_kind == o.m_kind && m_status == o.m_status && m_message == o.m_message &&
               m_owner == o.m_owner;
    }

private:
    FailureKind m_kind;
    std::optional<int> m_status;
    QString m_message;
    FailureOwner m_owner;
    QByteArray m_what;
};

} // namespace lumivo
