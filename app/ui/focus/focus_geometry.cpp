#include "ui/focus/focus_geometry.h"

#include <QtMath>

#include <algorithm>

namespace lumivo::focus_geometry {

namespace {

// Layouts place items on fractional positions; edges this close count as touching.
constexpr qreal kTolerance = 0.5;

// The gap from the focused element's leading edge to the candidate's nearest edge.
qreal gap(const QRectF& from, const QRectF& to, FocusDirection d) {
    switch (d) {
    case FocusDirection::Left:
        return from.left() - to.right();
    case FocusDirection::Right:
        return to.left() - from.right();
    case FocusDirection::Up:
        return from.top() - to.bottom();
    case FocusDirection::Down:
        return to.top() - from.bottom();
    }
    return 0;
}

// The distance from the focused element's leading edge to the candidate's far edge.
qreal farGap(const QRectF& from, const QRectF& to, FocusDirection d) {
    switch (d) {
    case FocusDirection::Left:
        return from.left() - to.left();
    case FocusDirection::Right:
        return to.right() - from.right();
    case FocusDirection::Up:
        return from.top() - to.top();
    case FocusDirection::Down:
        return to.bottom() - from.bottom();
    }
    return 0;
}

qreal crossOffset(const QRectF& from, const QRectF& to, FocusDirection d) {
    return isHorizontal(d) ? qAbs(from.center().y() - to.center().y())
                           : qAbs(from.center().x() - to.center().x());
}

qreal score(const QRectF& from, const QRectF& to, FocusDirection d) {
    const qreal major = std::max<qreal>(0, gap(from, to, d));
    const qreal minor = crossOffset(from, to, d);
    return 13 * major * major + minor * minor;
}

// Entirely past the focused element's leading edge.
bool isBeyond(const QRectF& from, const QRectF& to, FocusDirection d) {
    return gap(from, to, d) >= -kTolerance;
}

// `a` in the beam and `b` not: `a` wins, except for an up/down move where `b` lies
// wholly nearer than `a` begins.
bool beamWins(FocusDirection d, const QRectF& from, const QRectF& a, const QRectF& b) {
    if (!inBeam(from, a, d) || inBeam(from, b, d))
        return false;
    if (!isBeyond(from, b, d) || isHorizontal(d))
        return true;
    return gap(from, a, d) < std::max<qreal>(1, farGap(from, b, d));
}

} // namespace

bool isHorizontal(FocusDirection d) {
    return d == FocusDirection::Left || d == FocusDirection::Right;
}

bool isAhead(const QRectF& from, const QRectF& to, FocusDirection d) {
    // The candidate's leading side has moved on, and its far side is further on than the
    // focused element's far side: an element that contains the focused one is not ahead.
    switch (d) {
    case FocusDirection::Left:
        return to.right() < from.right() - kTolerance && to.left() < from.left() - kTolerance;
    case FocusDirection::Right:
        return to.left() > from.left() + kTolerance && to.right() > from.right() + kTolerance;
    case FocusDirection::Up:
        return to.bottom() < from.bottom() - kTolerance && to.top() < from.top() - kTolerance;
    case FocusDirection::Down:
        return to.top() > from.top() + kTolerance && to.bottom() > from.bottom() + kTolerance;
    }
    return false;
}

bool inBeam(const QRectF& from, const QRectF& to, FocusDirection d) {
    if (isHorizontal(d))
        return to.bottom() > from.top() + kTolerance && to.top() < from.bottom() - kTolerance;
    return to.right() > from.left() + kTolerance && to.left() < from.right() - kTolerance;
}

bool isBetter(FocusDirection d, const QRectF& from, const QRectF& a, const QRectF& b) {
    if (!isAhead(from, a, d))
        return false;
    if (b.isNull() || !isAhead(from, b, d))
        return true;
    if (beamWins(d, from, a, b))
        return true;
    if (beamWins(d, from, b, a))
        return false;
    return score(from, a, d) < score(from, b, d);
}

} // namespace lumivo::focus_geometry
