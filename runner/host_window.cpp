#include "host_window.h"

#include <cstdio>

namespace {
constexpr QPoint kOrigin(10, 10);
constexpr QSize kClientSize(1280, 720); // logical pixels
} // namespace

HostWindow::HostWindow() {
    setTitle(QStringLiteral("Lumivo"));
    setColor(QColor(0x0B, 0x10, 0x1A));
    setPosition(kOrigin);
    resize(kClientSize);
    setOpacity(0.0);
    connect(this, &QQuickWindow::frameSwapped, this, &HostWindow::onFrameSwapped);
    connect(this, &QWindow::visibleChanged, this, [this](bool visible) {
        if (visible)
            trace(opacity() == 0.0 ? "mapped-transparent" : "mapped-opaque");
    });
}

void HostWindow::registerPlugin(const char* name, Registration registration) {
    trace(QByteArray("plugin: ") + name);
    registration();
}

void HostWindow::onFrameSwapped() {
    if (m_firstFrameSeen)
        return;
    m_firstFrameSeen = true;
    trace("first-frame");
    setOpacity(1.0);
    trace("opaque");
    Q_EMIT firstFrameShown();
}

void HostWindow::trace(const QByteArray& event) {
#ifdef LUMIVO_TEST_HOOKS
    if (qEnvironmentVariableIsSet("LUMIVO_TRACE_WINDOW")) {
        std::fprintf(stdout, "window: %s\n", event.constData());
        std::fflush(stdout);
    }
#else
    Q_UNUSED(event);
#endif
}
