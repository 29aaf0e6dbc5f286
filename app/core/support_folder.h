#pragma once

#include <QString>

namespace lumivo {

// The per-user folder of the application's data files (the catalog among them): the
// roaming application data folder, then the organisation and application names the
// runner sets ("Lumivo", "Lumivo"). Not created here.
[[nodiscard]] QString supportFolder();

// The support folder, created with any missing parents and readable by the user only
// (private_files.h); fails with std::runtime_error when it cannot be made.
QString ensureSupportFolder();

} // namespace lumivo
