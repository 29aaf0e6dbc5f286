#pragma once

#include <map>

namespace lumivo {

// The schema steps of the catalog, by the version each one brings the file to. Every
// step is one SQL script; CatalogDb runs each in a transaction of its own together
// with the new user_version.
[[nodiscard]] const std::map<int, const char*>& catalogMigrations();

} // namespace lumivo
