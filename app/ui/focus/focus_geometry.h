#pragma once

#include <QRectF>

namespace lumivo {

enum class FocusDirection { Left, Right, Up, Down };

// How directional focus picks the next element: pure geometry on rectangles in one
// coordinate space, so it can be tested without a window.
//
// An element is a candidate when it lies ahead of the focused one in the direction.
// Candidates that overlap the focused element's band across the direction (its "beam":
// the same rows for left/right, the same columns for up/down) win over those outside it;
// the rest are ranked by the gap along the direction, weighted heavily, plus the offset
// of their centres across it. So a card moves to the card beside it rather than to a
// nearer one diagonally, and the rail is entered at the item level with the card.
namespace focus_geometry {

[[nodiscard]] bool isHorizontal(FocusDirection d);
[[nodiscard]] bool isAhead(const QRectF& from, const QRectF& to, FocusDirection d);
[[nodiscard]] bool inBeam(const QRectF& from, const QRectF& to, FocusDirection d);
// True when `a` is a better next element than `b`; `b` may be null (no choice yet).
[[nodiscard]] bool isBetter(FocusDirection d, const QRectF& from, const QRectF& a, const QRectF& b);

} // namespace focus_geometry
} // namespace lumivo
