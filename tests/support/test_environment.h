#pragma once

#include <QString>

namespace lumivo::test {

// Gives the test process a private HOME and XDG folders and switches QStandardPaths to
// test mode, before any application object exists. The secure-store session (a real
// gnome-keyring on a private D-Bus) is started by the test runner script.
class TestEnvironment {
public:
    static void prepare();
    [[nodiscard]] static QString home();
    // Folder with the media fixtures made at build time (MPEG-TS, HLS).
    [[nodiscard]] static QString mediaFixtures();
    [[nodiscard]] static QString sourceDir();
};

} // namespace lumivo::test
