#!/usr/bin/env python3
"""Draws Brindle's icon: app/resources/brindle.ico and the web client's web/icon-180.png.

The design is a few vector shapes (a rounded tile, a screen with its stand, a pointer),
rendered with 4x4 supersampling at each size. The ICO holds 16, 24, 32, 48, 64 and 128 px
images as 32-bit BMP entries and the 256 px image as PNG, as Windows icons usually do.
Only the Python standard library is used, so the script runs on a fresh machine.
"""
import math
import struct
import zlib
from pathlib import Path

SIZES = [16, 24, 32, 48, 64, 128, 256]
SAMPLES = 4


def rounded_rect(x, y, left, top, right, bottom, radius):
    """Signed distance to a rounded rectangle (negative inside)."""
    cx = (left + right) / 2
    cy = (top + bottom) / 2
    hx = (right - left) / 2 - radius
    hy = (bottom - top) / 2 - radius
    dx = abs(x - cx) - hx
    dy = abs(y - cy) - hy
    outside = math.hypot(max(dx, 0), max(dy, 0))
    return outside + min(max(dx, dy), 0) - radius


def inside_triangle(x, y, a, b, c):
    def side(p, q):
        return (x - q[0]) * (p[1] - q[1]) - (p[0] - q[0]) * (y - q[1])
    d1, d2, d3 = side(a, b), side(b, c), side(c, a)
    negative = d1 < 0 or d2 < 0 or d3 < 0
    positive = d1 > 0 or d2 > 0 or d3 > 0
    return not (negative and positive)


def shade(u, v):
    """Colour (r, g, b, a) of the design at unit coordinates u, v in 0..1."""
    if rounded_rect(u, v, 0.02, 0.02, 0.98, 0.98, 0.2) > 0:
        return (0, 0, 0, 0)
    # Tile: a diagonal gradient from deep blue to teal.
    t = (u + v) / 2
    colour = (int(24 + 10 * t), int(62 + 90 * t), int(140 + 40 * t), 255)
    # Screen bezel and glass.
    if rounded_rect(u, v, 0.16, 0.2, 0.84, 0.66, 0.06) <= 0:
        colour = (245, 248, 252, 255)
        if rounded_rect(u, v, 0.21, 0.25, 0.79, 0.61, 0.03) <= 0:
            colour = (40, 96, 168, 255)
    # Stand.
    if rounded_rect(u, v, 0.45, 0.66, 0.55, 0.74, 0.0) <= 0:
        colour = (245, 248, 252, 255)
    if rounded_rect(u, v, 0.32, 0.74, 0.68, 0.8, 0.03) <= 0:
        colour = (245, 248, 252, 255)
    # Pointer: an orange arrow reaching into the screen from the lower right.
    if inside_triangle(u, v, (0.5, 0.34), (0.5, 0.6), (0.68, 0.52)):
        colour = (255, 150, 40, 255)
    return colour


def render(size):
    """Rows of premultiplied-then-unpremultiplied RGBA pixels, top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0.0, 0.0, 0.0, 0.0]
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    r, g, b, a = shade((px + (sx + 0.5) / SAMPLES) / size, (py + (sy + 0.5) / SAMPLES) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3] / (SAMPLES * SAMPLES)
            if acc[3] == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append(tuple(int(round(acc[i] / acc[3])) for i in range(3)) + (int(round(alpha)),))
        rows.append(row)
    return rows


def png_bytes(rows):
    size = len(rows)
    raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


def bmp_bytes(rows):
    """A 32-bit icon image: BITMAPINFOHEADER (double height), BGRA rows bottom-up, AND mask."""
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_stride = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_stride)
        for x, pixel in enumerate(row):
            if pixel[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def main():
    root = Path(__file__).resolve().parent.parent
    out = root / "app/resources/brindle.ico"
    # The touch icon is drawn at its own size, sharper than a scaled 256 px image.
    (root / "web/icon-180.png").write_bytes(png_bytes(render(180)))
    images = [png_bytes(render(s)) if s == 256 else bmp_bytes(render(s)) for s in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(SIZES))
    offset = 6 + 16 * len(SIZES)
    entries = b""
    for size, image in zip(SIZES, images):
        entries += struct.pack("<BBBBHHII", size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out.write_bytes(directory + entries + b"".join(images))
    print(f"wrote {out} ({offset} bytes)")


if __name__ == "__main__":
    main()
