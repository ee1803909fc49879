#!/usr/bin/env python3
"""Draws icon.ico, the Windows programs' icon: a dark chip with three pins on
each side and a green arrow pointing down into it (firmware going onto the
device), on a transparent background, at 16, 32, 48 and 256 px. The small
images are 32-bit DIBs, the 256 px one a PNG, as Windows expects. Standard
library only; anti-aliased by 4 x 4 supersampling.
Run: python3 draw_icon.py [--preview PNG]  (the preview shows all four sizes)"""
import os
import struct
import sys
import zlib

SIZES = (16, 32, 48, 256)
S = 4

CHIP = (38, 50, 56)
PIN = (120, 144, 156)
ARROW = (46, 204, 113)

# Shapes in units of the icon's side (0..1).
BODY = (0.20, 0.20, 0.80, 0.80)
BODY_RADIUS = 0.08
PIN_CENTRES = (0.33, 0.50, 0.67)
PIN_HALF_WIDTH = 0.045
PIN_REACH = 0.07            # how far a pin sticks out of the body
SHAFT = (0.43, 0.27, 0.57, 0.50)
HEAD = ((0.29, 0.48), (0.71, 0.48), (0.50, 0.73))


def in_rounded_rect(x, y, rect, r):
    x0, y0, x1, y1 = rect
    if not (x0 <= x <= x1 and y0 <= y <= y1):
        return False
    cx = min(max(x, x0 + r), x1 - r)
    cy = min(max(y, y0 + r), y1 - r)
    return (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def in_triangle(x, y, a, b, c):
    def side(p, q):
        return (x - q[0]) * (p[1] - q[1]) - (p[0] - q[0]) * (y - q[1])
    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    return not ((d1 < 0 or d2 < 0 or d3 < 0) and (d1 > 0 or d2 > 0 or d3 > 0))


def in_pin(x, y):
    x0, y0, x1, y1 = BODY
    for c in PIN_CENTRES:
        along_y = abs(y - c) <= PIN_HALF_WIDTH
        along_x = abs(x - c) <= PIN_HALF_WIDTH
        if along_y and (x0 - PIN_REACH <= x < x0 or x1 < x <= x1 + PIN_REACH):
            return True
        if along_x and (y0 - PIN_REACH <= y < y0 or y1 < y <= y1 + PIN_REACH):
            return True
    return False


def sample(x, y):
    """Colour of one sub-pixel sample, or None where the icon is transparent."""
    if in_rect(x, y, SHAFT) or in_triangle(x, y, *HEAD):
        return ARROW
    if in_rounded_rect(x, y, BODY, BODY_RADIUS):
        return CHIP
    if in_pin(x, y):
        return PIN
    return None


def in_rect(x, y, rect):
    return rect[0] <= x <= rect[2] and rect[1] <= y <= rect[3]


def render(size):
    """Rows of (r, g, b, a) pixels, top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = n = 0
            for sy in range(S):
                for sx in range(S):
                    c = sample((px + (sx + 0.5) / S) / size, (py + (sy + 0.5) / S) / size)
                    if c is not None:
                        r += c[0]; g += c[1]; b += c[2]; n += 1
            row.append((r // n, g // n, b // n, round(255 * n / (S * S))) if n else (0, 0, 0, 0))
        rows.append(row)
    return rows


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def png(rows):
    raw = b"".join(b"\0" + bytes(v for p in row for v in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def dib(rows):
    """A 32-bit icon DIB: header (twice the height, for the mask), BGRA rows
    bottom-up, then the AND mask (1 = transparent) for systems without alpha."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    stride = (size + 31) // 32 * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(stride)
        for x, p in enumerate(row):
            if p[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + pixels + mask


def ico(images):
    """images: (size, bytes) pairs; a 256 px entry is written with size 0."""
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        out += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    renders = {size: render(size) for size in SIZES}
    images = [(size, png(renders[size]) if size == 256 else dib(renders[size])) for size in SIZES]
    with open(os.path.join(here, "icon.ico"), "wb") as f:
        f.write(ico(images))

    if len(sys.argv) == 3 and sys.argv[1] == "--preview":
        # All sizes side by side on a light background, the small ones also enlarged 4x.
        gap, light = 8, (234, 234, 234, 255)
        pieces = [renders[s] for s in SIZES] + [[[p for p in row for _ in range(4)] for row in renders[s] for _ in range(4)]
                                                 for s in SIZES[:3]]
        width = sum(len(p) for p in pieces) + gap * (len(pieces) + 1)
        height = max(len(p) for p in pieces) + 2 * gap
        canvas = [[light] * width for _ in range(height)]
        x = gap
        for piece in pieces:
            for y, row in enumerate(piece):
                for dx, (r, g, b, a) in enumerate(row):
                    k = a / 255
                    canvas[gap + y][x + dx] = tuple(round(c * k + l * (1 - k)) for c, l in zip((r, g, b), light)) + (255,)
            x += len(piece) + gap
        with open(sys.argv[2], "wb") as f:
            f.write(png(canvas))


if __name__ == "__main__":
    main()
