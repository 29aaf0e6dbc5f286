/*
 * Points a test process at private folders through environment variables and answers the paths
 * tests need. prepare() must run before the application object, because Qt chooses its platform
 * plugin when that is built.
 */
#include "test_environment.h"

#include <QDir>
#include <QStandardPaths>
#include <QTemporaryDir>

#include <cstdlib>

namespace lumivo::test {

namespace {
QTemporaryDir* g_home = nullptr;
}

void TestEnvironment::prepare() {
    // A second call changes nothing, so the folder stays the same for the whole process.
    if (g_home)
        return;
    // QTemporaryDir replaces the XXXXXX with random characters, so test processes running side by
    // side get separate folders.
    g_home = new QTemporaryDir(QDir::tempPath() + QStringLiteral("/lumivo-test-XXXXXX"));
    const QByteArray root = g_home->path().toUtf8();
    for (const char* sub : {"/config", "/data", "/cache", "/state", "/runtime"})
        QDir().mkpath(QString::fromUtf8(root + sub));
    ::setenv("HOME", root.constData(), 1);
    ::setenv("XDG_CONFIG_HOME", (root + "/config").constData(), 1);
    ::setenv("XDG_DATA_HOME", (root + "/data").constData(), 1);
    ::setenv("XDG_CACHE_HOME", (root + "/cache").constData(), 1);
    ::setenv("XDG_STATE_HOME", (root + "/state").constData(), 1);
    // A platform set by the caller wins; otherwise no display is needed.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM"))
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    QStandardPaths::setTestModeEnabled(true);
}

QString TestEnvironment::home() {
    return g_home ? g_home->path() : QString();
}

QString TestEnvironment::mediaFixtures() {
    return QStringLiteral(LUMIVO_MEDIA_FIXTURES);
}

QString TestEnvironment::sourceDir() {
    return QStringLiteral(LUMIVO_SOURCE_DIR);
}

} // namespace lumivo::test
