#!/usr/bin/env python3
"""Draws the Lumivo icon (an orange play mark on a dark rounded square) and writes it
as lumivo.ico beside this script: 16, 32, 48, 64, 128 and 256 pixels, 32-bit colour.

Run it again after changing the drawing and commit the new lumivo.ico. Python's
standard library is all it needs."""

import os
import struct
import zlib

SIZES = (16, 32, 48, 64, 128, 256)
BACKGROUND = (0x14, 0x1A, 0x29)
MARK = (0xFF, 0x7A, 0x1A)
SAMPLES = 4  # per pixel and axis


def inside_rounded_square(x, y, size):
    margin = size * 0.03
    radius = size * 0.21
    lo, hi = margin + radius, size - margin - radius
    dx = max(lo - x, 0.0, x - hi)
    dy = max(lo - y, 0.0, y - hi)
    return dx * dx + dy * dy <= radius * radius


def inside_play_mark(x, y, size):
    # A triangle pointing right, nudged right of centre so that it looks centred.
    ax, ay = 0.37 * size, 0.27 * size
    bx, by = 0.37 * size, 0.73 * size
    cx, cy = 0.76 * size, 0.50 * size

    def side(px, py, qx, qy):
        return (qx - px) * (y - py) - (qy - py) * (x - px)

    d1, d2, d3 = side(ax, ay, bx, by), side(bx, by, cx, cy), side(cx, cy, ax, ay)
    return (d1 <= 0 and d2 <= 0 and d3 <= 0) or (d1 >= 0 and d2 >= 0 and d3 >= 0)


def render(size):
    """Rows of (r, g, b, a), top row first, with straight alpha."""
    rows = []
    step = 1.0 / SAMPLES
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = px + (sx + 0.5) * step
                    y = py + (sy + 0.5) * step
                    if not inside_rounded_square(x, y, size):
                        continue
                    colour = MARK if inside_play_mark(x, y, size) else BACKGROUND
                    r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / a), round(g / a), round(b / a),
                            round(255 * a / (SAMPLES * SAMPLES))))
        rows.append(row)
    return rows


def png(rows):
    size = len(rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))

    raw = b"".join(b"\0" + bytes(v for pixel in row for v in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(rows):
    """A 32-bit BGRA bitmap, bottom row first, with its (unused) AND mask."""
    size = len(rows)
    mask_stride = ((size + 31) // 32) * 4
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask = b"\0" * (mask_stride * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, 2 * size, 1, 32, 0,
                         len(pixels) + len(mask), 0, 0, 0, 0)
    return header + pixels + mask


def main():
    images = []
    for size in SIZES:
        rows = render(size)
        # The largest as PNG keeps the file small; Windows reads both forms.
        images.append((size, png(rows) if size == 256 else dib(rows)))
    offset = 6 + 16 * len(images)
    out = struct.pack("<HHH", 0, 1, len(images))
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b"".join(data for _, data in images)
    path = os.path.join(os.path.dirname(os.path.abspath(__file__)), "lumivo.ico")
    with open(path, "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
