#!/usr/bin/env python3
"""Writes signature.bmp: a 128 x 64 monochrome BMP of a handwritten-looking
stroke, the form a signature pad gives (62-byte header, rows bottom first,
ink as palette entry 0)."""
import math
import struct
import sys

WIDTH, HEIGHT = 128, 64


def ink_points():
    points = set()
    for i in range(2000):
        t = i / 2000
        x = 8 + t * 112
        y = 32 + 18 * math.sin(t * 4 * math.pi) * math.exp(-t)
        for dx in (0, 1):
            points.add((int(x) + dx, int(y)))
    for x in range(20, 110):  # underline
        points.add((x, 56))
    return points


def bmp(points):
    row_size = WIDTH // 8
    header = b"BM" + struct.pack("<IHHI", 62 + row_size * HEIGHT, 0, 0, 62)
    info = struct.pack("<IiiHHIIiiII", 40, WIDTH, HEIGHT, 1, 1, 0,
                       row_size * HEIGHT, 0, 0, 0, 0)
    palette = bytes([0, 0, 0, 0, 255, 255, 255, 0])
    rows = bytearray()
    for y in reversed(range(HEIGHT)):
        for byte in range(row_size):
            value = 0xFF
            for bit in range(8):
                if (byte * 8 + bit, y) in points:
                    value &= ~(0x80 >> bit)
            rows.append(value)
    return header + info + palette + bytes(rows)


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else "signature.bmp"
    data = bmp(ink_points())
    assert len(data) == 1086
    with open(out, "wb") as f:
        f.write(data)
