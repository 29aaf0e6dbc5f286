#include "ui/focus/focus_navigator.h"

#include "ui/focus/focus_group.h"
#include "ui/focus/item_views.h"

#include <QJSEngine>
#include <QLoggingCategory>
#include <QQuickWindow>
#include <QtQuick/private/qquickitem_p.h>
#include <QtQuick/private/qquickitemview_p.h>
#include <QtQuick/private/qquickwindow_p.h>

#include <limits>
#include <vector>

Q_LOGGING_CATEGORY(lcFocus, "lumivo.ui.focus")

namespace lumivo {

namespace {

// Delegates in a row that cannot take the focus (a heading between cards) are passed
// over, up to this many, before the search leaves the view.
constexpr int kMaxSkippedDelegates = 8;

const QRectF kUnbounded(-1e9, -1e9, 2e9, 2e9);

// Where the search may find elements.
enum class Reach {
    Shown,    // on screen: inside the window and every enclosing Flickable's viewport
    Scrolled, // anywhere in a Flickable's content, as scrolling brings it into view
};

struct Candidate {
    QQuickItem* item = nullptr;
    QRectF rect;
};

// The element's place on screen without its own transform, so a focused element's scale
// does not change what lies beside it.
QRectF sceneRect(const QQuickItem* item) {
    const QRectF rect(item->position(), item->size());
    return item->parentItem() ? item->parentItem()->mapRectToScene(rect) : rect;
}

QRectF sceneBounds(const QQuickItem* item) {
    return item->mapRectToScene(QRectF(0, 0, item->width(), item->height()));
}

bool isInsideTree(const QQuickItem* item, const QQuickItem* ancestor) {
    for (const QQuickItem* p = item; p; p = p->parentItem())
        if (p == ancestor)
            return true;
    return false;
}

bool clipsChildren(const QQuickItem* item) {
    return item->clip() || item_views::asFlickable(const_cast<QQuickItem*>(item));
}

// The part of the scene that `item`'s ancestors leave visible.
QRectF visibleArea(const QQuickItem* item) {
    QRectF area = kUnbounded;
    if (const QQuickWindow* window = item->window())
        area = QRectF(QPointF(0, 0), window->size());
    for (const QQuickItem* p = item->parentItem(); p; p = p->parentItem())
        if (clipsChildren(p))
            area &= sceneBounds(p);
    return area;
}

// A view keeps the delegates it no longer uses (a list that was refilled, rows put in
// its pool of reusable ones) culled: visible to Qt, but never drawn, at their old
// places. Rows it holds ready beyond its edges are culled too, but are its delegates.
bool isPutAway(const QQuickItem* item) {
    auto* self = const_cast<QQuickItem*>(item);
    return QQuickItemPrivate::get(self)->culled && self->parentItem() &&
           qobject_cast<QQuickItemView*>(self->parentItem()->parentItem()) &&
           !item_views::delegateOf(self);
}

void collect(QQuickItem* item, const QRectF& clip, Reach reach, const QQuickItem* exclude,
             std::vector<Candidate>& out) {
    if (!item->isVisible() || !item->isEnabled() || item->opacity() <= 0 || isPutAway(item))
        return;
    if (item != exclude && FocusNavigator::canTakeFocus(item)) {
        const QRectF rect = sceneRect(item);
        const QRectF shown = rect & clip;
        if (shown.width() >= 1 && shown.height() >= 1)
            out.push_back({item, rect});
    }
    QRectF inner = clip;
    if (clipsChildren(item))
        inner &= sceneBounds(item);
    QQuickFlickable* flickable = item_views::asFlickable(item);
    for (QQuickItem* child : item->childItems()) {
        // Scrolling can bring any of the content into view.
        const bool content =
            reach == Reach::Scrolled && flickable && child == flickable->contentItem();
        collect(child, content ? kUnbounded : inner, reach, exclude, out);
    }
}

// What a sideways move that has left a group may still take: nothing inside the group
// it left (nothing there was in that direction), and, below the outermost level, only
// what lies beside that group (a page's title bar leads to the rail, not into the cards
// below it).
struct Sideways {
    const QQuickItem* left = nullptr;
    std::optional<QRectF> band;
};

bool allowed(const Candidate& c, const Sideways& sideways) {
    if (sideways.left && isInsideTree(c.item, sideways.left))
        return false;
    return !sideways.band || (c.rect.bottom() > sideways.band->top() + 0.5 &&
                              c.rect.top() < sideways.band->bottom() - 0.5);
}

// The best element under `root` to go to from `from` in direction `d`.
QQuickItem* bestIn(QQuickItem* root, const QRectF& clip, Reach reach, const QQuickItem* exclude,
                   const QRectF& from, FocusDirection d, const Sideways& sideways = {}) {
    std::vector<Candidate> candidates;
    collect(root, clip, reach, exclude, candidates);
    const Candidate* best = nullptr;
    for (const Candidate& c : candidates)
        if (allowed(c, sideways) &&
            focus_geometry::isBetter(d, from, c.rect, best ? best->rect : QRectF()))
            best = &c;
    return best ? best->item : nullptr;
}

// Inside a delegate just reached along its view: the element nearest in the direction,
// or the nearest at all when none lies ahead (a delegate that overlaps the source).
QQuickItem* entryOf(QQuickItem* delegate, const QRectF& from, FocusDirection d) {
    std::vector<Candidate> candidates;
    collect(delegate, kUnbounded, Reach::Shown, nullptr, candidates);
    const Candidate* best = nullptr;
    for (const Candidate& c : candidates)
        if (focus_geometry::isBetter(d, from, c.rect, best ? best->rect : QRectF()))
            best = &c;
    if (best)
        return best->item;
    qreal nearest = std::numeric_limits<qreal>::max();
    for (const Candidate& c : candidates) {
        const QPointF delta = c.rect.center() - from.center();
        if (const qreal distance = QPointF::dotProduct(delta, delta); distance < nearest) {
            nearest = distance;
            best = &c;
        }
    }
    return best ? best->item : nullptr;
}

QQuickItem* stepView(const item_views::Delegate& at, const QRectF& from, FocusDirection d) {
    QQuickItemView& view = *at.view;
    auto next = item_views::neighbour(view, at.index, d);
    if (!next)
        return nullptr;
    const QPointF position(view.contentX(), view.contentY());
    for (int tries = 0; next && tries < kMaxSkippedDelegates; ++tries) {
        if (QQuickItem* delegate = item_views::ensureDelegate(view, *next)) {
            // Making the delegate may have scrolled the view (the focus had run ahead of
            // its scrolling), and the focused element with it: the entry is the one
            // nearest to where that element is now.
            const QPointF scrolled = QPointF(view.contentX(), view.contentY()) - position;
            if (QQuickItem* entry = entryOf(delegate, from.translated(-scrolled), d))
                return entry;
        }
        next = item_views::neighbour(view, *next, d);
    }
    // Nothing to go to: the view goes back to where it was.
    view.setContentX(position.x());
    view.setContentY(position.y());
    return nullptr;
}

bool isGroup(const QQuickItem* item) {
    const FocusGroup* group = FocusGroup::of(item);
    return group && group->isGroup();
}

QQuickItem* boundaryOf(QQuickItem* item) {
    for (QQuickItem* p = item; p; p = p->parentItem())
        if (const FocusGroup* group = FocusGroup::of(p); group && group->isModal())
            return p;
    return item->window() ? item->window()->contentItem() : nullptr;
}

bool isInside(const QQuickItem* item, const QQuickItem* ancestor) {
    return isInsideTree(item, ancestor);
}

QQuickItem* firstIn(QQuickItem* root);

// The element that entering the group of `p` from `from` goes back to, or null.
QQuickItem* landingOf(QQuickItem* p, const QQuickItem* from, bool chosenOnly) {
    const FocusGroup* group = FocusGroup::of(p);
    if (group && group->entersFirst())
        return firstIn(p);
    if (!group || !group->restoreLast() || (chosenOnly && !group->lastFocusedChosen()))
        return nullptr;
    QQuickItem* last = group->lastFocused();
    if (last && last != from && isInside(last, p) && FocusNavigator::canTakeFocus(last) &&
        last->isVisible() && last->isEnabled())
        return last;
    return nullptr;
}

// Entering a group that remembers its last element goes back to that element; the
// outermost such group entered decides. A group inside it that was told where entering
// it lands (a list's chosen entry) has the last word on its own part.
QQuickItem* restored(QQuickItem* target, const QQuickItem* from) {
    QQuickItem* chosen = target;
    for (QQuickItem* p = target; p && !isInside(from, p); p = p->parentItem())
        if (QQuickItem* last = landingOf(p, from, false))
            chosen = last;
    QQuickItem* told = nullptr;
    for (QQuickItem* p = chosen->parentItem(); p && !isInside(from, p); p = p->parentItem())
        if (QQuickItem* last = landingOf(p, from, true))
            told = last;
    return told ? told : chosen;
}

bool focusOn(QQuickItem* target, const QQuickItem* from) {
    if (!target)
        return false;
    restored(target, from)->forceActiveFocus(Qt::OtherFocusReason);
    return true;
}

bool moveFrom(QQuickItem* from, FocusDirection d) {
    QQuickItem* boundary = boundaryOf(from);
    if (!boundary)
        return false;
    const QRectF source = sceneRect(from);
    const bool sideways = focus_geometry::isHorizontal(d);
    // The groups a sideways move has left: the first one's band, the outermost one.
    std::optional<QRectF> band;
    const QQuickItem* left = nullptr;
    for (QQuickItem* level = from; level; level = level->parentItem()) {
        const auto delegate = item_views::delegateOf(level);
        if (delegate && isInside(delegate->view, boundary)) {
            if (level != from &&
                focusOn(bestIn(level, visibleArea(level), Reach::Shown, from, source, d), from))
                return true;
            if (focusOn(stepView(*delegate, source, d), from))
                return true;
        } else if (level == boundary) {
            const Sideways rule{sideways ? left : nullptr, std::nullopt};
            if (focusOn(bestIn(level, visibleArea(level), Reach::Shown, from, source, d, rule),
                        from))
                return true;
        } else if (isGroup(level)) {
            const Sideways rule{nullptr, sideways ? band : std::nullopt};
            if (focusOn(bestIn(level, visibleArea(level), Reach::Shown, from, source, d, rule),
                        from))
                return true;
            if (!band)
                band = sceneBounds(level);
            left = level;
        }
        if (level == boundary)
            break;
    }
    const Sideways rule{sideways ? left : nullptr, std::nullopt};
    return focusOn(bestIn(boundary, kUnbounded, Reach::Scrolled, from, source, d, rule), from);
}

// The first element on screen under `root`, reading from the top left.
QQuickItem* firstIn(QQuickItem* root) {
    std::vector<Candidate> candidates;
    collect(root, visibleArea(root) & sceneBounds(root), Reach::Shown, nullptr, candidates);
    const Candidate* first = nullptr;
    for (const Candidate& c : candidates) {
        if (!first || c.rect.top() < first->rect.top() - 0.5 ||
            (qAbs(c.rect.top() - first->rect.top()) <= 0.5 && c.rect.left() < first->rect.left()))
            first = &c;
    }
    return first ? first->item : nullptr;
}

// With nothing focused an arrow gives the focus to the first element on screen.
bool focusFirst(QQuickWindow* window) {
    QQuickItem* content = window->contentItem();
    return focusOn(firstIn(content), content);
}

// Into a modal group from outside it: its last focused element, else its first, else
// the group itself (a dialog without buttons still takes Back).
void enterModal(QQuickItem* modal) {
    const FocusGroup* group = FocusGroup::of(modal);
    QQuickItem* last = group ? group->lastFocused() : nullptr;
    if (last && isInside(last, modal) && FocusNavigator::canTakeFocus(last) &&
        last->isVisible() && last->isEnabled()) {
        last->forceActiveFocus(Qt::OtherFocusReason);
        return;
    }
    if (QQuickItem* first = firstIn(modal))
        first->forceActiveFocus(Qt::OtherFocusReason);
    else
        modal->forceActiveFocus(Qt::OtherFocusReason);
}

} // namespace

FocusNavigator& FocusNavigator::instance() {
    // Lives to the end of the process, past every engine that uses it.
    static auto* navigator = new FocusNavigator();
    return *navigator;
}

FocusNavigator* FocusNavigator::create(QQmlEngine* qml, QJSEngine* js) {
    Q_UNUSED(qml);
    Q_UNUSED(js);
    FocusNavigator* navigator = &instance();
    QJSEngine::setObjectOwnership(navigator, QJSEngine::CppOwnership);
    return navigator;
}

std::optional<FocusDirection> FocusNavigator::directionOfKey(int key) {
    switch (key) {
    case Qt::Key_Left:
        return FocusDirection::Left;
    case Qt::Key_Right:
        return FocusDirection::Right;
    case Qt::Key_Up:
        return FocusDirection::Up;
    case Qt::Key_Down:
        return FocusDirection::Down;
    default:
        return std::nullopt;
    }
}

bool FocusNavigator::canTakeFocus(const QQuickItem* item) {
    if (!item || !item->activeFocusOnTab() || item->width() <= 0 || item->height() <= 0)
        return false;
    for (const QQuickItem* p = item; p; p = p->parentItem())
        if (isPutAway(p))
            return false;
    return true;
}

bool FocusNavigator::move(QQuickWindow* window, FocusDirection d) {
    if (!window)
        return false;
    // A key pressed before the next frame moves over what that frame will show: rows
    // just added to a column, a view just refilled, all still where they were created.
    QQuickWindowPrivate::get(window)->polishItems();
    QQuickItem* from = window->activeFocusItem();
    if (enterOpenModal(window))
        return true;
    // A focused row that its view put away (the list was refilled) is as good as none.
    if (!from || from == window->contentItem() || !from->isVisible() ||
        (from->activeFocusOnTab() && !canTakeFocus(from)))
        return focusFirst(window);
    if (moveFrom(from, d))
        return true;
    // A focused container (a page that has the focus but none of its elements) hands it
    // to its first element.
    return !canTakeFocus(from) && focusFirst(window);
}

bool FocusNavigator::enterOpenModal(QQuickWindow* window) {
    QQuickItem* modal = FocusGroup::openModal(window);
    if (!modal)
        return false;
    QQuickItem* focused = window->activeFocusItem();
    if (focused && isInside(focused, modal))
        return false;
    enterModal(modal);
    return true;
}

bool FocusNavigator::handOn(QQuickItem* lost) {
    if (!lost || !lost->window())
        return false;
    // The nearest working element, looking along its row first, as the arrows would.
    for (const FocusDirection d : {FocusDirection::Right, FocusDirection::Left,
                                   FocusDirection::Down, FocusDirection::Up})
        if (moveFrom(lost, d))
            return true;
    return false;
}

bool FocusNavigator::move(QQuickItem* item, Direction d) {
    return item && move(item->window(), FocusDirection(d));
}

void FocusNavigator::follow(QQuickItem* item) {
    if (!item)
        return;
    for (QQuickItem* p = item; p; p = p->parentItem()) {
        const auto delegate = item_views::delegateOf(p);
        if (!delegate)
            continue;
        if (delegate->view->isKeyNavigationEnabled()) {
            // The view would take the arrows for itself and swallow them at its ends.
            qCWarning(lcFocus) << "a view with key navigation enabled:" << delegate->view
                               << "- set keyNavigationEnabled: false";
            delegate->view->setKeyNavigationEnabled(false);
        }
        item_views::setCurrentIndexInPlace(*delegate->view, delegate->index);
    }
    // A view gives the focus to its new current delegate; when that delegate is not a
    // focus scope, the element inside it loses the focus to it. It gets it back.
    if (item->window() && item->window()->activeFocusItem() != item)
        item->forceActiveFocus(Qt::OtherFocusReason);
    for (QQuickItem* p = item; p; p = p->parentItem())
        if (FocusGroup* group = FocusGroup::of(p); group && group->isGroup())
            group->recordFocus(item);
}

} // namespace lumivo
