#include "api/xtream_api_exception.h"

namespace lumivo {

XtreamApiException::XtreamApiException(QString kind, NetworkFailure failure)
    : m_kind(std::move(kind))
    , m_failure(std::move(failure))
    , m_what(toString().toUtf8()) {}

XtreamApiException XtreamApiException::fromFailure(NetworkFailure failure) {
    const FailureKind k = failure.kind();
    const bool auth = k == FailureKind::invalidCredentials || k == FailureKind::forbidden ||
                      k == FailureKind::accountExpired;
    return XtreamApiException(auth ? QStringLiteral("auth") : QStringLiteral("network"),
                              std::move(failure));
}

QString XtreamApiException::toString() const {
    return QStringLiteral("XtreamApiException(%1): %2").arg(m_kind, m_failure.message());
}

} // namespace lumivo
