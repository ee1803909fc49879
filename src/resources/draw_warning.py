#!/usr/bin/env python3
"""Draws warning.png: a 56 x 55 RGBA warning sign (yellow triangle, black
outline, black exclamation mark, transparent background). Standard library
only; anti-aliased by 4 x 4 supersampling. Run: python3 draw_warning.py"""
import struct
import zlib

W, H, S = 56, 55, 4
YELLOW = (255, 204, 0)
BLACK = (0, 0, 0)

# Triangle corners (pixel units), a rounded look comes from the thick outline.
TOP, LEFT, RIGHT = (27.5, 2.0), (1.5, 52.5), (54.5, 52.5)
OUTLINE = 3.2


def inside(p, a, b, c):
    def side(p1, p2, p3):
        return (p1[0] - p3[0]) * (p2[1] - p3[1]) - (p2[0] - p3[0]) * (p1[1] - p3[1])
    d1, d2, d3 = side(p, a, b), side(p, b, c), side(p, c, a)
    neg = d1 < 0 or d2 < 0 or d3 < 0
    pos = d1 > 0 or d2 > 0 or d3 > 0
    return not (neg and pos)


def dist_to_segment(p, a, b):
    ax, ay = a
    bx, by = b
    px, py = p
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy)))
    qx, qy = ax + t * dx, ay + t * dy
    return ((px - qx) ** 2 + (py - qy) ** 2) ** 0.5


def sample(x, y):
    """Colour and coverage of one sub-pixel sample."""
    p = (x, y)
    edge = min(dist_to_segment(p, TOP, LEFT), dist_to_segment(p, LEFT, RIGHT), dist_to_segment(p, RIGHT, TOP))
    if not inside(p, TOP, LEFT, RIGHT) and edge > OUTLINE / 2:
        return None
    if edge <= OUTLINE / 2 or not inside(p, TOP, LEFT, RIGHT):
        return BLACK
    # exclamation mark: a tapered bar and a dot
    cx = 28.0
    if 17.0 <= y <= 38.0:
        half = 3.2 - (y - 17.0) * 0.07
        if abs(x - cx) <= half:
            return BLACK
    if ((x - cx) ** 2 + (y - 44.5) ** 2) ** 0.5 <= 3.3:
        return BLACK
    return YELLOW


def render():
    rows = []
    for py in range(H):
        row = bytearray([0])  # filter type none
        for px in range(W):
            r = g = b = a = 0
            for sy in range(S):
                for sx in range(S):
                    c = sample(px + (sx + 0.5) / S, py + (sy + 0.5) / S)
                    if c is not None:
                        r += c[0]; g += c[1]; b += c[2]; a += 1
            if a:
                row += bytes([r // a, g // a, b // a, round(255 * a / (S * S))])
            else:
                row += bytes([0, 0, 0, 0])
        rows.append(bytes(row))
    return b"".join(rows)


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def main():
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", W, H, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(render(), 9))
    png += chunk(b"IEND", b"")
    with open(__file__.rsplit("/", 1)[0] + "/warning.png" if "/" in __file__ else "warning.png", "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
