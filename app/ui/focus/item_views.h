#pragma once

#include "ui/focus/focus_geometry.h"

#include <optional>

class QQuickItem;
class QQuickItemView;
class QQuickFlickable;

namespace lumivo::item_views {

// A delegate of a ListView or GridView and where it sits in its view.
struct Delegate {
    QQuickItemView* view = nullptr;
    QQuickItem* item = nullptr;
    int index = -1;
};

// `item` as a delegate of the view it is laid out in; nothing when it is not a delegate
// (the view's header, footer, highlight or section labels are not).
[[nodiscard]] std::optional<Delegate> delegateOf(QQuickItem* item);

// The index next to `index` in direction `d` along the view's layout; nothing when the
// direction crosses the view's flow (up and down in a horizontal row) or runs past its
// ends.
[[nodiscard]] std::optional<int> neighbour(const QQuickItemView& view, int index, FocusDirection d);

// The delegate at `index`, created when the view had not made it yet: the view is moved
// just far enough for it to exist.
[[nodiscard]] QQuickItem* ensureDelegate(QQuickItemView& view, int index);

// Makes `index` the view's current index without the view scrolling to it on its own:
// the focus centring decides where the view goes.
void setCurrentIndexInPlace(QQuickItemView& view, int index);

[[nodiscard]] QQuickFlickable* asFlickable(QQuickItem* item);

} // namespace lumivo::item_views
