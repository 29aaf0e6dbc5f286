/*
 * Keeps one process-wide object whose effective factor drops to 0 while a key is held, and signals
 * factorChanged only when that effective value differs.
 */
#include "ui/focus/focus_motion.h"

#include <QJSEngine>

namespace lumivo {

FocusMotion& FocusMotion::instance() {
    // Lives to the end of the process, past every engine that reads it.
    static auto* motion = new FocusMotion();
    return *motion;
}

FocusMotion* FocusMotion::create(QQmlEngine* qml, QJSEngine* js) {
    Q_UNUSED(qml);
    Q_UNUSED(js);
    FocusMotion* motion = &instance();
    // Keeps the QML engine from taking ownership of the shared object and deleting it.
    QJSEngine::setObjectOwnership(motion, QJSEngine::CppOwnership);
    return motion;
}

void FocusMotion::setFactor(qreal factor) {
    factor = std::max<qreal>(0, factor);
    if (qFuzzyCompare(factor + 1, m_factor + 1))
        return;
    const qreal before = this->factor();
    m_factor = factor;
    // Going from 1 to 0.5 while a key is held reads 0 before and after, so nothing is emitted
    // until release.
    if (!qFuzzyCompare(before + 1, this->factor() + 1))
        Q_EMIT factorChanged();
}

void FocusMotion::setKeyHeld(bool held) {
    if (held == m_keyHeld)
        return;
    const qreal before = factor();
    m_keyHeld = held;
    if (!qFuzzyCompare(before + 1, factor() + 1))
        Q_EMIT factorChanged();
    Q_EMIT keyHeldChanged();
}

} // namespace lumivo
