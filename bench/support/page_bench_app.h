#pragma once

// The process of a page benchmark: settings and data in a private home of its own, Qt
// Quick's software renderer (the same on every machine, no GPU in between), the
// application's names; the load average printed as it starts.

#include "bench_measure.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTemporaryDir>

#include <cstdio>

namespace lumivo::bench {

class PageBenchApp {
public:
    PageBenchApp(int& argc, char** argv)
        : m_home(prepare(m_dir))
        , m_app(argc, argv) {
        std::printf("load average before: %s\n", loadAverage().constData());
    }

private:
    // Runs before the application object exists, as these must.
    static bool prepare(const QTemporaryDir& dir) {
        qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toUtf8());
        qputenv("XDG_DATA_HOME", dir.filePath(QStringLiteral("data")).toUtf8());
        QQuickWindow::setGraphicsApi(QSGRendererInterface::Software);
        QCoreApplication::setOrganizationName(QStringLiteral("Lumivo"));
        QCoreApplication::setApplicationName(QStringLiteral("Lumivo"));
        return true;
    }

    QTemporaryDir m_dir;
    bool m_home;
    QGuiApplication m_app;
};

} // namespace lumivo::bench
