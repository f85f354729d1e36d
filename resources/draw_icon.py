#!/usr/bin/env python3
"""Draws the dialog's icon, app.ico: a program window with a warning sign on it.

Two images, stored as icon resources 1 and 2 of the icon group:
  32 x 32 pixels in 16 colours (4 bits a pixel, the standard VGA palette), and
  32 x 16 pixels in 2 colours (1 bit a pixel, black and white).
Run it from this folder to write app.ico again; the build uses the committed file.
"""
import struct

VGA = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, NAVY, GREY, YELLOW, WHITE = 0, 4, 8, 11, 15
TRANSPARENT = None


def colour_image():
    """Rows top to bottom of palette indices, None where the icon is transparent."""
    w = h = 32
    px = [[TRANSPARENT] * w for _ in range(h)]
    # The program window: a black frame, a navy title bar, a white body.
    for y in range(2, 28):
        for x in range(1, 31):
            edge = y in (2, 27) or x in (1, 30)
            px[y][x] = BLACK if edge else (NAVY if y < 7 else WHITE)
    for x in range(25, 29):  # the title bar's close box
        for y in range(3, 6):
            px[y][x] = GREY
    # A warning triangle over the lower right of the window, with an exclamation mark.
    top, bottom, cx = 11, 31, 21
    for y in range(top, bottom + 1):
        half = (y - top) * 10 // (bottom - top)
        for x in range(cx - half, cx + half + 1):
            edge = x in (cx - half, cx + half) or y == bottom
            px[y][x] = BLACK if edge else YELLOW
    for y in list(range(17, 26)) + [27, 28]:
        px[y][cx] = BLACK
    return px


def mono_image():
    """The same sign, 32 x 16: 1 for white, 0 for black, None where transparent."""
    w, h = 32, 16
    px = [[TRANSPARENT] * w for _ in range(h)]
    for y in range(0, 16):
        for x in range(2, 30):
            edge = y in (0, 15) or x in (2, 29)
            px[y][x] = 0 if edge or y < 3 else 1
    top, bottom, cx = 4, 14, 16
    for y in range(top, bottom + 1):
        half = (y - top) * 6 // (bottom - top) + 1
        for x in range(cx - half, cx + half + 1):
            edge = x in (cx - half, cx + half) or y == bottom
            px[y][x] = 0 if edge else 1
    for y in (7, 8, 9, 10, 12):
        px[y][cx] = 0
    return px


def dib(px, bits, palette):
    """An icon image: BITMAPINFOHEADER (height doubled for the mask), palette, colour bits
    bottom row first, then the 1-bit AND mask (1 = transparent)."""
    h, w = len(px), len(px[0])
    header = struct.pack('<IiiHHIIiiII', 40, w, h * 2, 1, bits, 0, 0, 0, 0, len(palette), 0)
    pal = b''.join(struct.pack('<BBBB', b, g, r, 0) for (r, g, b) in palette)
    xor = bytearray()
    mask = bytearray()
    for row in reversed(px):
        value = 0
        n = 0
        line = bytearray()
        for p in row:
            value = (value << bits) | (0 if p is None else p)
            n += bits
            if n == 8:
                line.append(value)
                value = n = 0
        line += b'\0' * (-len(line) % 4)
        xor += line
        m = bytearray()
        for x in range(0, w, 8):
            byte = 0
            for i in range(8):
                byte = (byte << 1) | (1 if row[x + i] is None else 0)
            m.append(byte)
        m += b'\0' * (-len(m) % 4)
        mask += m
    return header + pal + bytes(xor) + bytes(mask)


def main():
    images = [
        (32, 32, 16, 4, dib(colour_image(), 4, VGA)),
        (32, 16, 2, 1, dib(mono_image(), 1, [(0, 0, 0), (255, 255, 255)])),
    ]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for w, h, colours, bits, data in images:
        out += struct.pack('<BBBBHHII', w, h, colours, 0, 1, bits, len(data), offset)
        offset += len(data)
    out += b''.join(data for *_, data in images)
    with open('app.ico', 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
