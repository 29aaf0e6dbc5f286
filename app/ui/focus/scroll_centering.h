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
// Every element while an arrow key is held (FocusMotion::keyHeld): 50 ms at an even pace.
// Begun again at each of the key's repeats (some 30 a second) from where the view is, it
// moves the view evenly, without stopping between the steps, and keeps it within a step
// or two of the focus; an eased glide as long as the others would begin fast and slow down
// again at every step, and fall further behind the focus with each one.
[[nodiscard]] Motion heldKeyMotion();

// Scrolls every Flickable (ListView, GridView) around `item` so that the item's centre
// sits in the middle of it, as far as the content reaches; also when the item is already
// fully shown. An item in the first line after a ListView's or GridView's header takes
// the view to its start instead when that shows the header whole with the item. A newer centring of the same Flickable replaces a running one, and the
// user's own dragging stops it.
// While an arrow key is held the glide is heldKeyMotion() instead of `motion`.
void centre(QQuickItem* item, const Motion& motion);

// Where `flickable`'s content position has to go to put `item`'s centre in its middle,
// within the content bounds, when the item's centre is `shift` away from where it is now
// (the Flickables inside this one are about to move it).
[[nodiscard]] QPointF target(const QQuickFlickable& flickable, const QQuickItem& item,
                             QPointF shift = {});

} // namespace lumivo::scroll_centering
