#!/usr/bin/python3
"""An 8-bit PNG of W x H pixels written by hand (numpy, zlib, struct), for the
replace-image rows: a gradient with a little texture, the rows' filters taken
in turn (None, Sub, Up, Average, Paeth), IDAT in 64 KiB chunks.

    /usr/bin/python3 bench/make_png.py out.png TYPE [width=8000] [height=width] [noise=8]

TYPE is gray, rgb, palette, gray-alpha or rgba. noise is the amplitude of the
texture (0 for a smooth gradient, which deflates to little; 64 deflates to
about half).
"""
import struct
import sys
import zlib

import numpy as np

TYPES = {"gray": (0, 1), "rgb": (2, 3), "palette": (3, 1), "gray-alpha": (4, 2), "rgba": (6, 4)}


def chunk(kind, data):
    return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)


def samples(width, height, channels, noise, palette):
    rng = np.random.default_rng(7)
    x = np.arange(width, dtype=np.int32)
    rows = []
    for y in range(height):
        base = (x * 255 // max(width - 1, 1) + y // 4) & 0xFF
        row = np.empty((width, channels), dtype=np.int32)
        for c in range(channels):
            row[:, c] = base + c * 40
        if noise:
            row += rng.integers(0, noise + 1, size=(width, channels), dtype=np.int32)
        if palette:
            row &= 0x3F  # 64 entries
        rows.append((row & 0xFF).astype(np.uint8).reshape(-1))
    return rows


def filtered(rows, bpp):
    out = []
    prev = np.zeros_like(rows[0])
    for y, row in enumerate(rows):
        kind = y % 5
        r = row.astype(np.int32)
        b = prev.astype(np.int32)
        a = np.concatenate([np.zeros(bpp, np.int32), r[:-bpp]])
        c = np.concatenate([np.zeros(bpp, np.int32), b[:-bpp]])
        if kind == 0:
            f = r
        elif kind == 1:
            f = r - a
        elif kind == 2:
            f = r - b
        elif kind == 3:
            f = r - (a + b) // 2
        else:
            p = a + b - c
            pa, pb, pc = np.abs(p - a), np.abs(p - b), np.abs(p - c)
            pred = np.where((pa <= pb) & (pa <= pc), a, np.where(pb <= pc, b, c))
            f = r - pred
        out.append(bytes([kind]) + (f & 0xFF).astype(np.uint8).tobytes())
        prev = row
    return b"".join(out)


def main():
    out, kind = sys.argv[1], sys.argv[2]
    width = int(sys.argv[3]) if len(sys.argv) > 3 else 8000
    height = int(sys.argv[4]) if len(sys.argv) > 4 else width
    noise = int(sys.argv[5]) if len(sys.argv) > 5 else 8
    color, channels = TYPES[kind]
    rows = samples(width, height, channels, noise, color == 3)
    data = zlib.compress(filtered(rows, channels), 6)
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, color, 0, 0, 0))
    if color == 3:
        png += chunk(b"PLTE", bytes(v for i in range(64) for v in (i * 4, 255 - i * 4, (i * 37) & 0xFF)))
        png += chunk(b"tRNS", bytes(255 if i % 3 else 128 for i in range(64)))
    for at in range(0, len(data), 65536):
        png += chunk(b"IDAT", data[at:at + 65536])
    png += chunk(b"IEND", b"")
    with open(out, "wb") as f:
        f.write(png)


if __name__ == "__main__":
    main()
