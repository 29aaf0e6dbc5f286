#include "ui/focus/scroll_centering.h"

#include "ui/focus/focus_motion.h"

#include <QPropertyAnimation>
#include <QtQuick/private/qquickflickable_p.h>
#include <QtQuick/private/qquickitemview_p.h>

#include <algorithm>

namespace lumivo::scroll_centering {

namespace {

using namespace std::chrono_literals;

// Where the content position may go along one axis; nothing when the content fits.
std::optional<std::pair<qreal, qreal>> bounds(qreal origin, qreal contentSize, qreal before,
                                              qreal after, qreal viewSize) {
    const qreal low = origin - before;
    const qreal high = origin + contentSize + after - viewSize;
    if (high <= low)
        return std::nullopt;
    return std::pair{low, high};
}

void animate(QQuickFlickable* flickable, const char* property, qreal from, qreal to,
             const Motion& motion) {
    const QString name = QStringLiteral("lumivoCentring.") + QLatin1String(property);
    auto* animation = flickable->findChild<QPropertyAnimation*>(name, Qt::FindDirectChildrenOnly);
    if (animation)
        animation->stop();
    if (qFuzzyCompare(from + 1, to + 1))
        return;
    const int ms = FocusMotion::instance().scaledWhileHeld(int(motion.duration.count()));
    if (ms <= 0) {
        flickable->setProperty(property, to);
        return;
    }
    if (!animation) {
        animation = new QPropertyAnimation(flickable, property, flickable);
        animation->setObjectName(name);
        // The user takes over.
        QObject::connect(flickable, &QQuickFlickable::movementStarted, animation,
                         &QAbstractAnimation::stop);
    }
    animation->setDuration(ms);
    animation->setEasingCurve(motion.easing);
    animation->setStartValue(from);
    animation->setEndValue(to);
    animation->start();
}

// Whether the view at the start of its content along one axis (`low`) shows the header
// lying before `item` whole as well as the item itself, the item being in the first line
// after the header: then the view goes to its start rather than centring the item, which
// would push part of the header out of sight. `from`/`to` are the item's edges along the
// axis, `headerFrom`/`headerTo` the header's, all in the content's coordinates.
bool startShowsHeader(qreal from, qreal to, qreal headerFrom, qreal headerTo, qreal low,
                      qreal viewSize) {
    const qreal size = to - from;
    const bool firstLine = headerTo <= from + 0.5 && from - headerTo < size;
    return firstLine && headerFrom >= low - 0.5 && to <= low + viewSize + 0.5;
}

} // namespace

Motion cardMotion() {
    return {200ms, QEasingCurve(QEasingCurve::OutCubic)};
}

Motion classicMotion() {
    // The usual "ease-out" curve: cubic Bézier (0, 0) (0.58, 1).
    QEasingCurve easeOut(QEasingCurve::BezierSpline);
    easeOut.addCubicBezierSegment(QPointF(0, 0), QPointF(0.58, 1), QPointF(1, 1));
    return {300ms, easeOut};
}

Motion heldKeyMotion() {
    return {50ms, QEasingCurve(QEasingCurve::Linear)};
}

QPointF target(const QQuickFlickable& flickable, const QQuickItem& item, QPointF shift) {
    const QRectF shape =
        flickable.contentItem()
            ->mapRectFromItem(&item, QRectF(0, 0, item.width(), item.height()))
            .translated(shift);
    const QPointF centre = shape.center();
    // A view's header (the "watch later" row above a grid) comes into sight whole with the
    // first line of delegates.
    const auto* view = qobject_cast<const QQuickItemView*>(&flickable);
    const QQuickItem* header = view ? view->headerItem() : nullptr;
    const QRectF headerShape =
        header && header->isVisible()
            ? flickable.contentItem()->mapRectFromItem(header,
                                                       QRectF(0, 0, header->width(),
                                                              header->height()))
            : QRectF();
    QPointF position(flickable.contentX(), flickable.contentY());
    if (const auto x = bounds(flickable.originX(), flickable.contentWidth(), flickable.leftMargin(),
                              flickable.rightMargin(), flickable.width())) {
        position.setX(std::clamp(centre.x() - flickable.width() / 2, x->first, x->second));
        if (!headerShape.isEmpty() &&
            startShowsHeader(shape.left(), shape.right(), headerShape.left(), headerShape.right(),
                             x->first, flickable.width()))
            position.setX(x->first);
    }
    if (const auto y = bounds(flickable.originY(), flickable.contentHeight(), flickable.topMargin(),
                              flickable.bottomMargin(), flickable.height())) {
        position.setY(std::clamp(centre.y() - flickable.height() / 2, y->first, y->second));
        if (!headerShape.isEmpty() &&
            startShowsHeader(shape.top(), shape.bottom(), headerShape.top(), headerShape.bottom(),
                             y->first, flickable.height()))
            position.setY(y->first);
    }
    return position;
}

void centre(QQuickItem* item, const Motion& given) {
    const Motion motion = FocusMotion::instance().keyHeld() ? heldKeyMotion() : given;
    // Inner Flickables first; each one's move shifts the item inside the outer ones.
    QPointF shift;
    for (QQuickItem* p = item ? item->parentItem() : nullptr; p; p = p->parentItem()) {
        auto* flickable = qobject_cast<QQuickFlickable*>(p);
        if (!flickable)
            continue;
        const QPointF from(flickable->contentX(), flickable->contentY());
        const QPointF to = target(*flickable, *item, shift);
        animate(flickable, "contentX", from.x(), to.x(), motion);
        animate(flickable, "contentY", from.y(), to.y(), motion);
        shift -= to - from;
    }
}

} // namespace lumivo::scroll_centering
