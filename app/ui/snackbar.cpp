/*
 * Holds one message at a time and hides it through a single-shot timer whose callback is
 * dismiss(). A new show() replaces the text and starts the timer again.
 */
#include "ui/snackbar.h"

#include <QJSEngine>
#include <QQmlEngine>

namespace lumivo {

Snackbar::Snackbar(TimerSource& timers, QObject* parent)
    : QObject(parent) {
    makeTimer(timers);
}

Snackbar::~Snackbar() = default;

void Snackbar::makeTimer(TimerSource& timers) {
    m_timer = timers.create();
    m_timer->setSingleShot(true);
    m_timer->setCallback([this] { dismiss(); });
}

Snackbar& Snackbar::instance() {
    static Snackbar* bar = new Snackbar(TimerSource::system()); // lives as long as the process
    return *bar;
}

Snackbar* Snackbar::create(QQmlEngine*, QJSEngine*) {
    Snackbar* bar = &instance();
    // Without this the QML engine would own the singleton it gets from create() and delete it,
    // though C++ code still uses the same object.
    QJSEngine::setObjectOwnership(bar, QJSEngine::CppOwnership);
    return bar;
}

void Snackbar::show(const QString& text, std::chrono::milliseconds duration) {
    // A blank text leaves the current message and its timer as they are.
    if (text.trimmed().isEmpty())
        return;
    m_text = text;
    m_visible = true;
    ++m_serial;
    m_timer->start(duration);
    Q_EMIT changed();
}

void Snackbar::dismiss() {
    m_timer->stop();
    if (!m_visible)
        return;
    m_visible = false;
    Q_EMIT changed();
}

#ifdef LUMIVO_TEST_HOOKS
void Snackbar::useTimersForTests(TimerSource& timers) {
    instance().dismiss();
    instance().makeTimer(timers);
}
#endif

} // namespace lumivo
