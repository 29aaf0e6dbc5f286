#pragma once

#include <QAnimationDriver>
#include <QPointer>
#include <QTimer>

#include <chrono>

class QQuickWindow;

namespace lumivo {

// Advances the animations once per frame of a window drawn by Qt Quick's software
// renderer, as Qt Quick's own loops do for the GPU.
//
// Left alone, the software renderer's loop lets the animations run on a 16 ms timer of
// their own, out of step with its frames: each tick asks for a frame that comes 5 ms
// later (the platform's wait before an update), and a frame asked for by anything else
// (a picture arriving, a key moving the focus) comes between two ticks and shows the
// animations where they stood. A view gliding under a held arrow key then drew frames
// 10 ms apart followed by one 20 ms after, or shifted by the same step twice. Advanced
// as each frame is swapped, every frame shows the animations moved on by the time that
// really passed, and the next one is asked for at once.
//
// While no frame comes (the window hidden or not drawing), a timer advances them instead,
// so that they still end.
class FrameAnimationDriver : public QAnimationDriver {
    Q_OBJECT

public:
    static constexpr std::chrono::milliseconds kWithoutFrames{50};

    // The driver for `window`'s thread, installed and owned by the window, when the window
    // draws with the software renderer on the thread that made it; null otherwise, and
    // when the window already has one.
    static FrameAnimationDriver* follow(QQuickWindow* window,
                                        std::chrono::milliseconds withoutFrames = kWithoutFrames);

    [[nodiscard]] QQuickWindow* window() const { return m_window; }

protected:
    void start() override;
    void stop() override;

private:
    FrameAnimationDriver(QQuickWindow* window, std::chrono::milliseconds withoutFrames);
    void frameSwapped();
    void step();

    QPointer<QQuickWindow> m_window;
    QTimer m_withoutFrames;
};

} // namespace lumivo
