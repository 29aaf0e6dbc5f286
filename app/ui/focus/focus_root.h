#pragma once

#include "ui/focus/focus_navigator.h"

#include <QPointer>
#include <QQuickItem>
#include <QtQml/qqmlregistration.h>

namespace lumivo {

// The top of the application's item tree: arrow keys that no element took bubble up to
// it and move the focus (FocusNavigator). An arrow with nothing in its direction stays
// unaccepted. It also keeps every traversal group's last focused element and every view's
// current index in step with the focus, however the focus moved (keys, mouse, code), and
// when a focused control turns disabled it hands the focus to the nearest one that works
// (Qt leaves it on the scope above, where no key reaches anything). While an arrow key is
// held down (it auto-repeats) it tells FocusMotion, whose animations then keep up with it.
//
// Pages follow two rules so the arrows reach it: a focusable element never accepts an
// arrow key, and every ListView and GridView sets `keyNavigationEnabled: false` (a view
// with key navigation steps its own current index and swallows the arrows at its ends;
// one found with it on is switched off with a warning).
class FocusRoot : public QQuickItem {
    Q_OBJECT
    QML_ELEMENT

public:
    explicit FocusRoot(QQuickItem* parent = nullptr);
    ~FocusRoot() override;

    // One step in direction `d`, as the arrow key would; false when nothing is there.
    Q_INVOKABLE bool move(lumivo::FocusNavigator::Direction d);

    // Before the scene of `window` is taken down: every focus root there stops following
    // the focus and taking keys, and the focus leaves the items for the window itself.
    // Items that go hand the focus on from one to the next; anything that looked at them
    // then would read objects half destroyed.
    static void releaseWindow(QQuickWindow* window);

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void itemChange(ItemChange change, const ItemChangeData& value) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void attach(QQuickWindow* window);
    void followFocus();
    // Tells FocusMotion while an arrow key is held down.
    static void noteHeldKey(const QEvent& event);
    void handOn(QPointer<QQuickItem> lost, QPointer<QQuickItem> holder);

    QPointer<QQuickWindow> m_window;
    QMetaObject::Connection m_focusConnection;
    QPointer<QQuickItem> m_focused;
    bool m_following = false;
    bool m_released = false;
};

} // namespace lumivo
