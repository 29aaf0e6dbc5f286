#pragma once

#include <QString>

namespace lumivo {

// The user's data (the catalog with its channel and guide addresses, what is copied from
// an earlier version) is readable by the user only: folders 0700, files 0600, where the
// platform has such modes. On Windows the user's profile folders already keep other
// users out, and these do nothing.

// Gives an existing folder mode 0700; false when that failed.
bool makeFolderPrivate(const QString& path);
// Gives an existing file mode 0600; a missing file is left missing. False when that failed.
bool makeFilePrivate(const QString& path);
// Creates the file empty with mode 0600 when it is missing, so that what opens it next
// (SQLite, whose log and shared-memory files take the database file's mode) never makes
// it readable by others, even for a moment; an existing one gets mode 0600.
bool createPrivateFile(const QString& path);

} // namespace lumivo
