#!/usr/bin/env python3
"""Draws the program's icon (a page with a folded corner on an emerald tile) and writes it as
plivora.png (256 x 256) and as plivora.ico, an icon group holding that one PNG-compressed image.
Run it again after changing the drawing; both outputs are checked in."""
import os
import struct
import zlib

SIZE = 256
SAMPLES = 4  # supersampling per axis, for smooth edges

EMERALD = (0x11, 0xB9, 0x81)
WHITE = (0xFF, 0xFF, 0xFF)
FOLD = (0xC9, 0xEF, 0xE0)
LINE = (0x9A, 0xDF, 0xC4)


def inside_rounded(x, y, left, top, right, bottom, radius):
    if x < left or x > right or y < top or y > bottom:
        return False
    cx = min(max(x, left + radius), right - radius)
    cy = min(max(y, top + radius), bottom - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def colour_at(x, y):
    """Colour and coverage of one sample, in icon units (0..256)."""
    if not inside_rounded(x, y, 8, 8, 248, 248, 52):
        return None
    # The page, with its top-right corner cut off and folded.
    left, top, right, bottom, fold = 70, 44, 186, 212, 38
    if left <= x <= right and top <= y <= bottom:
        if x - (right - fold) > y - top:  # beyond the cut
            return EMERALD
        if x >= right - fold and y <= top + fold:
            return FOLD
        for line_y in (104, 132, 160):
            if line_y <= y <= line_y + 10 and left + 20 <= x <= right - 20:
                return LINE
        if 182 <= y <= 192 and left + 20 <= x <= left + 70:
            return LINE
        return WHITE
    return EMERALD


def render():
    rows = []
    for py in range(SIZE):
        row = bytearray([0])  # filter type 0
        for px in range(SIZE):
            r = g = b = a = 0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    c = colour_at(px + (sx + 0.5) / SAMPLES, py + (sy + 0.5) / SAMPLES)
                    if c:
                        r += c[0]
                        g += c[1]
                        b += c[2]
                        a += 1
            n = SAMPLES * SAMPLES
            if a:
                row += bytes((r // a, g // a, b // a, 255 * a // n))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return b"".join(rows)


def png(pixels):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    header = struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(pixels, 9))
            + chunk(b"IEND", b""))


def ico(image):
    # ICONDIR, one ICONDIRENTRY (0 means 256 pixels), then the PNG data.
    directory = struct.pack("<HHH", 0, 1, 1)
    entry = struct.pack("<BBBBHHII", 0, 0, 0, 0, 1, 32, len(image), 6 + 16)
    return directory + entry + image


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    image = png(render())
    with open(os.path.join(here, "plivora.png"), "wb") as f:
        f.write(image)
    with open(os.path.join(here, "plivora.ico"), "wb") as f:
        f.write(ico(image))


if __name__ == "__main__":
    main()
