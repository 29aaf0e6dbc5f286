/*
 * Supplies the start-up coroutine, which finishes without doing any work.
 */
#include "core/remote_controller.h"

namespace lumivo {

QCoro::Task<> RemoteController::start() {
    if constexpr (!BuildFlags::lab)
        co_return;
}

} // namespace lumivo
