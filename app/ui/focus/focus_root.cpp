#include "ui/focus/focus_root.h"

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
    m_window = window;
    if (!window)
        return;
    m_focusConnection =
        connect(window, &QQuickWindow::activeFocusItemChanged, this, &FocusRoot::followFocus);
    // Arrows from elements outside this item (popups live in the window's overlay) and
    // arrows while nothing has the focus reach the window's root item instead.
    window->contentItem()->installEventFilter(this);
}

bool FocusRoot::eventFilter(QObject* watched, QEvent* event) {
    if (event->type() != QEvent::KeyPress || !m_window || watched != m_window->contentItem())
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

void FocusRoot::followFocus() {
    // Following may move the focus for a moment (a view focusing its current delegate);
    // those changes are not the user's.
    if (!m_window || m_following)
        return;
    m_following = true;
    FocusNavigator::follow(m_window->activeFocusItem());
    m_following = false;
}

} // namespace lumivo
