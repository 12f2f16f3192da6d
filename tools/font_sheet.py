#!/usr/bin/env python3
"""Draws 8x16 text fonts as PNG pictures so their glyphs can be looked at.

A sheet shows all 256 glyphs in a 16x16 grid of 9x16 cells, white on black, the way the
VGA shows them: the ninth column is background, except for codes C0h-DFh, where it repeats
the eighth so that line-drawing characters join. A sample shows a line of text the same way.

Usage:
  python3 tools/font_sheet.py FONT.fnt OUT.png [--scale N]         a sheet of all glyphs
  python3 tools/font_sheet.py FONT.fnt OUT.png --text "Some text"  one line of text
The standard library only: the PNG is written with zlib and struct.
"""

from __future__ import annotations

import argparse
import struct
import zlib
from pathlib import Path

GLYPHS = 256
GLYPH_HEIGHT = 16
CELL_WIDTH = 9


def write_png(path: Path, rows: list[bytes]) -> None:
    """Writes 8-bit greyscale rows (all the same length) as a PNG file."""
    height = len(rows)
    width = len(rows[0]) if rows else 0

    def chunk(kind: bytes, data: bytes) -> bytes:
        crc = zlib.crc32(kind + data) & 0xFFFFFFFF
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", crc)

    raw = b"".join(b"\x00" + row for row in rows)  # filter type 0 on every line
    header = struct.pack(">IIBBBBB", width, height, 8, 0, 0, 0, 0)
    path.parent.mkdir(parents=True, exist_ok=True)
    path.write_bytes(
        b"\x89PNG\r\n\x1a\n"
        + chunk(b"IHDR", header)
        + chunk(b"IDAT", zlib.compress(raw, 9))
        + chunk(b"IEND", b"")
    )


def cell_pixels(font: bytes, code: int) -> list[list[bool]]:
    """The 9x16 dots the VGA shows for one character code."""
    repeat_eighth = 0xC0 <= code <= 0xDF
    cell = []
    for row in range(GLYPH_HEIGHT):
        bits = font[code * GLYPH_HEIGHT + row]
        dots = [bool(bits & (0x80 >> column)) for column in range(8)]
        dots.append(dots[7] if repeat_eighth else False)
        cell.append(dots)
    return cell


def scale_rows(dots: list[list[bool]], scale: int) -> list[bytes]:
    rows = []
    for line in dots:
        row = bytes(255 if dot else 0 for dot in line for _ in range(scale))
        rows.extend([row] * scale)
    return rows


def sheet(font: bytes, scale: int = 2) -> list[bytes]:
    """All 256 glyphs, 16 to a row, as greyscale rows."""
    dots: list[list[bool]] = []
    for grid_row in range(16):
        cells = [cell_pixels(font, grid_row * 16 + column) for column in range(16)]
        for line in range(GLYPH_HEIGHT):
            dots.append([dot for cell in cells for dot in cell[line]])
    return scale_rows(dots, scale)


def text_line(font: bytes, codes: bytes, scale: int = 1) -> list[bytes]:
    """One line of text in code page 437 bytes, as greyscale rows."""
    cells = [cell_pixels(font, code) for code in codes]
    dots = [[dot for cell in cells for dot in cell[line]] for line in range(GLYPH_HEIGHT)]
    return scale_rows(dots, scale)


def main() -> None:
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("font", type=Path)
    parser.add_argument("out", type=Path)
    parser.add_argument("--scale", type=int, default=2)
    parser.add_argument("--text")
    args = parser.parse_args()
    font = args.font.read_bytes()
    if len(font) != GLYPHS * GLYPH_HEIGHT:
        raise SystemExit(f"{args.font}: {len(font)} bytes, expected {GLYPHS * GLYPH_HEIGHT}")
    if args.text is not None:
        rows = text_line(font, args.text.encode("cp437"), args.scale)
    else:
        rows = sheet(font, args.scale)
    write_png(args.out, rows)


if __name__ == "__main__":
    main()
