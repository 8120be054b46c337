#!/usr/bin/env python3
"""Draws the desktop icons from MAINICON.xpm: the 16x16 image itself, each larger size with every
pixel a square block (so an outline is one pixel per 16 of size, with no blur), and an SVG of the
same squares, and the Windows icon with the sizes Windows asks for, each pixel a square block as
well. Run it after a change of the XPM; its output is committed."""

import os
import struct
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))
SIZES = (16, 32, 48, 64, 128, 256)
# Title bar and small icons at 100 and 150 %, the taskbar and Alt+Tab up to 200 %, Explorer's large
# icons. 24 is no whole multiple of 16: there the 16x16 image stands in a transparent margin.
WINDOWS_SIZES = (16, 24, 32, 48, 64, 256)


def read_xpm(path):
    """The image as rows of (r, g, b), from an XPM with one character a pixel."""
    with open(path) as xpm:
        lines = [line.split('"')[1] for line in xpm if line.startswith('"')]
    width, height, colours, _ = (int(value) for value in lines[0].split())
    palette = {}
    for line in lines[1:1 + colours]:
        code, rgb = line[0], line.split("c #")[1]
        palette[code] = tuple(int(rgb[i:i + 2], 16) for i in (0, 2, 4))
    return [[palette[code] for code in row[:width]] for row in lines[1 + colours:1 + colours + height]]


def png(rows):
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))
    raw = b"".join(b"\0" + bytes(value for pixel in row for value in pixel) for row in rows)
    header = struct.pack(">IIBBBBB", len(rows[0]), len(rows), 8, 2, 0, 0, 0)  # 8-bit RGB, no alpha
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def write_png(path, rows):
    with open(path, "wb") as image:
        image.write(png(rows))


def dib(rows):
    """An icon image of 8 bits a pixel: a 256-colour palette, the image's colours first, and an AND
    mask that makes each pixel given as None transparent (black in the colour bits, as Windows
    needs; the palette's unused entries are black)."""
    size = len(rows)
    colours = sorted(set(pixel for row in rows for pixel in row if pixel is not None))
    palette = b"".join(bytes((b, g, r, 0)) for r, g, b in colours) + bytes(4 * (256 - len(colours)))
    index = {pixel: number for number, pixel in enumerate(colours)}
    index[None] = len(colours)
    # Bottom-up; each row a whole number of 4-byte words, as every size here is a multiple of 4.
    pixels = b"".join(bytes(index[pixel] for pixel in row) for row in reversed(rows))
    stride = (size + 31) // 32 * 4
    mask = b"".join(int("".join("1" if pixel is None else "0" for pixel in row).ljust(stride * 8, "0"), 2)
                    .to_bytes(stride, "big") for row in reversed(rows))
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, len(pixels) + len(mask), 0, 0, 256, 0)
    return header + palette + pixels + mask


def write_ico(path, images):
    """The .ico of the given {size: rows}: 256 as PNG, as Windows reads it since Vista, the smaller
    ones as 256-colour bitmaps, which every Windows reads."""
    data = [(size, png(rows) if size == 256 else dib(rows)) for size, rows in sorted(images.items())]
    directory = struct.pack("<HHH", 0, 1, len(data))
    offset = len(directory) + 16 * len(data)
    for size, image in data:
        directory += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 24 if size == 256 else 8,
                                 len(image), offset)
        offset += len(image)
    with open(path, "wb") as ico:
        ico.write(directory + b"".join(image for _, image in data))


def framed(rows, size):
    """The image in the middle of a transparent square of the given size."""
    margin = (size - len(rows)) // 2
    empty = [[None] * size for _ in range(margin)]
    return empty + [[None] * margin + row + [None] * (size - margin - len(row)) for row in rows] + empty


def scaled(rows, factor):
    return [[pixel for pixel in row for _ in range(factor)] for row in rows for _ in range(factor)]


def svg(rows):
    """The background colour as one square, then one rectangle for each run of another colour in a
    row, grown down over the rows below that hold the same run."""
    size = len(rows)
    pixels = [pixel for row in rows for pixel in row]
    background = max(set(pixels), key=pixels.count)
    runs = []  # [x, y, width, height, rgb]
    for y, row in enumerate(rows):
        x = 0
        while x < size:
            end = x
            while end < size and row[end] == row[x]:
                end += 1
            if row[x] != background:
                above = next((run for run in runs if run[:3] == [x, y - run[3], end - x] and run[4] == row[x]), None)
                if above:
                    above[3] += 1
                else:
                    runs.append([x, y, end - x, 1, row[x]])
            x = end
    rect = '  <rect x="%d" y="%d" width="%d" height="%d" fill="#%02x%02x%02x"/>'
    shapes = [rect % ((0, 0, size, size) + background)] + [rect % (tuple(run[:4]) + run[4]) for run in runs]
    return ('<?xml version="1.0" encoding="UTF-8"?>\n'
            '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d" '
            'shape-rendering="crispEdges">\n%s\n</svg>\n' % (size, size, size, size, "\n".join(shapes)))


def main():
    rows = read_xpm(os.path.join(HERE, "MAINICON.xpm"))
    out = os.path.join(HERE, "icons")
    for size in SIZES:
        write_png(os.path.join(out, "%d.png" % size), scaled(rows, size // len(rows)))
    with open(os.path.join(out, "scalable.svg"), "w") as image:
        image.write(svg(rows))
    write_ico(os.path.join(out, "windows.ico"),
              {size: scaled(rows, size // len(rows)) if size % len(rows) == 0 else framed(rows, size)
               for size in WINDOWS_SIZES})


if __name__ == "__main__":
    main()
