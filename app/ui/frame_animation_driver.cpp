#include "ui/frame_animation_driver.h"

#include <QQuickWindow>
#include <QThread>

namespace lumivo {

FrameAnimationDriver* FrameAnimationDriver::follow(QQuickWindow* window,
                                                   std::chrono::milliseconds withoutFrames) {
    // Qt Quick drives the animations itself with the GPU and in the software renderer's
    // threaded loop; the basic loop is the one that leaves them to a timer.
    if (!window || window->thread() != QThread::currentThread() ||
        QQuickWindow::sceneGraphBackend() != QLatin1String("software") ||
        qgetenv("QSG_RENDER_LOOP") == "threaded" || window->findChild<FrameAnimationDriver*>())
        return nullptr;
    auto* driver = new FrameAnimationDriver(window, withoutFrames);
    driver->install();
    return driver;
}

FrameAnimationDriver::FrameAnimationDriver(QQuickWindow* window,
                                           std::chrono::milliseconds withoutFrames)
    : QAnimationDriver(window)
    , m_window(window) {
    m_withoutFrames.setInterval(withoutFrames);
    m_withoutFrames.setTimerType(Qt::PreciseTimer);
    connect(&m_withoutFrames, &QTimer::timeout, this, &FrameAnimationDriver::step);
    // The software renderer's loop swaps on this thread, at the end of each frame.
    connect(window, &QQuickWindow::frameSwapped, this, &FrameAnimationDriver::frameSwapped,
            Qt::DirectConnection);
}

void FrameAnimationDriver::start() {
    QAnimationDriver::start();
    m_withoutFrames.start();
    if (m_window)
        m_window->update();
}

void FrameAnimationDriver::stop() {
    QAnimationDriver::stop();
    m_withoutFrames.stop();
}

void FrameAnimationDriver::frameSwapped() {
    if (!isRunning())
        return;
    // The next frame is the one that shows this step.
    m_withoutFrames.start();
    step();
}

void FrameAnimationDriver::step() {
    advance();
    // Still running: a frame for the next step, also when this one changed nothing drawn
    // (a pause in a sequence).
    if (isRunning() && m_window)
        m_window->update();
}

} // namespace lumivo
