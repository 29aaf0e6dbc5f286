#pragma once

#include <QEasingCurve>
#include <QPointF>

#include <chrono>

class QQuickItem;
class QQuickFlickable;

namespace lumivo::scroll_centering {

struct Motion {
    std::chrono::milliseconds duration;
    QEasingCurve easing;
};

// The new-style cards: 200 ms, ease-out cubic.
[[nodiscard]] Motion cardMotion();
// The classic tiles: 300 ms, ease-out.
[[nodiscard]] Motion classicMotion();

// Scrolls every Flickable (ListView, GridView) around `item` so that the item's centre
// sits in the middle of it, as far as the content reaches; also when the item is already
// fully shown. An item in the first line after a ListView's or GridView's header takes
// the view to its start instead when that shows the header whole with the item. A newer centring of the same Flickable replaces a running one, and the
// user's own dragging stops it.
void centre(QQuickItem* item, const Motion& motion);

// Where `flickable`'s content position has to go to put `item`'s centre in its middle,
// within the content bounds, when the item's centre is `shift` away from where it is now
// (the Flickables inside this one are about to move it).
[[nodiscard]] QPointF target(const QQuickFlickable& flickable, const QQuickItem& item,
                             QPointF shift = {});

} // namespace lumivo::scroll_centering
