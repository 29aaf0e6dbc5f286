/*
 * Turns a focused item into a view and an index, and an index back into an item, so that focus can
 * move through a ListView or GridView. delegateOf() gives the view and index that neighbour()
 * needs; neighbour() only does arithmetic on the view's layout, and its result suits
 * ensureDelegate(). Nothing is stored here: each call reads the view afresh.
 */
#include "ui/focus/item_views.h"

#include <QtQuick/private/qquickgridview_p.h>
#include <QtQuick/private/qquicklistview_p.h>

#include <QtMath>

namespace lumivo::item_views {

namespace {

// +1 when a step in `d` goes to the next index of a line laid out along `horizontal`,
// -1 when it goes to the previous one, 0 when `d` crosses the line.
int stepAlong(const QQuickItemView& view, bool horizontal, FocusDirection d) {
    if (focus_geometry::isHorizontal(d) != horizontal)
        return 0;
    int step = (d == FocusDirection::Right || d == FocusDirection::Down) ? 1 : -1;
    // A mirrored layout swaps the sign: in a right-to-left row, Right gives -1.
    if (horizontal && view.effectiveLayoutDirection() == Qt::RightToLeft)
        step = -step;
    if (!horizontal && view.verticalLayoutDirection() == QQuickItemView::BottomToTop)
        step = -step;
    return step;
}

std::optional<int> inRange(const QQuickItemView& view, int index) {
    if (index < 0 || index >= view.count())
        return std::nullopt;
    return index;
}

std::optional<int> listNeighbour(const QQuickListView& view, int index, FocusDirection d) {
    const int step = stepAlong(view, view.orientation() == QQuickListView::Horizontal, d);
    if (step == 0)
        return std::nullopt;
    return inRange(view, index + step);
}

std::optional<int> gridNeighbour(const QQuickGridView& view, int index, FocusDirection d) {
    // Lines fill across the flow; the grid computes how many fit the same way.
    const bool rowsAcross = view.flow() == QQuickGridView::FlowLeftToRight;
    const qreal lineSize = rowsAcross ? view.width() : view.height();
    const qreal cellSize = rowsAcross ? view.cellWidth() : view.cellHeight();
    // A width of 1000 with cells of 300 gives 3 per line. The minimum of 1 keeps the divisions
    // below valid when the view is narrower than one cell.
    const int perLine = cellSize > 0 ? std::max(1, qFloor(lineSize / cellSize)) : 1;

    if (const int step = stepAlong(view, rowsAcross, d); step != 0) {
        const int next = index + step;
        if (next < 0 || next / perLine != index / perLine)
            return std::nullopt;
        return inRange(view, next);
    }
    const int step = stepAlong(view, !rowsAcross, d);
    const int next = index + step * perLine;
    if (step > 0 && next >= view.count()) {
        // A shorter last line: its last item is the one below.
        const int last = view.count() - 1;
        // With 10 items, 4 per line, index 7 aims at 11 and gets 9, while index 8 is already in
        // the last line and gets nothing.
        return last / perLine > index / perLine ? std::optional<int>(last) : std::nullopt;
    }
    return inRange(view, next);
}

} // namespace

QQuickFlickable* asFlickable(QQuickItem* item) {
    return qobject_cast<QQuickFlickable*>(item);
}

std::optional<Delegate> delegateOf(QQuickItem* item) {
    QQuickItem* content = item ? item->parentItem() : nullptr;
    auto* view = content ? qobject_cast<QQuickItemView*>(content->parentItem()) : nullptr;
    if (!view || view->contentItem() != content)
        return std::nullopt;
    const QPointF centre(item->x() + item->width() / 2, item->y() + item->height() / 2);
    const int index = view->indexAt(centre.x(), centre.y());
    // The highlight can lie over a delegate, so finding an index at the centre is not enough: the
    // item there must be this one.
    if (index < 0 || view->itemAtIndex(index) != item)
        return std::nullopt;
    return Delegate{view, item, index};
}

std::optional<int> neighbour(const QQuickItemView& view, int index, FocusDirection d) {
    if (const auto* list = qobject_cast<const QQuickListView*>(&view))
        return listNeighbour(*list, index, d);
    if (const auto* grid = qobject_cast<const QQuickGridView*>(&view))
        return gridNeighbour(*grid, index, d);
    return std::nullopt;
}

QQuickItem* ensureDelegate(QQuickItemView& view, int index) {
    if (QQuickItem* item = view.itemAtIndex(index))
        return item;
    view.positionViewAtIndex(index, QQuickItemView::Contain);
    // Still null when the view has no delegate for the index even after moving.
    return view.itemAtIndex(index);
}

void setCurrentIndexInPlace(QQuickItemView& view, int index) {
    if (view.currentIndex() == index)
        return;
    // Saved first, since changing the current index may move the view.
    const QPointF position(view.contentX(), view.contentY());
    view.setCurrentIndex(index);
    if (view.contentX() != position.x())
        view.setContentX(position.x());
    if (view.contentY() != position.y())
        view.setContentY(position.y());
}

} // namespace lumivo::item_views
