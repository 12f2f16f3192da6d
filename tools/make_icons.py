#!/usr/bin/env python3
"""Makes the desktop icons of appgen: the raven before the full moon, cut from the title picture.

Source and licence: the title picture data/corvo.dat with its colour table data/corvo.pal,
drawn for this program by tools/make_title_picture.py from no outside material; the icons
are the project's own, under the project's licence like the picture.

A square around the moon is cut from the 320x200 picture, each size is resampled from it by
area (every icon pixel is the average of the picture area it covers, so small sizes stay
smooth and large ones stay crisp), and everything outside the moon's round frame, drawn
with a soft edge, is made transparent. The run is deterministic.

Usage: python3 tools/make_icons.py
Writes packaging/icons/appgen-<size>.png (RGBA) for the sizes in SIZES.
"""

from __future__ import annotations

import math
import struct
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PICTURE_PATH = ROOT / "data" / "corvo.dat"
PALETTE_PATH = ROOT / "data" / "corvo.pal"
OUT_DIR = ROOT / "packaging" / "icons"

W, H = 320, 200
# The square of the picture around the moon and the raven before it (left, top, side).
CROP_LEFT, CROP_TOP, CROP_SIDE = 187, 0, 94
SIZES = (16, 32, 48, 64, 128, 256)


def picture_rgb() -> list[tuple[int, int, int]]:
    picture = PICTURE_PATH.read_bytes()
    palette = PALETTE_PATH.read_bytes()
    if len(picture) != W * H or len(palette) != 768:
        raise SystemExit("data/corvo.dat or data/corvo.pal has the wrong size")
    colours = [tuple((palette[3 * k + i] * 255 + 31) // 63 for i in range(3)) for k in range(256)]
    return [colours[index] for index in picture]


def resample(pixels: list[tuple[int, int, int]], size: int) -> list[list[float]]:
    """The crop at size x size, each pixel the area-weighted average of what it covers."""
    scale = CROP_SIDE / size
    out: list[list[float]] = []
    for y in range(size):
        y0, y1 = y * scale, (y + 1) * scale
        for x in range(size):
            x0, x1 = x * scale, (x + 1) * scale
            total = [0.0, 0.0, 0.0]
            area = 0.0
            for sy in range(int(y0), math.ceil(y1)):
                wy = min(y1, sy + 1) - max(y0, sy)
                for sx in range(int(x0), math.ceil(x1)):
                    weight = wy * (min(x1, sx + 1) - max(x0, sx))
                    r, g, b = pixels[(CROP_TOP + sy) * W + CROP_LEFT + sx]
                    total[0] += r * weight
                    total[1] += g * weight
                    total[2] += b * weight
                    area += weight
            out.append([c / area for c in total])
    return out


def round_frame(size: int, x: int, y: int, samples: int = 4) -> float:
    """How much of pixel (x, y) lies inside the icon's round frame (0..1)."""
    radius = size / 2
    inside = 0
    for sy in range(samples):
        for sx in range(samples):
            dx = x + (sx + 0.5) / samples - radius
            dy = y + (sy + 0.5) / samples - radius
            inside += dx * dx + dy * dy <= radius * radius
    return inside / (samples * samples)


def write_rgba_png(path: Path, size: int, rgba: bytes) -> None:
    def chunk(tag: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + tag + data + struct.pack(
            ">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    stride = size * 4
    raw = b"".join(b"\x00" + rgba[y * stride:(y + 1) * stride] for y in range(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)  # 8-bit RGBA
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    path.write_bytes(png)


def main() -> None:
    pixels = picture_rgb()
    OUT_DIR.mkdir(parents=True, exist_ok=True)
    for size in SIZES:
        colours = resample(pixels, size)
        rgba = bytearray()
        for y in range(size):
            for x in range(size):
                rgba += bytes(round(c) for c in colours[y * size + x])
                rgba.append(round(255 * round_frame(size, x, y)))
        path = OUT_DIR / f"appgen-{size}.png"
        write_rgba_png(path, size, bytes(rgba))
        print(f"wrote {path.relative_to(ROOT)}")


if __name__ == "__main__":
    main()
