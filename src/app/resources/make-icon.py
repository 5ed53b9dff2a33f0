#!/usr/bin/env python3
"""Writes icon.ico: the self-extractor's 32x32, 16-colour icon (a parcel with
an arrow coming out of it). Run it after changing the picture below."""
import struct

# The standard 16-colour palette (index: (r, g, b)).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
# '.' is transparent; other characters name palette indexes.
KEYS = {'k': 0, 'b': 3, 'y': 11, 'w': 15, 'g': 2, 'G': 10, 'd': 8, 'l': 7}
PICTURE = """
................................
...............gg...............
..............gGGg..............
.............gGGGGg.............
............gGGGGGGg............
...........gGGGGGGGGg...........
..........gGGGGGGGGGGg..........
.........ggggGGGGGGgggg.........
............gGGGGGGg............
............gGGGGGGg............
............gGGGGGGg............
...kkkkkkkkkgGGGGGGgkkkkkkkkk...
..kyyyyyyyyygGGGGGGgyyyyyyyyyk..
.kyyyyyyyyyygGGGGGGgyyyyyyyyyyk.
kyyyyyyyyyyyggggggggyyyyyyyyyyyk
kkkkkkkkkkkkkkkkkkkkkkkkkkkkkkkk
kbbbbbbbbbbbbwwwwwwbbbbbbbbbbbbk
kbbbbbbbbbbbbwwwwwwbbbbbbbbbbbbk
kbbbbbbbbbbbbwwwwwwbbbbbbbbbbbbk
kbbbbbbbbbbbbwwwwwwbbbbbbbbbbbbk
kbbbbbbbbbbbbwwwwwwbbbbbbbbbbbbk
kbbbbbbbbbbbbwwwwwwbbbbbbbbbbbbk
kbbbbbbbbbbbbwwwwwwbbbbbbbbbbbbk
kbbbbbbbbbbbbwwwwwwbbbbbbbbbbbbk
kbbbbbbbbbbbbwwwwwwbbbbbbbbbbbbk
kbbbbbbbbbbbbwwwwwwbbbbbbbbbbbbk
kbbbbbbbbbbbbwwwwwwbbbbbbbbbbbbk
kbbbbbbbbbbbbwwwwwwbbbbbbbbbbbbk
kbbbbbbbbbbbbwwwwwwbbbbbbbbbbbbk
kbbbbbbbbbbbbwwwwwwbbbbbbbbbbbbk
kdddddddddddddddddddddddddddddk.
.kkkkkkkkkkkkkkkkkkkkkkkkkkkkk..
""".split()

assert len(PICTURE) == 32 and all(len(row) == 32 for row in PICTURE)

pixels = b''
mask = b''
for row in reversed(PICTURE):  # bitmaps are stored bottom-up
    indexes = [KEYS.get(c, 0) for c in row]
    pixels += bytes((indexes[i] << 4) | indexes[i + 1] for i in range(0, 32, 2))
    bits = 0
    for c in row:
        bits = (bits << 1) | (1 if c == '.' else 0)
    mask += struct.pack('>I', bits)

palette = b''.join(struct.pack('BBBB', b, g, r, 0) for r, g, b in PALETTE)
header = struct.pack('<IiiHHIIiiII', 40, 32, 64, 1, 4, 0, len(pixels) + len(mask), 0, 0, 16, 0)
image = header + palette + pixels + mask
directory = struct.pack('<HHH', 0, 1, 1) + struct.pack('<BBBBHHII', 32, 32, 16, 0, 1, 4, len(image), 22)
with open(__file__.rsplit('/', 1)[0] + '/icon.ico', 'wb') as f:
    f.write(directory + image)
