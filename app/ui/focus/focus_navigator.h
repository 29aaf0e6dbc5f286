#pragma once

#include "ui/focus/focus_geometry.h"

#include <QObject>
#include <QtQml/qqmlregistration.h>

#include <optional>

class QQmlEngine;
class QJSEngine;
class QQuickItem;
class QQuickWindow;

namespace lumivo {

// Directional focus for every screen: an arrow moves the focus to the nearest element in
// that direction that can take it (visible, enabled, `activeFocusOnTab`, on screen).
//
// The search goes outward from the focused element, level by level:
// - inside a delegate of a ListView or GridView, the rest of that delegate first; then,
//   along the view's layout, the next delegate, which the view creates when it had not
//   yet (so rows of hundreds of cards work; within it the element nearest in the
//   direction, so moving down from a row lands on the card under the same place);
// - inside a traversal group (`Focus.group`), the whole group;
// - the window, or the modal group the element is in (`Focus.modal`); while a modal
//   group is shown, a move from outside it goes into it;
// - last, elements that exist but are scrolled out of sight in a Flickable.
// Entering a group with `Focus.restoreLast` goes back to its last focused element.
//
// Views take part only with `keyNavigationEnabled: false`, so they leave arrows to this
// search instead of stepping their current index themselves (FocusRoot keeps the current
// index in step with the focused delegate).
class FocusNavigator : public QObject {
    Q_OBJECT
    QML_ELEMENT
    QML_SINGLETON

public:
    enum Direction {
        Left = int(FocusDirection::Left),
        Right = int(FocusDirection::Right),
        Up = int(FocusDirection::Up),
        Down = int(FocusDirection::Down),
    };
    Q_ENUM(Direction)

    static FocusNavigator& instance();
    static FocusNavigator* create(QQmlEngine* qml, QJSEngine* js);

    // Moves the focus of `window` one step; false when nothing is in that direction
    // (the focus stays). With nothing focused, the first element takes it.
    static bool move(QQuickWindow* window, FocusDirection d);
    // The same from QML, for the window of `item` (a page's own key table, tests).
    Q_INVOKABLE bool move(QQuickItem* item, Direction d);
    // When a modal group is shown in `window` and the focus is not inside it, gives the
    // focus to it and answers true.
    static bool enterOpenModal(QQuickWindow* window);
    // `lost` had the focus and turned disabled: the focus goes to the nearest element
    // that works, the one beside it in its row first. False when there is none.
    static bool handOn(QQuickItem* lost);

    [[nodiscard]] static std::optional<FocusDirection> directionOfKey(int key);
    // Whether `item` may take the focus by directional moves.
    [[nodiscard]] static bool canTakeFocus(const QQuickItem* item);
    // Records the newly focused `item` in its groups and makes it the current item of the
    // views it is a delegate of.
    static void follow(QQuickItem* item);

private:
    FocusNavigator() = default;
};

} // namespace lumivo
