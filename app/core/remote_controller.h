#pragma once

#include <QCoroTask>

namespace lumivo {

struct BuildFlags {
    // The remote-control lab feature; off in every build.
    static constexpr bool lab = false;
};

// Start-up hook of the remote-control feature. With the lab flag off it completes at
// once: it opens no port, starts no server and reads no setting.
class RemoteController {
public:
    static QCoro::Task<> start();
};

} // namespace lumivo
