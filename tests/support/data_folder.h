#pragma once

#include <QByteArray>
#include <QDirIterator>
#include <QFile>
#include <QString>
#include <QStringList>

#include <sys/stat.h>

namespace lumivo::test {

// The permission bits of a file or folder (0600, say); -1 when it is missing.
inline int fileMode(const QString& path) {
    struct stat info {};
    if (::stat(path.toLocal8Bit().constData(), &info) != 0)
        return -1;
    return int(info.st_mode & 07777);
}

// The files anywhere under `folder` (hidden ones, a database's log and shared-memory
// files among them) whose bytes hold `secret`; `read` counts the files looked into.
inline QStringList filesHolding(const QString& folder, const QByteArray& secret, int* read) {
    QStringList holding;
    QDirIterator files(folder, QDir::Files | QDir::Hidden | QDir::System,
                       QDirIterator::Subdirectories);
    while (files.hasNext()) {
        QFile file(files.next());
        if (!file.open(QIODevice::ReadOnly))
            continue;
        ++*read;
        if (file.readAll().contains(secret))
            holding.append(file.fileName());
    }
    return holding;
}

} // namespace lumivo::test
