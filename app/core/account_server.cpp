/*
 * Picks the account server and web domain from build constants, with environment overrides in
 * test-hook builds.
 */
#include "core/account_server.h"

#include "core/build_config.h"

#include <QUrl>

namespace lumivo {

QString accountServer() {
#ifdef LUMIVO_TEST_HOOKS
    // A variable that is set but empty still wins, so a test can simulate a build without a
    // server.
    if (qEnvironmentVariableIsSet("LUMIVO_TEST_ACCOUNT_SERVER"))
        return qEnvironmentVariable("LUMIVO_TEST_ACCOUNT_SERVER");
#endif
    return QString::fromUtf8(build::kAccountServer);
}

QString webAccountDomain() {
#ifdef LUMIVO_TEST_HOOKS
    if (qEnvironmentVariableIsSet("LUMIVO_TEST_WEB_ACCOUNT_DOMAIN"))
        return qEnvironmentVariable("LUMIVO_TEST_WEB_ACCOUNT_DOMAIN").trimmed();
#endif
    const QString domain = QString::fromUtf8(build::kWebAccountDomain).trimmed();
    if (!domain.isEmpty())
        return domain;
    return QUrl(QString::fromUtf8(build::kWebSite).trimmed()).host();
}

} // namespace lumivo
