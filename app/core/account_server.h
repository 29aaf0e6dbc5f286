#pragma once

#include <QString>

namespace lumivo {

// The account server this copy talks to: the deployment setting (build_config.h),
// empty when the build names none. Test builds let the LUMIVO_TEST_ACCOUNT_SERVER
// variable stand in for it, so a test can start the real program against a fixture
// server; release builds never read it.
[[nodiscard]] QString accountServer();

// The domain of the account web site that user texts name ("Desde …", the linking
// page's address): the deployment's web account domain, else the host of the product
// web site; empty when the build names neither. Test builds let the
// LUMIVO_TEST_WEB_ACCOUNT_DOMAIN variable stand in for it.
[[nodiscard]] QString webAccountDomain();

} // namespace lumivo
