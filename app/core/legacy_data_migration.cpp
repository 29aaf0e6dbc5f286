/*
 * Copies the data folder of an earlier version into the current support folder and leaves a marker
 * file behind, whose presence makes later runs skip the work. migrateNow holds the whole decision
 * and does the copy synchronously; the two public coroutines only wrap it. migrateLegacyData lets
 * its exceptions reach whoever awaits the task, while the start-up path logs them and carries on.
 */
#include "core/legacy_data_migration.h"

#include "core/app_logger.h"
#include "core/private_files.h"
#include "core/support_folder.h"

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QSaveFile>
#include <QStandardPaths>

#include <stdexcept>

namespace lumivo {

namespace {

// The presence of this file alone decides whether the new folder counts as already in use.
const QString kCatalogFile = QStringLiteral("lumivo_catalog.db");

[[noreturn]] void fail(const QString& what, const QString& path) {
    throw std::runtime_error((what + u' ' + QDir::toNativeSeparators(path)).toStdString());
}

// QSaveFile writes to a temporary file and renames it on commit, so the marker appears whole or
// not at all. migrateNow tests only that it exists; the text is for a person who opens the folder.
void writeMarker(const QString& legacyFolder, const QString& text) {
    QSaveFile marker(QDir(legacyFolder).filePath(kLegacyMarkerFile));
    if (!marker.open(QIODevice::WriteOnly) || marker.write(text.toUtf8()) < 0 || !marker.commit())
        fail(QStringLiteral("cannot write the migration marker in"), legacyFolder);
}

// The earlier folder's files replace those of the same name in the new one.
void copyTree(const QString& source, const QString& target) {
    // mkpath also succeeds when the folder is already there, so the copy can merge into an
    // existing one.
    if (!QDir().mkpath(target))
        fail(QStringLiteral("cannot create"), target);
    makeFolderPrivate(target);
    // Without Hidden, dot files would be left behind; without NoDotAndDotDot the recursion would
    // enter the folder itself and its parent.
    const QFileInfoList entries = QDir(source).entryInfoList(
        QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot, QDir::NoSort);
    for (const QFileInfo& entry : entries) {
        const QString to = QDir(target).filePath(entry.fileName());
        // A link could lead out of the folder or back into it (endlessly); the earlier
        // version made none.
        if (entry.isSymbolicLink())
            continue;
        if (entry.isDir()) {
            copyTree(entry.filePath(), to);
        } else if (entry.isFile()) {
            // QFile::copy refuses to overwrite, so a file of the same name has to go first.
            if (QFileInfo::exists(to) && !QFile::remove(to))
                fail(QStringLiteral("cannot replace"), to);
            if (!QFile::copy(entry.filePath(), to))
                fail(QStringLiteral("cannot copy"), entry.filePath());
            // QFile::copy gives the new file the permissions of its source, so this has to come
            // after the copy.
            makeFilePrivate(to);
        }
    }
}

QString localTimestamp(const Clock& clock) {
    return QDateTime::fromMSecsSinceEpoch(clock.nowMs(), Qt::LocalTime)
        .toString(QStringLiteral("yyyy-MM-ddTHH:mm:ss.zzz"));
}

LegacyMigration migrateNow(const QString& legacyFolder, const QString& newFolder,
                           const Clock& clock) {
    // False for a missing path and also for a plain file of that name.
    if (!QFileInfo(legacyFolder).isDir())
        return LegacyMigration::noLegacyData;
    // Has to come before the catalog test: after a finished migration the new folder holds the
    // copied catalog, and the other order would report newDataPresent and overwrite the marker's
    // text.
    if (QFileInfo::exists(QDir(legacyFolder).filePath(kLegacyMarkerFile)))
        return LegacyMigration::alreadyDone;
    // Other files in the new folder do not stop the migration; copyTree replaces those whose names
    // match.
    if (QFileInfo::exists(QDir(newFolder).filePath(kCatalogFile))) {
        writeMarker(legacyFolder,
                    QStringLiteral("No migrado: la carpeta nueva ya tenía catálogo.\n"));
        return LegacyMigration::newDataPresent;
    }
    copyTree(legacyFolder, newFolder);
    writeMarker(legacyFolder,
                QStringLiteral("Datos copiados a ") + QDir::toNativeSeparators(newFolder) +
                    QStringLiteral(" el ") + localTimestamp(clock) +
                    QStringLiteral(".\nEsta carpeta puede borrarse cuando se compruebe que "
                                   "Lumivo funciona.\n"));
    return LegacyMigration::migrated;
}

void migrateSupportFolder() {
    try {
        // An empty folder is thrown into the handler below, so it is logged like a failed copy.
        // QDir would otherwise take an empty path for the working directory.
        const QString folder = supportFolder();
        if (folder.isEmpty())
            throw std::runtime_error("no application data folder");
        const QString legacy = legacyDataFolder(folder);
        if (migrateNow(legacy, folder, Clock::system()) == LegacyMigration::migrated)
            AppLogger::warn(
                QStringLiteral("Datos de la versión anterior copiados a la carpeta nueva"));
    } catch (const std::exception& e) {
        // The application starts in every case; the next start tries again.
        AppLogger::error(QStringLiteral("No se pudieron migrar los datos de la versión anterior"),
                         e);
    }
}

} // namespace

QString legacyMigrationName(LegacyMigration result) {
    switch (result) {
    case LegacyMigration::noLegacyData:
        return QStringLiteral("noLegacyData");
    case LegacyMigration::alreadyDone:
        return QStringLiteral("alreadyDone");
    case LegacyMigration::newDataPresent:
        return QStringLiteral("newDataPresent");
    case LegacyMigration::migrated:
        return QStringLiteral("migrated");
    }
    // Reached only by a value outside the enumeration. Leaving out a default case lets the
    // compiler warn when an enumerator is added.
    return {};
}

QString legacyDataFolder(const QString& supportFolder) {
#ifdef _WIN32
    // The support folder is <roaming application data>\<company>\<product>.
    const QString base = QDir::cleanPath(supportFolder + QStringLiteral("/../.."));
#else
    // The same place on Linux: the user's data folder that holds <organisation>/<name>.
    Q_UNUSED(supportFolder);
    // GenericDataLocation, unlike AppDataLocation, has no organisation or application name
    // appended, so there is nothing to climb out of.
    const QString base = QStandardPaths::writableLocation(QStandardPaths::GenericDataLocation);
#endif
    return QDir(base).filePath(QStringLiteral("com.example/Lumivo"));
}

// Nothing is awaited inside, so the copy runs to its end on the calling thread. The folders are
// taken by value and live in the coroutine frame; the clock is a reference.
QCoro::Task<LegacyMigration> migrateLegacyData(QString legacyFolder, QString newFolder,
                                               const Clock& clock) {
    co_return migrateNow(legacyFolder, newFolder, clock);
}

QCoro::Task<> migrateLegacyWindowsDataIfNeeded() {
    migrateSupportFolder();
    co_return;
}

} // namespace lumivo
