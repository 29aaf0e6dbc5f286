#pragma once

#include "core/clock.h"

#include <QCoroTask>
#include <QString>

namespace lumivo {

// What one look at the earlier version's data folder found and did.
enum class LegacyMigration { noLegacyData, alreadyDone, newDataPresent, migrated };

[[nodiscard]] QString legacyMigrationName(LegacyMigration result);

// Left in the earlier folder once it has been dealt with, by a copy or by finding a
// catalog in the new folder; the earlier folder is otherwise never changed.
inline const QString kLegacyMarkerFile = QStringLiteral(".migrado_a_Lumivo");

// The earlier version's folder beside the support folder: the per-user data folder above
// it, then "com.example", then "Lumivo".
[[nodiscard]] QString legacyDataFolder(const QString& supportFolder);

// Copies the earlier version's data folder into the support folder once, before anything
// opens the catalog or reads the settings. Never fails: a failure is logged and tried
// again at the next start.
QCoro::Task<> migrateLegacyWindowsDataIfNeeded();

// The decision and the copy for two given folders. Never copies over an existing
// catalog; the marker is written only after the whole copy succeeded. File-system
// errors reach the caller (std::runtime_error with the path).
QCoro::Task<LegacyMigration> migrateLegacyData(QString legacyFolder, QString newFolder,
                                               const Clock& clock = Clock::system());

} // namespace lumivo
