#pragma once

#include "core/network_failure.h"

#include <QString>

#include <exception>

namespace lumivo {

// A failed Xtream Codes call: "auth" when the account itself was refused (credentials,
// access, expiry), "network" for everything else. Screens show `message` unchanged.
class XtreamApiException : public std::exception {
public:
    [[nodiscard]] static XtreamApiException fromFailure(NetworkFailure failure);

    [[nodiscard]] const QString& kind() const { return m_kind; }
    [[nodiscard]] const QString& message() const { return m_failure.message(); }
    [[nodiscard]] const NetworkFailure& failure() const { return m_failure; }
    [[nodiscard]] bool isAuth() const { return m_kind == u"auth"; }
    [[nodiscard]] QString toString() const;
    const char* what() const noexcept override { return m_what.constData(); }

private:
    XtreamApiException(QString kind, NetworkFailure failure);

    QString m_kind;
    NetworkFailure m_failure;
    QByteArray m_what;
};

} // namespace lumivo
