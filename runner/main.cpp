// The Lumivo program. Windows-only start-up (console attachment, COM, title bar theme)
// stays behind _WIN32; the rest is the same on every platform.
#include "host_window.h"

#include "core/app_logger.h"
#include "core/process_end.h"
#include "main.h"

#include <QGuiApplication>
#include <QQuickWindow>
#include <QSGRendererInterface>

#include <clocale>
#include <cstdio>

#ifdef _WIN32
#include <objbase.h>
#include <windows.h>
#endif

namespace {

#ifdef _WIN32
// Output goes to the console the program was started from, if any.
void attachParentConsole() {
    if (AttachConsole(ATTACH_PARENT_PROCESS)) {
        FILE* unused = nullptr;
        freopen_s(&unused, "CONOUT$", "w", stdout);
        freopen_s(&unused, "CONOUT$", "w", stderr);
    }
}
#endif

// The program's arguments as UTF-8, without the program name.
QStringList readArguments(const QGuiApplication& app) {
    QStringList args = app.arguments(); // decoded from the platform's own form
    if (!args.isEmpty())
        args.removeFirst();
    return args;
}

} // namespace

int main(int argc, char** argv) {
    // Before anything can warn: every message of the process passes the redactor.
    lumivo::AppLogger::installMessageHandler();
#ifdef _WIN32
    attachParentConsole();
    CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
#endif
    // libmpv's render API needs OpenGL, and the window must be created with it.
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
    QCoreApplication::setOrganizationName(QStringLiteral("Lumivo"));
    QCoreApplication::setApplicationName(QStringLiteral("Lumivo"));
    QCoreApplication::setApplicationVersion(QStringLiteral("1.0.8+38"));

    int code = 0;
    {
        QGuiApplication app(argc, argv);
        std::setlocale(LC_NUMERIC, "C"); // libmpv parses numbers with the C locale
        {
            HostWindow window;
            if (!lumivo::appMain(window, readArguments(app))) {
                std::fputs("Failed to create view controller.\n", stderr);
                code = 1;
            } else {
                window.show();
                code = app.exec();
            }
        }
    } // the window first, then the application object with its end-of-run routines
#ifdef _WIN32
    CoUninitialize();
#endif
    lumivo::endProcess(code);
}
