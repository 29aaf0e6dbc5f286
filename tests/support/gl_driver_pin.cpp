#include "gl_driver_pin.h"

#include <QQuickWindow>
#include <QtGlobal>

#include <dlfcn.h>

namespace lumivo::test {

void pinGlDrivers() {
    static const char* const libraries[] = {
        "libGLX_mesa.so.0",
        "/usr/lib/x86_64-linux-gnu/dri/swrast_dri.so",
        "/usr/lib/aarch64-linux-gnu/dri/swrast_dri.so",
        "/usr/lib/dri/swrast_dri.so",
    };
    for (const char* library : libraries) {
        // Never closed: RTLD_NODELETE keeps the module mapped even after the loader that
        // opens it later closes its own handle. A missing file is fine.
        (void)dlopen(library, RTLD_NOW | RTLD_GLOBAL | RTLD_NODELETE);
    }
}

void prepareOpenGl() {
    if (!qEnvironmentVariableIsEmpty("DISPLAY")) {
        pinGlDrivers();
        if (qEnvironmentVariableIsEmpty("LP_NUM_THREADS"))
            qputenv("LP_NUM_THREADS", "2");
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QQuickWindow::setGraphicsApi(QSGRendererInterface::OpenGL);
}

} // namespace lumivo::test
