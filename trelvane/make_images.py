#!/usr/bin/env python3
"""Draws the tool's icon (16, 32, 48 and 64 pixels, 256 colours) and its
About banner (442 by 75 pixels, 24 bits per pixel) into the given folder."""
import struct
import sys

ICON_SIZES = (16, 32, 48, 64)
BANNER_WIDTH, BANNER_HEIGHT = 442, 75

# A 6x6x6 colour cube followed by 40 greys: 256 entries.
PALETTE = [(r * 51, g * 51, b * 51) for r in range(6) for g in range(6) for b in range(6)]
PALETTE += [(round(i * 255 / 39),) * 3 for i in range(40)]


def nearest(colour):
    return min(range(256), key=lambda i: sum((a - b) ** 2 for a, b in zip(PALETTE[i], colour)))


def drive_pixel(u, v):
    """The drive picture at (u, v) in the unit square, or None outside it."""
    if not (0.08 <= u <= 0.92 and 0.18 <= v <= 0.82):
        return None
    du, dv = u - 0.42, v - 0.5
    if du * du + dv * dv <= 0.09:                 # the platter
        return (200, 204, 210) if du * du + dv * dv > 0.004 else (90, 90, 96)
    if 0.78 <= u <= 0.86 and 0.68 <= v <= 0.76:   # the activity light
        return (0, 200, 60)
    return (60, 64, 72)                           # the case


def icon_image(size):
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 8, 0, 0, 0, 0, 256, 0)
    palette = b"".join(struct.pack("<BBBB", b, g, r, 0) for r, g, b in PALETTE)
    cache = {}
    pixels, mask = bytearray(), bytearray()
    for y in reversed(range(size)):               # bottom-up rows
        row, bits = bytearray(), 0
        mask_row = bytearray()
        for x in range(size):
            colour = drive_pixel((x + 0.5) / size, (y + 0.5) / size)
            transparent = colour is None
            if not transparent and colour not in cache:
                cache[colour] = nearest(colour)
            row.append(0 if transparent else cache[colour])
            bits = (bits << 1) | transparent
            if x % 8 == 7:
                mask_row.append(bits)
                bits = 0
        if size % 8:
            mask_row.append(bits << (8 - size % 8))
        pixels += row + bytes(-len(row) % 4)
        mask += mask_row + bytes(-len(mask_row) % 4)
    return header + palette + bytes(pixels) + bytes(mask)


def write_icon(path):
    images = [icon_image(size) for size in ICON_SIZES]
    offset = 6 + 16 * len(images)
    directory = struct.pack("<HHH", 0, 1, len(images))
    for size, image in zip(ICON_SIZES, images):
        directory += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 8, len(image), offset)
        offset += len(image)
    with open(path, "wb") as out:
        out.write(directory + b"".join(images))


def banner_pixel(x, y):
    t = x / (BANNER_WIDTH - 1)
    base = (int(20 + 10 * t), int(40 + 90 * t), int(110 + 60 * t))
    if 60 <= y <= 63:                             # a light stripe under the title area
        return (220, 230, 240)
    picture = drive_pixel((x - 8) / 60, (y - 8) / 60) if x < 80 else None
    return picture or base


def write_banner(path):
    row_bytes = (BANNER_WIDTH * 3 + 3) // 4 * 4
    pixels = bytearray()
    for y in reversed(range(BANNER_HEIGHT)):
        row = bytearray()
        for x in range(BANNER_WIDTH):
            r, g, b = banner_pixel(x, y)
            row += bytes((b, g, r))
        pixels += row + bytes(row_bytes - len(row))
    info = struct.pack("<IiiHHIIiiII", 40, BANNER_WIDTH, BANNER_HEIGHT, 1, 24, 0, len(pixels),
                       2835, 2835, 0, 0)
    file_header = struct.pack("<2sIHHI", b"BM", 14 + len(info) + len(pixels), 0, 0, 14 + 40)
    with open(path, "wb") as out:
        out.write(file_header + info + bytes(pixels))


if __name__ == "__main__":
    folder = sys.argv[1]
    write_icon(f"{folder}/trelvane.ico")
    write_banner(f"{folder}/banner.bmp")
