// The Lumivo program as Qt starts it: a top-level Qt Quick window running the app
// library. On Windows the Win32 layer in win32/ starts the process instead and holds
// the same window as the content of its own top-level window.
#include "host_window.h"

#include "core/app_logger.h"
#include "core/build_config.h"
#include "core/process_end.h"
#include "main.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <cstdio>

namespace {

// The program's arguments as UTF-8, without the program name.
QStringList readArguments(const QGuiApplication& app) {
    QStringList args = app.arguments(); // decoded from the platform's own form
    if (!args.isEmpty())
        args.removeFirst();
    for (const QString& arg : std::as_const(args))
        HostWindow::trace("argument: " + arg.toUtf8().toHex());
    return args;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything can warn: every message of the process passes the redactor.
    lumivo::AppLogger::installMessageHandler();
    // libmpv's render API needs OpenGL, and the window must be created with it.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QCoreApplication::setOrganizationName(QStringLiteral("Lumivo"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivo"));
    QCoreApplication::setApplicationVersion(QString::fromUtf8(lumivo::build::kVersion));

    int code = 0;
    {
        QGuiApplication app(argc, argv);
        {
            HostWindow window;
            // The root view imports what the plugins register.
            lumivo::registerNativePlugins(window);
            if (!lumivo::appMain(window, readArguments(app))) {
                std::fputs("Failed to create view controller.\n", stderr);
                code = 1;
            } else {
                window.show();
                code = app.exec();
            }
        }
    } // the window first, then the application object with its end-of-run routines
    lumivo::endProcess(code);
}
