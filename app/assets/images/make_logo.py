#!/usr/bin/env python3
"""Draws the Lumivo logo: logo.svg (the drawing) and logo.png (its picture).

Both come from the one description below, so they never drift apart. The picture is
rendered here from distance fields (no graphics library needed): every shape is a set of
round-ended strokes or a rounded triangle, which is exactly what the SVG says too.

    python3 make_logo.py            # writes logo.svg and logo.png beside this file
"""
import math
import os
import struct
import zlib

DESIGN_W, DESIGN_H = 640, 512  # design units; the SVG's view box
PNG_SCALE = 0.75               # logo.png is 480 x 384

ORANGE = (0xFF, 0x78, 0x49)
VIOLET = (0x8E, 0x44, 0xF5)
WHITE = (0xF5, 0xF7, 0xFA)

# The mark: a play triangle with rounded corners, orange at its top left turning violet
# at its point, over a violet echo of itself that trails behind it.
MARK = [(250, 30), (250, 290), (475, 160)]
MARK_ROUND = 30
ECHO_SHIFT, ECHO_SCALE, ECHO_ALPHA = -96, 0.6, 0.9

# The word: geometric strokes on a baseline, all the same width.
STROKE = 22
BASELINE = 466
X_HEIGHT = 76
CAP_HEIGHT = 108
GAP = 18  # between the strokes' edges of neighbouring letters


def letters():
    """Centre lines of "Lumivo": ('line', p, q), ('arc', centre, r, a0, a1) and
    ('dot', centre, r), laid out from x = 0; returns (shapes, width)."""
    top, cap, base = BASELINE - X_HEIGHT, BASELINE - CAP_HEIGHT, BASELINE
    shapes, x = [], 0.0

    def advance(width):
        nonlocal x
        x += width + STROKE + GAP

    # L
    shapes += [('line', (x, cap), (x, base)), ('line', (x, base), (x + 0.58 * X_HEIGHT, base))]
    advance(0.58 * X_HEIGHT)
    # u: a stem, a bowl along the baseline, and the right stem to the baseline
    r = 0.36 * X_HEIGHT
    shapes += [('line', (x, top), (x, base - r)),
               ('arc', (x + r, base - r), r, 0, 180),
               ('line', (x + 2 * r, top), (x + 2 * r, base))]
    advance(2 * r)
    # m: a stem and two arches
    r = 0.27 * X_HEIGHT
    shapes += [('line', (x, top), (x, base)),
               ('arc', (x + r, top + r), r, 180, 360),
               ('line', (x + 2 * r, top + r), (x + 2 * r, base)),
               ('arc', (x + 3 * r, top + r), r, 180, 360),
               ('line', (x + 4 * r, top + r), (x + 4 * r, base))]
    advance(4 * r)
    # i
    shapes += [('line', (x, top), (x, base)), ('dot', (x, cap + 4), STROKE / 2 + 2)]
    advance(0)
    # v
    v = 0.4 * X_HEIGHT
    shapes += [('line', (x, top), (x + v, base)), ('line', (x + v, base), (x + 2 * v, top))]
    advance(2 * v)
    # o
    r = X_HEIGHT / 2
    shapes += [('arc', (x + r, base - r), r, 0, 360)]
    x += 2 * r
    return shapes, x


def word_shapes():
    shapes, width = letters()
    dx = (DESIGN_W - width) / 2
    moved = []
    for s in shapes:
        if s[0] == 'line':
            moved.append(('line', (s[1][0] + dx, s[1][1]), (s[2][0] + dx, s[2][1])))
        elif s[0] == 'arc':
            moved.append(('arc', (s[1][0] + dx, s[1][1]), s[2], s[3], s[4]))
        else:
            moved.append(('dot', (s[1][0] + dx, s[1][1]), s[2]))
    return moved


def echo_triangle():
    cx = sum(p[0] for p in MARK) / 3
    cy = sum(p[1] for p in MARK) / 3
    return [(cx + (px - cx) * ECHO_SCALE + ECHO_SHIFT, cy + (py - cy) * ECHO_SCALE)
            for px, py in MARK]


def inset(triangle, by):
    """The triangle moved inward by `by` on every side (its rounded form is this one
    widened again by `by` with round corners)."""
    cx = sum(p[0] for p in triangle) / 3
    cy = sum(p[1] for p in triangle) / 3
    # Distance from the centroid to a side; shrink uniformly about the incentre would be
    # exact, and for these triangles the centroid is close enough to it to read the same.
    incx, incy, inr = incircle(triangle)
    k = (inr - by) / inr
    return [(incx + (px - incx) * k, incy + (py - incy) * k) for px, py in triangle]


def incircle(t):
    (ax, ay), (bx, by), (cx, cy) = t
    a = math.dist((bx, by), (cx, cy))
    b = math.dist((ax, ay), (cx, cy))
    c = math.dist((ax, ay), (bx, by))
    p = a + b + c
    ix = (a * ax + b * bx + c * cx) / p
    iy = (a * ay + b * by + c * cy) / p
    s = p / 2
    area = math.sqrt(s * (s - a) * (s - b) * (s - c))
    return ix, iy, area / s


# ---- the SVG -------------------------------------------------------------------------

def svg():
    def pts(t):
        return ' '.join(f'{x:.1f},{y:.1f}' for x, y in t)

    inner = inset(MARK, MARK_ROUND)
    echo_inner = inset(echo_triangle(), MARK_ROUND * ECHO_SCALE)
    word = []
    for s in word_shapes():
        if s[0] == 'line':
            word.append(f'M{s[1][0]:.1f} {s[1][1]:.1f} L{s[2][0]:.1f} {s[2][1]:.1f}')
        elif s[0] == 'arc':
            (cx, cy), r, a0, a1 = s[1], s[2], s[3], s[4]
            if a1 - a0 >= 360:
                word.append(f'M{cx + r:.1f} {cy:.1f} A{r} {r} 0 1 1 {cx - r:.1f} {cy:.1f} '
                            f'A{r} {r} 0 1 1 {cx + r:.1f} {cy:.1f}')
            else:
                x0, y0 = cx + r * math.cos(math.radians(a0)), cy + r * math.sin(math.radians(a0))
                x1, y1 = cx + r * math.cos(math.radians(a1)), cy + r * math.sin(math.radians(a1))
                word.append(f'M{x0:.1f} {y0:.1f} A{r} {r} 0 0 1 {x1:.1f} {y1:.1f}')
    dots = [s for s in word_shapes() if s[0] == 'dot']
    (gx0, gy0), (gx1, gy1) = gradient_line()
    out = [
        f'<svg xmlns="http://www.w3.org/2000/svg" viewBox="0 0 {DESIGN_W} {DESIGN_H}" '
        f'width="{int(DESIGN_W * PNG_SCALE)}" height="{int(DESIGN_H * PNG_SCALE)}">',
        '  <defs>',
        f'    <linearGradient id="mark" gradientUnits="userSpaceOnUse" x1="{gx0:.1f}" '
        f'y1="{gy0:.1f}" x2="{gx1:.1f}" y2="{gy1:.1f}">',
        '      <stop offset="0" stop-color="#FF7849"/>',
        '      <stop offset="1" stop-color="#8E44F5"/>',
        '    </linearGradient>',
        '  </defs>',
        f'  <polygon points="{pts(echo_inner)}" fill="#8E44F5" stroke="#8E44F5" '
        f'stroke-width="{2 * MARK_ROUND * ECHO_SCALE:.1f}" stroke-linejoin="round" '
        f'opacity="{ECHO_ALPHA}"/>',
        f'  <polygon points="{pts(inner)}" fill="url(#mark)" stroke="url(#mark)" '
        f'stroke-width="{2 * MARK_ROUND}" stroke-linejoin="round"/>',
        f'  <path d="{" ".join(word)}" fill="none" stroke="#F5F7FA" stroke-width="{STROKE}" '
        f'stroke-linecap="round" stroke-linejoin="round"/>',
    ]
    for _, (cx, cy), r in dots:
        out.append(f'  <circle cx="{cx:.1f}" cy="{cy:.1f}" r="{r:.1f}" fill="#F5F7FA"/>')
    out.append('</svg>')
    return '\n'.join(out) + '\n'


def gradient_line():
    xs = [p[0] for p in MARK]
    ys = [p[1] for p in MARK]
    return (min(xs), min(ys)), (max(xs), max(ys))


# ---- the picture ---------------------------------------------------------------------

def seg_dist(px, py, ax, ay, bx, by):
    dx, dy = bx - ax, by - ay
    l2 = dx * dx + dy * dy
    t = 0.0 if l2 == 0 else max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / l2))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def arc_dist(px, py, cx, cy, r, a0, a1):
    ang = math.degrees(math.atan2(py - cy, px - cx)) % 360
    span = a1 - a0
    if span >= 360 or (ang - a0) % 360 <= span:
        return abs(math.hypot(px - cx, py - cy) - r)
    ends = [(cx + r * math.cos(math.radians(a)), cy + r * math.sin(math.radians(a)))
            for a in (a0, a1)]
    return min(math.hypot(px - ex, py - ey) for ex, ey in ends)


def tri_sdf(px, py, t):
    """Signed distance to a triangle (negative inside)."""
    d = min(seg_dist(px, py, *t[i], *t[(i + 1) % 3]) for i in range(3))
    inside = True
    sign = None
    for i in range(3):
        (ax, ay), (bx, by) = t[i], t[(i + 1) % 3]
        c = (bx - ax) * (py - ay) - (by - ay) * (px - ax)
        s = c >= 0
        if sign is None:
            sign = s
        elif s != sign:
            inside = False
    return -d if inside else d


def render():
    scale = PNG_SCALE
    w, h = int(DESIGN_W * scale), int(DESIGN_H * scale)
    px_per_unit = scale
    rgba = [[(0.0, 0.0, 0.0, 0.0)] * w for _ in range(h)]

    def over(x, y, colour, alpha):
        if alpha <= 0:
            return
        r0, g0, b0, a0 = rgba[y][x]
        a = alpha + a0 * (1 - alpha)
        mix = [(c * alpha + c0 * a0 * (1 - alpha)) / a for c, c0 in zip(colour, (r0, g0, b0))]
        rgba[y][x] = (mix[0], mix[1], mix[2], a)

    def coverage(dist_units):
        return max(0.0, min(1.0, 0.5 - dist_units * px_per_unit))

    def each_pixel(box):
        x0, y0, x1, y1 = box
        for y in range(max(0, int(y0 * scale) - 2), min(h, int(y1 * scale) + 3)):
            for x in range(max(0, int(x0 * scale) - 2), min(w, int(x1 * scale) + 3)):
                yield x, y, (x + 0.5) / scale, (y + 0.5) / scale

    def bbox(points, pad):
        xs = [p[0] for p in points]
        ys = [p[1] for p in points]
        return min(xs) - pad, min(ys) - pad, max(xs) + pad, max(ys) + pad

    # The echo, then the mark over it.
    echo = echo_triangle()
    echo_in = inset(echo, MARK_ROUND * ECHO_SCALE)
    for x, y, ux, uy in each_pixel(bbox(echo, 4)):
        over(x, y, VIOLET, ECHO_ALPHA * coverage(tri_sdf(ux, uy, echo_in) - MARK_ROUND * ECHO_SCALE))
    inner = inset(MARK, MARK_ROUND)
    (gx0, gy0), (gx1, gy1) = gradient_line()
    glen2 = (gx1 - gx0) ** 2 + (gy1 - gy0) ** 2
    for x, y, ux, uy in each_pixel(bbox(MARK, 4)):
        a = coverage(tri_sdf(ux, uy, inner) - MARK_ROUND)
        if a > 0:
            t = max(0.0, min(1.0, ((ux - gx0) * (gx1 - gx0) + (uy - gy0) * (gy1 - gy0)) / glen2))
            colour = tuple(o + (v - o) * t for o, v in zip(ORANGE, VIOLET))
            over(x, y, colour, a)

    # The word: the nearest stroke decides each pixel.
    shapes = word_shapes()
    pad = STROKE
    xs, ys = [], []
    for s in shapes:
        if s[0] == 'line':
            xs += [s[1][0], s[2][0]]
            ys += [s[1][1], s[2][1]]
        else:
            xs += [s[1][0] - s[2], s[1][0] + s[2]]
            ys += [s[1][1] - s[2], s[1][1] + s[2]]
    for x, y, ux, uy in each_pixel((min(xs) - pad, min(ys) - pad, max(xs) + pad, max(ys) + pad)):
        d = 1e9
        for s in shapes:
            if s[0] == 'line':
                d = min(d, seg_dist(ux, uy, *s[1], *s[2]) - STROKE / 2)
            elif s[0] == 'arc':
                d = min(d, arc_dist(ux, uy, *s[1], s[2], s[3], s[4]) - STROKE / 2)
            else:
                d = min(d, math.hypot(ux - s[1][0], uy - s[1][1]) - s[2])
        over(x, y, WHITE, coverage(d))
    return w, h, rgba


def png(w, h, rgba):
    raw = bytearray()
    for row in rgba:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((round(r), round(g), round(b), round(a * 255)))

    def chunk(kind, data):
        body = kind + data
        return struct.pack('>I', len(data)) + body + struct.pack('>I', zlib.crc32(body))

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', w, h, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(bytes(raw), 9)) + chunk(b'IEND', b''))


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    with open(os.path.join(here, 'logo.svg'), 'w') as f:
        f.write(svg())
    with open(os.path.join(here, 'logo.png'), 'wb') as f:
        f.write(png(*render()))


if __name__ == '__main__':
    main()
