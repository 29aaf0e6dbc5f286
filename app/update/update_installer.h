#pragma once

#include <QString>
#include <QStringList>

#include <functional>

namespace lumivo {

// What the installer needs of the platform; tests replace the parts.
struct InstallerPlatform {
    std::function<QString()> executablePath;
    std::function<QString()> localAppData; // the "LOCALAPPDATA" folder, empty when unset
    // Starts a process that outlives ours, without a shell; false when it did not start.
    std::function<bool(const QString& program, const QStringList& arguments)> startDetached;
    std::function<void(int code)> exitProcess;

    static InstallerPlatform system();
};

// Only a copy installed by its installer updates itself; the downloaded installer is
// started silently for the current user or for all users, as this copy was installed.
class UpdateInstaller {
public:
    [[nodiscard]] static bool isSupported();
    // "started" once the installer runs and the app is ending; any other text says why not.
    static QString install(const QString& file);

    [[nodiscard]] static bool isPerUserInstall(const QString& executablePath,
                                               const QString& localAppData);
    [[nodiscard]] static QStringList installerArguments(bool perUser);

    static InstallerPlatform& platform();
};

} // namespace lumivo
