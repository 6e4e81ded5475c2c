#!/usr/bin/env python3
"""Draws icons/icon.png: a 512 x 512, fully opaque price-alert icon.

Navy tile, four candlesticks, a rising gold trend line and a small alert dot.
Standard library only, so it runs anywhere python3 does.
"""
import math
import struct
import sys
import zlib

SIZE = 512


def blend(dst, src, a):
    return tuple(round(d * (1 - a) + s * a) for d, s in zip(dst, src))


def draw():
    px = [[(0, 0, 0)] * SIZE for _ in range(SIZE)]
    # Background: vertical navy gradient with a rounded lighter tile.
    for y in range(SIZE):
        t = y / (SIZE - 1)
        base = (int(14 + 10 * t), int(30 + 20 * t), int(64 + 30 * t))
        for x in range(SIZE):
            px[y][x] = base
    r, inset = 96, 24
    for y in range(inset, SIZE - inset):
        for x in range(inset, SIZE - inset):
            cx = min(max(x, inset + r), SIZE - inset - r)
            cy = min(max(y, inset + r), SIZE - inset - r)
            d = math.hypot(x - cx, y - cy)
            if d <= r:
                a = min(1.0, r - d + 0.5)
                px[y][x] = blend(px[y][x], (22, 58, 112), a)

    def rect(x0, y0, x1, y1, colour):
        for y in range(y0, y1):
            for x in range(x0, x1):
                px[y][x] = colour

    # Candlesticks: red for up (the Taiwan convention), green for down.
    red, green = (229, 57, 53), (67, 160, 71)
    candles = [(112, 300, 380, 270, 400, green), (192, 250, 330, 220, 350, red),
               (272, 270, 320, 240, 345, green), (352, 170, 280, 140, 300, red)]
    for x, top, bottom, wick_top, wick_bottom, colour in candles:
        rect(x + 20, wick_top, x + 28, wick_bottom, colour)
        rect(x, top, x + 48, bottom, colour)

    # Gold trend line with a soft edge.
    gold = (255, 196, 0)
    pts = [(96, 390), (216, 300), (296, 320), (420, 150)]
    for (x0, y0), (x1, y1) in zip(pts, pts[1:]):
        steps = int(math.hypot(x1 - x0, y1 - y0))
        for i in range(steps + 1):
            t = i / steps
            cx, cy = x0 + (x1 - x0) * t, y0 + (y1 - y0) * t
            for y in range(int(cy) - 10, int(cy) + 11):
                for x in range(int(cx) - 10, int(cx) + 11):
                    d = math.hypot(x - cx, y - cy)
                    if d <= 9:
                        px[y][x] = blend(px[y][x], gold, min(1.0, 9 - d + 0.5))
    # Alert dot at the line's end.
    for y in range(110, 190):
        for x in range(380, 460):
            d = math.hypot(x - 420, y - 150)
            if d <= 30:
                px[y][x] = blend(px[y][x], (255, 255, 255), min(1.0, 30 - d + 0.5))
            if d <= 18:
                px[y][x] = blend(px[y][x], gold, min(1.0, 18 - d + 0.5))
    return px


def write_png(path, px):
    raw = b"".join(b"\x00" + b"".join(struct.pack("BBBB", *p, 255) for p in row) for row in px)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(raw, 9)))
        f.write(chunk(b"IEND", b""))


if __name__ == "__main__":
    write_png(sys.argv[1] if len(sys.argv) > 1 else "icons/icon.png", draw())
