#!/usr/bin/python3
"""Draws the program's icon: a dark tile, track lanes of waveform bars and a red record dot.

    icon.py svg OUT.svg
    icon.py png OUT.png SIZE
The PNG is drawn from the same shapes, 4x4 supersampled, with nothing but zlib."""
import struct
import sys
import zlib

TILE = (0x22, 0x23, 0x26)
LANE = (0x2E, 0x30, 0x35)
WAVE = (0x3C, 0xC8, 0x78)
RED = (0xE0, 0x3A, 0x3A)
# In a 256-unit square: the tile's corner radius, four lanes, the record dot.
RADIUS = 44
LANES = [(40, 44 + 46 * k, 176, 34) for k in range(4)]
DOT = (188, 188, 40)


def bars(lane_index):
    """Bar x, half-height pairs of a lane: a fixed pseudo-waveform, different per lane."""
    out = []
    for i in range(14):
        h = 3 + ((i * 7 + lane_index * 5) * 37 % 13)
        out.append((48 + i * 12, min(h, 15)))
    return out


def svg():
    parts = ['<svg xmlns="http://www.w3.org/2000/svg" width="256" height="256" viewBox="0 0 256 256">',
             f'<rect x="0" y="0" width="256" height="256" rx="{RADIUS}" fill="#%02x%02x%02x"/>' % TILE]
    for k, (x, y, w, h) in enumerate(LANES):
        parts.append(f'<rect x="{x}" y="{y}" width="{w}" height="{h}" rx="6" fill="#%02x%02x%02x"/>' % LANE)
        cy = y + h // 2
        for bx, bh in bars(k):
            parts.append(f'<rect x="{bx}" y="{cy - bh}" width="6" height="{2 * bh}" rx="2" fill="#%02x%02x%02x"/>' % WAVE)
    cx, cy, r = DOT
    parts.append(f'<circle cx="{cx}" cy="{cy}" r="{r + 6}" fill="#%02x%02x%02x"/>' % TILE)
    parts.append(f'<circle cx="{cx}" cy="{cy}" r="{r}" fill="#%02x%02x%02x"/>' % RED)
    parts.append('</svg>')
    return "\n".join(parts) + "\n"


def inside_round_rect(px, py, x, y, w, h, r):
    if px < x or py < y or px >= x + w or py >= y + h:
        return False
    cx = min(max(px, x + r), x + w - r)
    cy = min(max(py, y + r), y + h - r)
    return (px - cx) ** 2 + (py - cy) ** 2 <= r * r


def colour_at(px, py):
    """The colour at a point of the 256-unit square (None outside the tile), last shape on top."""
    if not inside_round_rect(px, py, 0, 0, 256, 256, RADIUS):
        return None
    c = TILE
    for k, (x, y, w, h) in enumerate(LANES):
        if inside_round_rect(px, py, x, y, w, h, 6):
            c = LANE
            cy = y + h // 2
            for bx, bh in bars(k):
                if inside_round_rect(px, py, bx, cy - bh, 6, 2 * bh, 2):
                    c = WAVE
    cx, cy, r = DOT
    d = (px - cx) ** 2 + (py - cy) ** 2
    if d <= (r + 6) ** 2:
        c = TILE
    if d <= r * r:
        c = RED
    return c


def png(size):
    s = 4
    rows = []
    for j in range(size):
        row = bytearray([0])
        for i in range(size):
            acc = [0, 0, 0, 0]
            for sj in range(s):
                for si in range(s):
                    c = colour_at((i + (si + 0.5) / s) * 256 / size, (j + (sj + 0.5) / s) * 256 / size)
                    if c is not None:
                        acc[0] += c[0]; acc[1] += c[1]; acc[2] += c[2]; acc[3] += 1
            n = acc[3]
            row += bytes([acc[0] // n, acc[1] // n, acc[2] // n] if n else [0, 0, 0]) + bytes([255 * n // (s * s)])
        rows.append(bytes(row))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(b"".join(rows), 9)) + chunk(b"IEND", b""))


if __name__ == "__main__":
    if sys.argv[1] == "svg":
        open(sys.argv[2], "w").write(svg())
    else:
        open(sys.argv[2], "wb").write(png(int(sys.argv[3])))
