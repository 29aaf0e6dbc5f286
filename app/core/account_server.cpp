#include "core/account_server.h"

#include "core/build_config.h"

namespace lumivo {

QString accountServer() {
#ifdef LUMIVO_TEST_HOOKS
    if (qEnvironmentVariableIsSet("LUMIVO_TEST_ACCOUNT_SERVER"))
        return qEnvironmentVariable("LUMIVO_TEST_ACCOUNT_SERVER");
#endif
    return QString::fromUtf8(build::kAccountServer);
}

} // namespace lumivo
