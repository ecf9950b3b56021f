#!/usr/bin/env python3
"""Writes favicon.ico: a small sheet with a cut through it, drawn pixel by pixel.

Run from this folder; the result is checked in, so the build does not need it.
"""
import struct


def pixel(x, y, n):
    """RGBA of pixel (x, y) of an n x n icon, y counted from the top."""
    u, v = (x + 0.5) / n, (y + 0.5) / n
    # Rounded square background.
    r = 0.18
    cx = min(max(u, r), 1 - r)
    cy = min(max(v, r), 1 - r)
    if (u - cx) ** 2 + (v - cy) ** 2 > r * r:
        return (0, 0, 0, 0)
    # A diagonal orange cut from top right to bottom left.
    if abs((u + v) - 1.0) < 0.055:
        return (0xF2, 0x8C, 0x28, 0xFF)
    # White sheet with a grid of cells.
    if 0.2 <= u <= 0.8 and 0.2 <= v <= 0.8:
        gu, gv = (u - 0.2) / 0.6 * 3, (v - 0.2) / 0.6 * 4
        on_line = min(gu % 1, 1 - gu % 1) < 0.08 or min(gv % 1, 1 - gv % 1) < 0.1
        if on_line:
            return (0x1E, 0x8C, 0x6E, 0xFF)
        return (0xFF, 0xFF, 0xFF, 0xFF)
    return (0x1E, 0x8C, 0x6E, 0xFF)


def bmp_entry(n):
    header = struct.pack('<IiiHHIIiiII', 40, n, 2 * n, 1, 32, 0, 0, 0, 0, 0, 0)
    rows = []
    for y in reversed(range(n)):
        row = b''
        for x in range(n):
            r, g, b, a = pixel(x, y, n)
            row += bytes((b, g, r, a))
        rows.append(row)
    mask_row = ((n + 31) // 32) * 4
    mask = bytes(mask_row * n)  # transparency comes from alpha
    return header + b''.join(rows) + mask


def main():
    sizes = [16, 32, 48]
    images = [bmp_entry(n) for n in sizes]
    out = struct.pack('<HHH', 0, 1, len(sizes))
    offset = 6 + 16 * len(sizes)
    for n, data in zip(sizes, images):
        out += struct.pack('<BBBBHHII', n, n, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    out += b''.join(images)
    with open('favicon.ico', 'wb') as f:
        f.write(out)


if __name__ == '__main__':
    main()
