#!/usr/bin/env python3
"""Draws extchanger.ico: a page with a cut corner whose label band turns from one colour to another, at 16, 32 and
48 pixels, as 32-bit images with alpha. Run it again after changing the drawing:

    python3 make_icon.py extchanger.ico
"""
import struct
import sys

PAGE = (250, 250, 250, 255)
EDGE = (90, 90, 100, 255)
OLD = (200, 70, 50, 255)
NEW = (40, 130, 210, 255)
ARROW = (255, 255, 255, 255)
CLEAR = (0, 0, 0, 0)


def draw(size):
    """Rows of RGBA tuples, top row first."""
    s = size / 16.0
    left, right = round(2 * s), round(14 * s) - 1
    top, bottom = round(1 * s), round(15 * s) - 1
    fold = round(4 * s)
    band_top, band_bottom = round(8 * s), round(12 * s) - 1
    middle = (left + right) // 2
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            colour = CLEAR
            inside = left <= x <= right and top <= y <= bottom
            cut = x - (right - fold) > y - top  # the cut corner at the top right
            if inside and not cut:
                edge = x in (left, right) or y in (top, bottom) or x - (right - fold) == y - top
                colour = EDGE if edge else PAGE
                if not edge and band_top <= y <= band_bottom and left < x < right:
                    colour = OLD if x < middle else NEW
                    # A small arrow from the old colour to the new one.
                    centre = (band_top + band_bottom) / 2
                    reach = (band_bottom - band_top) / 2 - max(1, s * 0.5)
                    tip = middle + round(1.5 * s)
                    if middle - round(3 * s) <= x <= tip and abs(y - centre) <= max(0.5, reach * 0.3):
                        colour = ARROW
                    if middle <= x <= tip and abs(y - centre) <= reach * (tip - x + 1) / (tip - middle + 1):
                        colour = ARROW
            row.append(colour)
        rows.append(row)
    return rows


def bitmap(size):
    """The icon image: BITMAPINFOHEADER, BGRA pixels bottom-up, and the AND mask."""
    rows = draw(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(
        bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + pixels + mask


def main():
    sizes = (16, 32, 48)
    images = [bitmap(size) for size in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out += b"".join(images)
    with open(sys.argv[1], "wb") as f:
        f.write(out)


if __name__ == "__main__":
    main()
