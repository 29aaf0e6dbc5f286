#include "ui/focus/focus_root.h"

#include "ui/focus/focus_motion.h"

#include <QKeyEvent>
#include <QQuickWindow>
#include <QtQuick/private/qquickwindow_p.h>

namespace lumivo {

namespace {

void collectRoots(QQuickItem* item, QList<FocusRoot*>& out) {
    if (auto* root = qobject_cast<FocusRoot*>(item))
        out.append(root);
    for (QQuickItem* child : item->childItems())
        collectRoots(child, out);
}

// Arrows with a modifier are shortcuts (word moves, selection), not focus moves; the
// keypad's arrows count as arrows.
std::optional<FocusDirection> arrowOf(const QKeyEvent& event) {
    if (event.modifiers() & ~Qt::KeypadModifier)
        return std::nullopt;
    return FocusNavigator::directionOfKey(event.key());
}

} // namespace

FocusRoot::FocusRoot(QQuickItem* parent)
    : QQuickItem(parent) {}

FocusRoot::~FocusRoot() {
    attach(nullptr);
}

bool FocusRoot::move(FocusNavigator::Direction d) {
    return FocusNavigator::move(window(), FocusDirection(d));
}

void FocusRoot::releaseWindow(QQuickWindow* window) {
    if (!window || !window->contentItem())
        return;
    QList<FocusRoot*> roots;
    collectRoots(window->contentItem(), roots);
    for (FocusRoot* root : std::as_const(roots)) {
        root->m_released = true;
        root->attach(nullptr);
    }
    QQuickWindowPrivate::get(window)->clearFocusObject();
}

void FocusRoot::keyPressEvent(QKeyEvent* event) {
    const auto direction = arrowOf(*event);
    event->setAccepted(!m_released && direction && FocusNavigator::move(window(), *direction));
}

void FocusRoot::itemChange(ItemChange change, const ItemChangeData& value) {
    if (change == ItemSceneChange)
        attach(value.window);
    QQuickItem::itemChange(change, value);
}

void FocusRoot::attach(QQuickWindow* window) {
    if (m_released)
        window = nullptr;
    if (m_window == window)
        return;
    if (m_window) {
        QObject::disconnect(m_focusConnection);
        if (QQuickItem* content = m_window->contentItem())
            content->removeEventFilter(this);
    }
    if (m_window) {
        m_window->removeEventFilter(this);
        // Its key's release will not come through here.
        FocusMotion::instance().setKeyHeld(false);
    }
    m_window = window;
    if (!window)
        return;
    m_focusConnection =
        connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusRoot::followFocus);
    // Arrows from elements outside this item (popups live in the window's overlay) and
    // arrows while nothing has the focus reach the window's root item instead.
    window->contentItem()->installEventFilter(this);
    // Tab is taken by the focused element itself: a Tab behind an open dialog is caught
    // before it gets there.
    window->installEventFilter(this);
}

bool FocusRoot::eventFilter(QObject* watched, QEvent* event) {
    if (watched == m_window)
        noteHeldKey(*event);
    if (event->type() != QEvent::KeyPress || !m_window)
        return false;
    if (watched == m_window) {
        const int key = static_cast<QKeyEvent*>(event)->key();
        if ((key != Qt::Key_Tab && key != Qt::Key_Backtab) ||
            !FocusNavigator::enterOpenModal(m_window))
            return false;
        event->accept();
        return true;
    }
    if (watched != m_window->contentItem())
        return false;
    QQuickItem* focused = m_window->activeFocusItem();
    // What came through this item was answered already.
    if (focused && focused != watched && (focused == this || isAncestorOf(focused)))
        return false;
    auto* key = static_cast<QKeyEvent*>(event);
    const auto direction = arrowOf(*key);
    if (!direction || !FocusNavigator::move(m_window, *direction))
        return false;
    key->accept();
    return true;
}

void FocusRoot::noteHeldKey(const QEvent& event) {
    switch (event.type()) {
    case QEvent::KeyPress: {
        // An arrow's repeats (the press held down) until any key is pressed anew.
        const auto& key = static_cast<const QKeyEvent&>(event);
        FocusMotion::instance().setKeyHeld(key.isAutoRepeat() && arrowOf(key));
        break;
    }
    case QEvent::KeyRelease:
        // A held key's repeats come as a release and a press, both marked as repeats.
        if (!static_cast<const QKeyEvent&>(event).isAutoRepeat())
            FocusMotion::instance().setKeyHeld(false);
        break;
    case QEvent::FocusOut:
        // The release goes to the window that has the keys then.
        FocusMotion::instance().setKeyHeld(false);
        break;
    default:
        break;
    }
}

void FocusRoot::followFocus() {
    // Following may move the focus for a moment (a view focusing its current delegate);
    // those changes are not the user's.
    if (!m_window || m_following)
        return;
    QQuickItem* now = m_window->activeFocusItem();
    const QPointer<QQuickItem> lost = m_focused;
    m_focused = now;
    m_following = true;
    FocusNavigator::follow(now);
    m_following = false;
    // A control that turned disabled under the focus left it to a scope above it. Once
    // the change that disabled it is through, and unless something took the focus since.
    if (lost && now && lost != now && now->isAncestorOf(lost) && !lost->isEnabled() &&
        lost->isVisible())
        QMetaObject::invokeMethod(
            this, [this, lost, holder = QPointer<QQuickItem>(now)] { handOn(lost, holder); },
            Qt::QueuedConnection);
}

void FocusRoot::handOn(QPointer<QQuickItem> lost, QPointer<QQuickItem> holder) {
    if (!m_window || !lost || !holder || m_window->activeFocusItem() != holder ||
        lost->isEnabled() || !lost->isVisible())
        return;
    FocusNavigator::handOn(lost);
}

} // namespace lumivo
