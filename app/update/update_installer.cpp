/*
 * Starts a downloaded installer and then ends the app. install() derives the scope, one user or
 * all, from where the running executable lies, and passes it on as a switch. The system is reached
 * through the functions in platform(), one shared instance, so a replaced function affects later
 * calls too.
 */
#include "update/update_installer.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>
#include <QProcess>

namespace lumivo {

InstallerPlatform InstallerPlatform::system() {
    return InstallerPlatform{
        [] { return QCoreApplication::applicationFilePath(); },
        [] { return qEnvironmentVariable("LOCALAPPDATA"); },
        [](const QString& program, const QStringList& arguments) {
            return QProcess::startDetached(program, arguments);
        },
        [](int code) { QCoreApplication::exit(code); },
    };
}

InstallerPlatform& UpdateInstaller::platform() {
    static InstallerPlatform p = InstallerPlatform::system();
    return p;
}

bool UpdateInstaller::isSupported() {
    const QString folder = QFileInfo(platform().executablePath()).absolutePath();
    return QFileInfo::exists(QDir(folder).filePath(QStringLiteral("unins000.exe")));
}

bool UpdateInstaller::isPerUserInstall(const QString& executablePath, const QString& localAppData) {
    // Windows paths: either separator, any letter case.
    const auto normal = [](QString p) { return p.replace(u'\\', u'/').toLower(); };
    // An empty folder would be a prefix of any path and make each copy look per-user, so it is
    // ruled out first.
    return !localAppData.isEmpty() && normal(executablePath).startsWith(normal(localAppData));
}

QStringList UpdateInstaller::installerArguments(bool perUser) {
    return {QStringLiteral("/SILENT"), QStringLiteral("/SUPPRESSMSGBOXES"),
            QStringLiteral("/NORESTART"),
            perUser ? QStringLiteral("/CURRENTUSER") : QStringLiteral("/ALLUSERS")};
}

QString UpdateInstaller::install(const QString& file) {
    InstallerPlatform& p = platform();
    const bool perUser = isPerUserInstall(p.executablePath(), p.localAppData());
    if (!p.startDetached(file, installerArguments(perUser)))
        return QStringLiteral("start_failed");
    // Reached only after a successful start; otherwise the app keeps running and can report the
    // failure. QCoreApplication::exit() returns, so the result still reaches the caller.
    p.exitProcess(0);
    return QStringLiteral("started");
}

} // namespace lumivo
