#!/usr/bin/env python3
"""Writes icon.ico: the self-extractor's icon (a parcel with an arrow coming
out of it) at 16, 24, 32, 48 and 256 pixels, 32-bit colour with alpha,
each image PNG-compressed (read by every Windows since Vista), which keeps
the stub small. Run it after changing the
picture below. The output depends on nothing but this file."""
import struct
import zlib

# The picture on a 0..1 square (y downwards): polygons filled in order,
# each with its colour (r, g, b, a).
BOX_DARK = (122, 78, 28, 255)
BOX = (214, 160, 84, 255)
BOX_TOP = (236, 196, 128, 255)
TAPE = (250, 244, 226, 255)
ARROW_EDGE = (20, 96, 36, 255)
ARROW = (52, 176, 76, 255)

SHAPES = [
    # the box's front, its lid and the tape across both
    ([(0.06, 0.48), (0.94, 0.48), (0.94, 0.96), (0.06, 0.96)], BOX_DARK),
    ([(0.10, 0.52), (0.90, 0.52), (0.90, 0.92), (0.10, 0.92)], BOX),
    ([(0.02, 0.40), (0.98, 0.40), (0.98, 0.52), (0.02, 0.52)], BOX_DARK),
    ([(0.05, 0.42), (0.95, 0.42), (0.95, 0.50), (0.05, 0.50)], BOX_TOP),
    ([(0.42, 0.52), (0.58, 0.52), (0.58, 0.92), (0.42, 0.92)], TAPE),
    # the arrow, rising out of the box
    ([(0.50, 0.02), (0.86, 0.34), (0.66, 0.34), (0.66, 0.56), (0.34, 0.56), (0.34, 0.34), (0.14, 0.34)],
     ARROW_EDGE),
    ([(0.50, 0.08), (0.78, 0.31), (0.62, 0.31), (0.62, 0.52), (0.38, 0.52), (0.38, 0.31), (0.22, 0.31)], ARROW),
]


def inside(polygon, x, y):
    result = False
    j = len(polygon) - 1
    for i in range(len(polygon)):
        xi, yi = polygon[i]
        xj, yj = polygon[j]
        if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
            result = not result
        j = i
    return result


def render(size):
    """Rows of (r, g, b, a), top row first, 4 by 4 samples a pixel."""
    samples = 4
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            total = [0.0, 0.0, 0.0, 0.0]
            for sy in range(samples):
                for sx in range(samples):
                    x = (px + (sx + 0.5) / samples) / size
                    y = (py + (sy + 0.5) / samples) / size
                    colour = (0, 0, 0, 0)
                    for polygon, c in SHAPES:
                        if inside(polygon, x, y):
                            colour = c
                    a = colour[3] / 255.0
                    for k in range(3):
                        total[k] += colour[k] * a
                    total[3] += a
            n = samples * samples
            alpha = total[3] / n
            if alpha > 0:
                rgb = [round(total[k] / total[3]) for k in range(3)]
            else:
                rgb = [0, 0, 0]
            row.append((rgb[0], rgb[1], rgb[2], round(alpha * 255)))
        rows.append(row)
    return rows


def png(size, rows):
    raw = b''.join(b'\0' + b''.join(bytes(p) for p in row) for row in rows)

    def chunk(kind, data):
        return struct.pack('>I', len(data)) + kind + data + struct.pack('>I', zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b'\x89PNG\r\n\x1a\n' + chunk(b'IHDR', struct.pack('>IIBBBBB', size, size, 8, 6, 0, 0, 0)) +
            chunk(b'IDAT', zlib.compress(raw, 9)) + chunk(b'IEND', b''))


SIZES = [16, 24, 32, 48, 256]
images = []
for size in SIZES:
    rows = render(size)
    images.append(png(size, rows))

directory = struct.pack('<HHH', 0, 1, len(images))
offset = 6 + 16 * len(images)
for size, image in zip(SIZES, images):
    directory += struct.pack('<BBBBHHII', size % 256, size % 256, 0, 0, 1, 32, len(image), offset)
    offset += len(image)
with open(__file__.rsplit('/', 1)[0] + '/icon.ico', 'wb') as f:
    f.write(directory + b''.join(images))
