/*
 * Builds the secure store early by asking for its instance.
 */
#include "secure_storage_plugin.h"

#include "secure_storage_service.h"

namespace lumivo {

void registerSecureStoragePlugin() {
    static_cast<void>(SecureStorageService::instance());
}

} // namespace lumivo
