/*
 * Finds the per-user data folder and, for callers about to write, creates it and narrows its mode.
 */
#include "core/support_folder.h"

#include "core/private_files.h"

#include <QDir>
#include <QStandardPaths>

#include <stdexcept>

namespace lumivo {

QString supportFolder() {
    return QStandardPaths::writableLocation(QStandardPaths::AppDataLocation);
}

QString ensureSupportFolder() {
    const QString folder = supportFolder();
    // writableLocation gives an empty text when it can determine no location.
    if (folder.isEmpty() || !QDir().mkpath(folder))
        throw std::runtime_error("cannot create the application data folder " +
                                 QDir::toNativeSeparators(folder).toStdString());
    // The mode is no condition for success: the folder is returned either way.
    makeFolderPrivate(folder);
    return folder;
}

} // namespace lumivo
