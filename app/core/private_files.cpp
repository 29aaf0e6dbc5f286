/*
 * Narrows files and folders to their owner through POSIX modes, with stubs that report success on
 * Windows. The folder and file calls share one helper, which looks at the path itself before it
 * changes anything.
 */
#include "core/private_files.h"

#ifndef _WIN32
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#endif

namespace lumivo {

#ifdef _WIN32

bool makeFolderPrivate(const QString&) {
    return true;
}

bool makeFilePrivate(const QString&) {
    return true;
}

bool createPrivateFile(const QString&) {
    return true;
}

#else

namespace {

bool setMode(const QString& path, mode_t mode) {
    const QByteArray native = path.toLocal8Bit();
    struct stat info {};
    // lstat describes a link itself, where stat would describe its target. A missing path counts
    // as success, since there is nothing to narrow.
    if (::lstat(native.constData(), &info) != 0)
        return errno == ENOENT;
    // A link is not followed: it could make another file private, or a file elsewhere.
    if (S_ISLNK(info.st_mode))
        return false;
    if ((info.st_mode & 07777) == mode)
        return true;
    return ::chmod(native.constData(), mode) == 0;
}

} // namespace

bool makeFolderPrivate(const QString& path) {
    return setMode(path, S_IRWXU);
}

bool makeFilePrivate(const QString& path) {
    return setMode(path, S_IRUSR | S_IWUSR);
}

bool createPrivateFile(const QString& path) {
    const QByteArray native = path.toLocal8Bit();
    // O_EXCL makes open fail with EEXIST when the path exists, so success here means the file was
    // created by this call; an existing one goes through setMode below.
    const int fd =
        ::open(native.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
    if (fd >= 0) {
        ::close(fd);
        return true;
    }
    if (errno != EEXIST)
        return false;
    return makeFilePrivate(path);
}

#endif

} // namespace lumivo
