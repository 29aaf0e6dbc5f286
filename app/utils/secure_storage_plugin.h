#pragma once

namespace lumivo {

// Makes the process-wide secure store, so that the first secret read or written does
// not pay for it.
void registerSecureStoragePlugin();

} // namespace lumivo
