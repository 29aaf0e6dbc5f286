#pragma once

#include <QObject>
#include <QtQml/qqmlregistration.h>

class QQmlEngine;
class QJSEngine;

namespace lumivo {

// One knob over the durations of the focus animations (rings, shadows, scale, scrolling
// to the middle): QML multiplies its durations by `factor`. 1 in the application; tests
// set 0 so every change is complete in the same frame.
//
// While an arrow key is held (it auto-repeats) the focus steps faster than those
// animations run: `factor` reads 0 then, so each element shows or drops the focus at
// once, and the scrolling follows the focus with a short even glide of its own
// (scroll_centering) instead of easing in again at every step.
class FocusMotion : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON
    Q_PROPERTY(qreal factor READ factor WRITE setFactor NOTIFY factorChanged)
    // Items that react to a resting pointer turn that off while it is true: the content
    // moves under the pointer at every step, and each move re-delivers the hover to them.
    Q_PROPERTY(bool keyHeld READ keyHeld NOTIFY keyHeldChanged)

public:
    static FocusMotion& instance();
    static FocusMotion* create(QQmlEngine* qml, QJSEngine* js);

    [[nodiscard]] qreal factor() const { return m_keyHeld ? 0 : m_factor; }
    void setFactor(qreal factor);
    [[nodiscard]] int scaled(int ms) const { return qRound(ms * factor()); }
    // As `scaled`, also while a key is held.
    [[nodiscard]] int scaledWhileHeld(int ms) const { return qRound(ms * m_factor); }

    [[nodiscard]] bool keyHeld() const { return m_keyHeld; }
    void setKeyHeld(bool held);

Q_SIGNALS:
    void factorChanged();
    void keyHeldChanged();

private:
    FocusMotion() = default;
    qreal m_factor = 1.0;
    bool m_keyHeld = false;
};

} // namespace lumivo
