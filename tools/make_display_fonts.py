#!/usr/bin/env python3
"""Generates the program's two display fonts, data/broadway.fnt and data/computer.fnt.

Each file is 256 glyphs of 8x16 dots in code page 437 order, 16 bytes a glyph, one byte a
row from the top, bit 7 the leftmost dot. "broadway" shows bright text: a poster face with
heavy stems and hairline horizontals. "computer" shows normal-intensity text: a squared,
technical face with square bowls and 2-dot strokes.

Sources and licence: the letters, digits and main punctuation of both faces are drawn
below as '#'/'.' bitmaps for this program. The remaining symbols start from the 8x16 BIOS
font (tools/make_bios_fonts.py, from Debian's public-domain console fonts) and get each
face's treatment; accented letters are built from the drawn letters and the face's marks.
The line, block and shade characters and a few symbols are copied unchanged from the BIOS
font so that screens drawn with them join up exactly. Both resulting fonts are ours.

Usage: python3 tools/make_display_fonts.py
Also writes docs/fonts/{broadway,computer,bios8x16}.png, sheets of all 256 glyphs.
"""

from __future__ import annotations

import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parent))
from font_sheet import sheet, write_png  # noqa: E402
from make_bios_fonts import load_font16  # noqa: E402

ROOT = Path(__file__).resolve().parent.parent
DATA_DIR = ROOT / "data"
SHEET_DIR = ROOT / "docs" / "fonts"
GLYPH_HEIGHT = 16

# Broadway: three-dot stems on the left of each letter, hairline strokes elsewhere.
BROADWAY = """
@2 A        B        C        D        E        F        G        H
.####... ######.. .#####.. #####... #######. #######. .#####.. ###...#.
###..#.. ###...#. ###...#. ###..#.. ###..... ###..... ###...#. ###...#.
###...#. ###...#. ###..... ###...#. ###..... ###..... ###..... ###...#.
###...#. ###..#.. ###..... ###...#. ###..... ###..... ###..... ###...#.
###...#. ######.. ###..... ###...#. #####... #####... ###..... #######.
#######. ###...#. ###..... ###...#. ###..... ###..... ###..##. ###...#.
###...#. ###...#. ###..... ###...#. ###..... ###..... ###...#. ###...#.
###...#. ###...#. ###..... ###...#. ###..... ###..... ###...#. ###...#.
###...#. ###...#. ###...#. ###..#.. ###..... ###..... ###...#. ###...#.
###...#. ######.. .#####.. #####... #######. ###..... .#####.. ###...#.

@2 I        J        K        L        M        N        O        P
.#####.. ...####. ###...#. ###..... ###...#. ###...#. .#####.. ######..
..###... ....###. ###..#.. ###..... ####.##. ####..#. ###...#. ###...#.
..###... ....###. ###.#... ###..... ###.#.#. ####..#. ###...#. ###...#.
..###... ....###. #####... ###..... ###.#.#. ###.#.#. ###...#. ###...#.
..###... ....###. ###.#... ###..... ###...#. ###.#.#. ###...#. ######..
..###... ....###. ###..#.. ###..... ###...#. ###..##. ###...#. ###.....
..###... ....###. ###..#.. ###..... ###...#. ###..##. ###...#. ###.....
..###... #...###. ###...#. ###..... ###...#. ###...#. ###...#. ###.....
..###... #...###. ###...#. ###..... ###...#. ###...#. ###...#. ###.....
.#####.. .####... ###...#. #######. ###...#. ###...#. .#####.. ###.....

@2 Q        R        S        T        U        V        W        X
.#####.. ######.. .#####.. #######. ###...#. ###...#. ###...#. ###...#.
###...#. ###...#. ###...#. ..###... ###...#. ###...#. ###...#. ###...#.
###...#. ###...#. ###..... ..###... ###...#. ###...#. ###...#. .###.#..
###...#. ###...#. ####.... ..###... ###...#. ###...#. ###...#. ..###...
###...#. ######.. .#####.. ..###... ###...#. ###..#.. ###.#.#. ..###...
###...#. ###.#... ...####. ..###... ###...#. .###.#.. ###.#.#. ..###...
###...#. ###..#.. ....###. ..###... ###...#. .###.#.. ###.#.#. .#.###..
###.#.#. ###..#.. ....###. ..###... ###...#. ..####.. ###.#.#. #...###.
###..#.. ###...#. #...###. ..###... ###...#. ..###... ####.##. #...###.
.####.#. ###...#. .#####.. ..###... .#####.. ...#.... ###...#. #...###.

@2 Y        Z        0        1        2        3        4        5
###...#. #######. .#####.. ..###... .#####.. .#####.. ...###.. #######.
###...#. ....###. ###...#. .####... #...###. #...###. ..####.. ###.....
###...#. ...###.. ###...#. #.###... ....###. ....###. .#.###.. ###.....
.###.#.. ...###.. ###..##. ..###... ...###.. ....###. #..###.. ######..
..###... ..###... ###.#.#. ..###... ..###... ..####.. #..###.. ....###.
..###... ..###... ####..#. ..###... .###.... ....###. #######. ....###.
..###... .###.... ###...#. ..###... ###..... ....###. ...###.. ....###.
..###... .###.... ###...#. ..###... ###..... ....###. ...###.. ....###.
..###... ###..... ###...#. ..###... ###..... #...###. ...###.. #...###.
..###... #######. .#####.. #######. #######. .#####.. ..#####. .#####..

@2 6        7        8        9
..####.. #######. .#####.. .#####..
.###.... #...###. ###...#. ###...#.
###..... ....###. ###...#. ###...#.
###..... ...###.. ###...#. ###...#.
######.. ...###.. .#####.. ###...#.
###...#. ..###... ###...#. .######.
###...#. ..###... ###...#. ....###.
###...#. ..###... ###...#. ....###.
###...#. ..###... ###...#. ...###..
.#####.. ..###... .#####.. .####...

@2 a        b        c        d        e        f        g        h
........ ###..... ........ ......#. ........ ..####.. ........ ###.....
........ ###..... ........ ......#. ........ .###.... ........ ###.....
........ ###..... ........ ......#. ........ .###.... ........ ###.....
.######. ######.. .#####.. .######. .#####.. #####... .######. ######..
###...#. ###...#. ###...#. ###...#. ###...#. .###.... ###...#. ###...#.
###...#. ###...#. ###..... ###...#. ###...#. .###.... ###...#. ###...#.
###...#. ###...#. ###..... ###...#. #######. .###.... ###...#. ###...#.
###...#. ###...#. ###..... ###...#. ###..... .###.... ###...#. ###...#.
###..##. ###...#. ###...#. ###...#. ###...#. .###.... ###...#. ###...#.
.####.#. ######.. .#####.. .######. .#####.. .###.... .######. ###...#.
........ ........ ........ ........ ........ ........ ......#. ........
........ ........ ........ ........ ........ ........ #.....#. ........
........ ........ ........ ........ ........ ........ .#####.. ........

@2 i        j        k        l        m        n        o        p
........ ........ ###..... .####... ........ ........ ........ ........
..###... ....###. ###..... ..###... ........ ........ ........ ........
........ ........ ###..... ..###... ........ ........ ........ ........
.####... ...####. ###..#.. ..###... #######. ######.. .#####.. ######..
..###... ....###. ###.#... ..###... ###.#.#. ###...#. ###...#. ###...#.
..###... ....###. #####... ..###... ###.#.#. ###...#. ###...#. ###...#.
..###... ....###. ###.#... ..###... ###.#.#. ###...#. ###...#. ###...#.
..###... ....###. ###..#.. ..###... ###.#.#. ###...#. ###...#. ###...#.
..###... ....###. ###...#. ..###... ###.#.#. ###...#. ###...#. ###...#.
.#####.. ....###. ###...#. .#####.. ###.#.#. ###...#. .#####.. ######..
........ ....###. ........ ........ ........ ........ ........ ###.....
........ #...###. ........ ........ ........ ........ ........ ###.....
........ .####... ........ ........ ........ ........ ........ ###.....

@2 q        r        s        t        u        v        w        x
........ ........ ........ .###.... ........ ........ ........ ........
........ ........ ........ .###.... ........ ........ ........ ........
........ ........ ........ .###.... ........ ........ ........ ........
.######. ###.###. .######. ######.. ###...#. ###...#. ###...#. ###...#.
###...#. #####... ###..... .###.... ###...#. ###...#. ###...#. .###.#..
###...#. ###..... ####.... .###.... ###...#. ###..#.. ###.#.#. ..###...
###...#. ###..... .#####.. .###.... ###...#. .###.#.. ###.#.#. ..###...
###...#. ###..... ...####. .###.... ###...#. .####... ###.#.#. ..####..
###...#. ###..... ....###. .###.... ###...#. ..###... ###.#.#. .#.###..
.######. ###..... ######.. ..####.. .######. ...#.... .##.##.. #...###.
......#. ........ ........ ........ ........ ........ ........ ........
......#. ........ ........ ........ ........ ........ ........ ........
....###. ........ ........ ........ ........ ........ ........ ........

@2 y        z
........ ........
........ ........
........ ........
###...#. #######.
###...#. ...###..
###...#. ...###..
###...#. ..###...
###...#. .###....
###...#. ###.....
.######. #######.
......#. ........
#.....#. ........
.#####.. ........

@2 !        "        '        ,        .        :        ;        ?
..###... ###.#... ..###... ........ ........ ........ ........ .#####..
..###... ###.#... ..###... ........ ........ ........ ........ #...###.
..###... ###.#... ..##.... ........ ........ ........ ........ ....###.
..###... ........ ........ ........ ........ ........ ........ ...###..
..###... ........ ........ ........ ........ ..###... ..###... ..###...
..###... ........ ........ ........ ........ ..###... ..###... ..###...
..###... ........ ........ ........ ........ ........ ........ ..###...
........ ........ ........ ........ ........ ........ ........ ........
..###... ........ ........ ..###... ..###... ..###... ..###... ..###...
..###... ........ ........ ..###... ..###... ..###... ..###... ..###...
........ ........ ........ ...#.... ........ ........ ...#.... ........
........ ........ ........ ..#..... ........ ........ ..#..... ........

@2 -        (        )
........ ....#... ..#.....
........ ..###... ..###...
........ .###.... ...###..
........ .###.... ...###..
........ .###.... ...###..
.#####.. .###.... ...###..
........ .###.... ...###..
........ .###.... ...###..
........ .###.... ...###..
........ ..###... ..###...
........ ....#... ..#.....
"""

# Computer: square bowls, sharp corners, strokes two dots thick both ways.
COMPUTER = """
@2 A        B        C        D        E        F        G        H
#######. ######.. #######. ######.. #######. #######. #######. ##...##.
#######. #######. #######. #######. #######. #######. #######. ##...##.
##...##. ##...##. ##...... ##...##. ##...... ##...... ##...... ##...##.
##...##. ##...##. ##...... ##...##. ##...... ##...... ##...... ##...##.
#######. ######.. ##...... ##...##. ######.. ######.. ##..###. #######.
#######. #######. ##...... ##...##. ######.. ######.. ##..###. #######.
##...##. ##...##. ##...... ##...##. ##...... ##...... ##...##. ##...##.
##...##. ##...##. ##...... ##...##. ##...... ##...... ##...##. ##...##.
##...##. #######. #######. #######. #######. ##...... #######. ##...##.
##...##. ######.. #######. ######.. #######. ##...... #######. ##...##.

@2 I        J        K        L        M        N        O        P
.######. .....##. ##...##. ##...... ##...##. ##...##. #######. #######.
.######. .....##. ##..##.. ##...... ###.###. ###..##. #######. #######.
...##... .....##. ##.##... ##...... #######. ####.##. ##...##. ##...##.
...##... .....##. ####.... ##...... ##.#.##. ##.#.##. ##...##. ##...##.
...##... .....##. #####... ##...... ##.#.##. ##.####. ##...##. #######.
...##... .....##. ##.##... ##...... ##...##. ##..###. ##...##. #######.
...##... ##...##. ##..##.. ##...... ##...##. ##...##. ##...##. ##......
...##... ##...##. ##...##. ##...... ##...##. ##...##. ##...##. ##......
.######. #######. ##...##. #######. ##...##. ##...##. #######. ##......
.######. #######. ##...##. #######. ##...##. ##...##. #######. ##......

@2 Q        R        S        T        U        V        W        X
#######. #######. .######. #######. ##...##. ##...##. ##...##. ##...##.
#######. #######. #######. #######. ##...##. ##...##. ##...##. ##...##.
##...##. ##...##. ##...... ...##... ##...##. ##...##. ##...##. .##.##..
##...##. ##...##. ##...... ...##... ##...##. ##...##. ##...##. ..###...
##...##. #######. #######. ...##... ##...##. ##...##. ##.#.##. ..###...
##...##. ######.. #######. ...##... ##...##. ##...##. ##.#.##. ..###...
##.#.##. ##..##.. .....##. ...##... ##...##. ###.###. ##.#.##. .##.##..
##..###. ##...##. .....##. ...##... ##...##. .#####.. ##.#.##. ##...##.
#######. ##...##. #######. ...##... #######. ..###... #######. ##...##.
######.# ##...##. ######.. ...##... #######. ...#.... .##.##.. ##...##.

@2 Y        Z        0        1        2        3        4        5
##...##. #######. #######. ..###... #######. #######. ##...##. #######.
##...##. #######. #######. .####... #######. #######. ##...##. #######.
##...##. ....##.. ##...##. ...##... .....##. .....##. ##...##. ##......
##...##. ...##... ##..###. ...##... .....##. .....##. ##...##. ##......
#######. ..##.... ##.#.##. ...##... #######. ..#####. #######. ######..
.#####.. .##..... ###..##. ...##... #######. ..#####. #######. #######.
...##... ##...... ##...##. ...##... ##...... .....##. .....##. .....##.
...##... ##...... ##...##. ...##... ##...... .....##. .....##. .....##.
...##... #######. #######. .######. #######. #######. .....##. #######.
...##... #######. #######. .######. #######. #######. .....##. ######..

@2 6        7        8        9
#######. #######. .#####.. #######.
#######. #######. ##...##. #######.
##...... .....##. ##...##. ##...##.
##...... .....##. ##...##. ##...##.
#######. ....##.. .#####.. #######.
#######. ...##... #######. #######.
##...##. ...##... ##...##. .....##.
##...##. ...##... ##...##. .....##.
#######. ...##... #######. #######.
#######. ...##... .#####.. #######.

@2 a        b        c        d        e        f        g        h
........ ##...... ........ .....##. ........ ...####. ........ ##......
........ ##...... ........ .....##. ........ ..##.... ........ ##......
........ ##...... ........ .....##. ........ ..##.... ........ ##......
######.. #######. #######. #######. #######. ######.. #######. #######.
#######. #######. #######. #######. #######. ######.. #######. #######.
.....##. ##...##. ##...... ##...##. ##...##. ..##.... ##...##. ##...##.
#######. ##...##. ##...... ##...##. #######. ..##.... ##...##. ##...##.
##...##. ##...##. ##...... ##...##. ##...... ..##.... ##...##. ##...##.
#######. #######. #######. #######. #######. ..##.... #######. ##...##.
#######. #######. #######. #######. #######. ..##.... #######. ##...##.
........ ........ ........ ........ ........ ........ .....##. ........
........ ........ ........ ........ ........ ........ #######. ........
........ ........ ........ ........ ........ ........ #######. ........

@2 i        j        k        l        m        n        o        p
...##... .....##. ##...... ####.... ........ ........ ........ ........
...##... .....##. ##...... ..##.... ........ ........ ........ ........
........ ........ ##...... ..##.... ........ ........ ........ ........
.####... ...####. ##...##. ..##.... #######. #######. #######. #######.
...##... .....##. ##..##.. ..##.... #######. #######. #######. #######.
...##... .....##. ##.##... ..##.... ##.#.##. ##...##. ##...##. ##...##.
...##... .....##. ####.... ..##.... ##.#.##. ##...##. ##...##. ##...##.
...##... .....##. ##.##... ..##.... ##.#.##. ##...##. ##...##. ##...##.
.######. .....##. ##..##.. ..####.. ##.#.##. ##...##. #######. #######.
.######. .....##. ##...##. ..####.. ##.#.##. ##...##. #######. #######.
........ .....##. ........ ........ ........ ........ ........ ##......
........ #######. ........ ........ ........ ........ ........ ##......
........ ######.. ........ ........ ........ ........ ........ ##......

@2 q        r        s        t        u        v        w        x
........ ........ ........ ..##.... ........ ........ ........ ........
........ ........ ........ ..##.... ........ ........ ........ ........
........ ........ ........ ..##.... ........ ........ ........ ........
#######. #######. #######. ######.. ##...##. ##...##. ##...##. ##...##.
#######. #######. #######. ######.. ##...##. ##...##. ##...##. ##...##.
##...##. ##...... ##...... ..##.... ##...##. ##...##. ##.#.##. .##.##..
##...##. ##...... #######. ..##.... ##...##. ###.###. ##.#.##. ..###...
##...##. ##...... .....##. ..##.... ##...##. .#####.. ##.#.##. .##.##..
#######. ##...... #######. ..#####. #######. ..###... #######. ##...##.
#######. ##...... #######. ..#####. #######. ...#.... #######. ##...##.
.....##. ........ ........ ........ ........ ........ ........ ........
.....##. ........ ........ ........ ........ ........ ........ ........
.....##. ........ ........ ........ ........ ........ ........ ........

@2 y        z
........ ........
........ ........
........ ........
##...##. #######.
##...##. #######.
##...##. ....##..
##...##. ..###...
##...##. .##.....
#######. #######.
#######. #######.
.....##. ........
#######. ........
#######. ........

@2 !        "        '        ,        .        :        ;        ?
...##... .##..##. ...##... ........ ........ ........ ........ #######.
...##... .##..##. ...##... ........ ........ ........ ........ #######.
...##... .##..##. ...##... ........ ........ ........ ........ .....##.
...##... ........ ........ ........ ........ ........ ........ .....##.
...##... ........ ........ ........ ........ ...##... ...##... ..#####.
...##... ........ ........ ........ ........ ...##... ...##... ..#####.
...##... ........ ........ ........ ........ ........ ........ ..##....
........ ........ ........ ........ ........ ........ ........ ........
...##... ........ ........ ...##... ...##... ...##... ...##... ..##....
...##... ........ ........ ...##... ...##... ...##... ...##... ..##....
........ ........ ........ ..##.... ........ ........ ..##.... ........

@2 -
........
........
........
........
.#####..
.#####..
........
........
........
........

@1 (        )        [        ]        {        }        $        @
........ ........ ........ ........ ........ ........ ...#.... ........
...###.. ..###... ..####.. ..####.. ...####. .####... #######. ........
..##.... ....##.. ..##.... ....##.. ...##... ...##... ##.#.... #######.
..##.... ....##.. ..##.... ....##.. ...##... ...##... ##.#.... ##...##.
..##.... ....##.. ..##.... ....##.. ...##... ...##... ##.#.... ##.####.
..##.... ....##.. ..##.... ....##.. .###.... ....###. #######. ##.#.##.
..##.... ....##.. ..##.... ....##.. .###.... ....###. ...#.##. ##.#.##.
..##.... ....##.. ..##.... ....##.. ...##... ...##... ...#.##. ##.####.
..##.... ....##.. ..##.... ....##.. ...##... ...##... ...#.##. ##......
..##.... ....##.. ..##.... ....##.. ...##... ...##... #######. #######.
...###.. ..###... ..####.. ..####.. ...####. .####... ...#.... ........
"""


# ---------------------------------------------------------------------------------------
# Reading the drawings

def parse_glyph_blocks(text: str) -> dict[str, list[int]]:
    """Reads blocks of side-by-side bitmaps into 16-row glyphs, keyed by character.

    A block starts with "@ROW" and the characters it draws; each following line holds one
    pixel row of every glyph in the block, starting at pixel row ROW. Rows not drawn are
    blank. Blocks end at an empty line.
    """
    glyphs: dict[str, list[int]] = {}
    lines = text.strip("\n").split("\n")
    index = 0
    while index < len(lines):
        header = lines[index].split()
        index += 1
        if not header:
            continue
        if not header[0].startswith("@"):
            raise SystemExit(f"glyph block header expected, got {header}")
        first_row = int(header[0][1:])
        names = header[1:]
        rows: list[list[str]] = []
        while index < len(lines) and lines[index].strip():
            cells = lines[index].split()
            if len(cells) != len(names) or any(len(cell) != 8 for cell in cells):
                raise SystemExit(f"bad glyph row under {names}: {lines[index]!r}")
            rows.append(cells)
            index += 1
        if first_row + len(rows) > GLYPH_HEIGHT:
            raise SystemExit(f"glyph block {names} runs past row {GLYPH_HEIGHT - 1}")
        for column, name in enumerate(names):
            glyph = [0] * GLYPH_HEIGHT
            for offset, cells in enumerate(rows):
                glyph[first_row + offset] = bits_of(cells[column])
            glyphs[name] = glyph
    return glyphs


def bits_of(row: str) -> int:
    value = 0
    for column, pixel in enumerate(row):
        if pixel == "#":
            value |= 0x80 >> column
        elif pixel != ".":
            raise SystemExit(f"unexpected pixel {pixel!r} in {row!r}")
    return value


# ---------------------------------------------------------------------------------------
# Deriving glyphs

def bios_glyph(bios: bytes, code: int) -> list[int]:
    return list(bios[code * GLYPH_HEIGHT : (code + 1) * GLYPH_HEIGHT])


def pixel(glyph: list[int], row: int, column: int) -> bool:
    if not (0 <= row < GLYPH_HEIGHT and 0 <= column < 8):
        return False
    return bool(glyph[row] & (0x80 >> column))


def thicken_verticals(glyph: list[int]) -> list[int]:
    """Broadway's treatment of the BIOS symbols: an upright stroke grows one dot to the
    left, unless that would close the gap to the stroke beside it; horizontals and
    diagonals stay thin."""
    out = list(glyph)
    for row in range(GLYPH_HEIGHT):
        for column in range(1, 8):
            upright = pixel(glyph, row, column) and (
                pixel(glyph, row - 1, column) or pixel(glyph, row + 1, column)
            )
            starts_run = not pixel(glyph, row, column - 1)
            keeps_gap = not pixel(glyph, row, column - 2)
            if upright and starts_run and keeps_gap:
                out[row] |= 0x80 >> (column - 1)
    return out


def square_corners(glyph: list[int]) -> list[int]:
    """The computer face's treatment of the BIOS symbols: a rounded corner, a dot missing
    where a straight horizontal and a straight upright stroke meet, is filled in. Both
    strokes must run on straight for three dots, so that diagonals stay as they are."""
    out = list(glyph)
    for row in range(GLYPH_HEIGHT):
        for column in range(8):
            if pixel(glyph, row, column):
                continue
            for d_row, d_column in ((1, 1), (1, -1), (-1, 1), (-1, -1)):
                across = all(pixel(glyph, row, column + d_column * k) for k in (1, 2, 3))
                down = all(pixel(glyph, row + d_row * k, column) for k in (1, 2, 3))
                outside_empty = not pixel(glyph, row, column - d_column) and not pixel(
                    glyph, row - d_row, column
                )
                # Straight outer edges: a thick diagonal looks like a corner dot by dot.
                straight = not any(
                    pixel(glyph, row + d_row * k, column - d_column)
                    or pixel(glyph, row - d_row, column + d_column * k)
                    for k in (1, 2, 3)
                )
                if across and down and outside_empty and straight:
                    out[row] |= 0x80 >> column
    return out


def ink_columns(glyph: list[int]) -> tuple[int, int]:
    mask = 0
    for row in glyph:
        mask |= row
    columns = [column for column in range(8) if mask & (0x80 >> column)]
    return (columns[0], columns[-1]) if columns else (0, 6)


def place_mark(glyph: list[int], mark: list[str], top: int, centre: float) -> list[int]:
    """Draws a small mark (rows of '#'/'.') with its middle over column `centre`."""
    out = list(glyph)
    width = len(mark[0])
    left = round(centre - (width - 1) / 2)
    left = max(0, min(7 - width + 1, left))
    for offset, row in enumerate(mark):
        value = 0
        for column, dot in enumerate(row):
            if dot == "#":
                value |= 0x80 >> (left + column)
        out[top + offset] |= value
    return out


def drop_rows(glyph: list[int], count: int) -> list[int]:
    """Shortens a capital by `count` rows to make room for an accent above it. A row goes
    from the longest straight stretch of stem (rows repeating their neighbour), preferring
    thin rows to bars and the middle of the letter; the part above slides down."""
    out = list(glyph)
    for _ in range(count):

        def run_length(row: int) -> int:
            length = 1
            for step in (-1, 1):
                other = row + step
                while 2 <= other <= 11 and out[other] == out[row]:
                    length += 1
                    other += step
            return length

        candidates = [row for row in range(3, 11) if out[row] == out[row + 1] and out[row]]
        if not candidates:
            raise SystemExit("no straight stretch to shorten")
        row = min(
            candidates,
            key=lambda r: (-run_length(r), bin(out[r]).count("1"), abs(r - 6.5)),
        )
        del out[row]
        out.insert(0, 0)
    return out


def flip_vertically(glyph: list[int], top: int = 2, bottom: int = 11) -> list[int]:
    """Turns the rows top..bottom upside down (for the inverted ! and ?)."""
    out = list(glyph)
    out[top : bottom + 1] = reversed(glyph[top : bottom + 1])
    return out


# Letters with a mark, in code page 437 order: code, base letter, mark.
ACCENTED = [
    (0x80, "C", "cedilla"), (0x81, "u", "diaeresis"), (0x82, "e", "acute"),
    (0x83, "a", "circumflex"), (0x84, "a", "diaeresis"), (0x85, "a", "grave"),
    (0x86, "a", "ring"), (0x87, "c", "cedilla"), (0x88, "e", "circumflex"),
    (0x89, "e", "diaeresis"), (0x8A, "e", "grave"), (0x8B, "dotless i", "diaeresis"),
    (0x8C, "dotless i", "circumflex"), (0x8D, "dotless i", "grave"),
    (0x8E, "A", "diaeresis"), (0x8F, "A", "ring"), (0x90, "E", "acute"),
    (0x93, "o", "circumflex"), (0x94, "o", "diaeresis"), (0x95, "o", "grave"),
    (0x96, "u", "circumflex"), (0x97, "u", "grave"), (0x98, "y", "diaeresis"),
    (0x99, "O", "diaeresis"), (0x9A, "U", "diaeresis"), (0xA0, "a", "acute"),
    (0xA1, "dotless i", "acute"), (0xA2, "o", "acute"), (0xA3, "u", "acute"),
    (0xA4, "n", "tilde"), (0xA5, "N", "tilde"),
]

# Codes whose BIOS glyph is restyled by the face's treatment when not drawn by hand:
# printable ASCII and the Latin symbols among 80h-AFh. The peseta sign and the fractions
# are too crowded to take it and stay as the BIOS draws them.
RESTYLED = list(range(0x21, 0x7F)) + [0x91, 0x92, 0x9B, 0x9C, 0x9D, 0x9F, 0xA6, 0xA7, 0xA9, 0xAA]

# Codes that must match the BIOS font dot for dot, so that stored screens join up: the
# line, block and shade characters and the small square, middle dot and guillemets.
SHARED_WITH_BIOS = list(range(0xB0, 0xE0)) + [0xAE, 0xAF, 0xFA, 0xFE]


class Face:
    def __init__(self, name: str, drawings: str, marks: dict[str, list[str]], restyle):
        self.name = name
        self.drawn = parse_glyph_blocks(drawings)
        self.marks = marks
        self.restyle = restyle

    def build(self, bios: bytes) -> tuple[bytes, list[str]]:
        glyphs = [bios_glyph(bios, code) for code in range(256)]
        for code in RESTYLED:
            glyphs[code] = self.restyle(glyphs[code])
        hand = []
        for name, glyph in self.drawn.items():
            if len(name) == 1:
                glyphs[ord(name.encode("cp437"))] = glyph
                hand.append(name)
        glyphs[0xAD] = flip_vertically(glyphs[ord("!")])  # inverted ! and ?
        glyphs[0xA8] = flip_vertically(glyphs[ord("?")])
        letters = {chr(c): glyphs[c] for c in range(0x41, 0x7B)}
        dotless = list(letters["i"])
        dotless[:5] = [0] * 5
        letters["dotless i"] = dotless
        for code, base, mark in ACCENTED:
            glyphs[code] = self.accent(letters[base], mark, base.isupper())
        for code in SHARED_WITH_BIOS:
            glyphs[code] = bios_glyph(bios, code)
        return bytes(b for glyph in glyphs for b in glyph), hand

    def accent(self, base: list[int], mark: str, capital: bool) -> list[int]:
        shape = self.marks[mark]
        left, right = ink_columns(base)
        centre = (left + right) / 2
        if mark == "cedilla":
            return place_mark(base, shape, 12, centre)
        if capital:
            # Capitals start at row 2: make room for the mark and one clear row below it.
            letter = drop_rows(base, max(0, len(shape) - 1))
            return place_mark(letter, shape, 0, centre)
        top = 4 - len(shape)
        return place_mark(base, shape, top, centre)


MARKS_BROADWAY = {
    "acute": ["..##", "##.."],
    "grave": ["##..", "..##"],
    "circumflex": [".##.", "#..#"],
    "diaeresis": ["##.##"],
    "ring": [".#.", "#.#", ".#."],
    "tilde": [".##.#", "#.##."],
    "cedilla": [".#.", "##."],
}

MARKS_COMPUTER = {
    "acute": ["..##", ".##."],
    "grave": ["##..", ".##."],
    "circumflex": [".###.", "##.##"],
    "diaeresis": ["##.##"],
    "ring": ["###", "#.#", "###"],
    "tilde": ["###.#", "#.###"],
    "cedilla": ["..#", "###"],
}

FACES = {
    "broadway": Face("broadway", BROADWAY, MARKS_BROADWAY, thicken_verticals),
    "computer": Face("computer", COMPUTER, MARKS_COMPUTER, square_corners),
}


def check(font: bytes, bios: bytes, name: str) -> None:
    if len(font) != 256 * GLYPH_HEIGHT:
        raise SystemExit(f"{name}: {len(font)} bytes")
    for code in SHARED_WITH_BIOS:
        span = slice(code * GLYPH_HEIGHT, (code + 1) * GLYPH_HEIGHT)
        if font[span] != bios[span]:
            raise SystemExit(f"{name}: glyph {code:02X}h differs from the BIOS font")
    for code in range(0x21, 0x7F):
        if not any(font[code * GLYPH_HEIGHT : (code + 1) * GLYPH_HEIGHT]):
            raise SystemExit(f"{name}: printable {chr(code)!r} is blank")
    for code in range(0x21, 0x7F):
        span = slice(code * GLYPH_HEIGHT, (code + 1) * GLYPH_HEIGHT)
        if chr(code).isalnum() and font[span] == bios[span]:
            raise SystemExit(f"{name}: {chr(code)!r} is the BIOS glyph, not restyled")


def main() -> int:
    bios = load_font16()
    for face in FACES.values():
        font, hand = face.build(bios)
        check(font, bios, face.name)
        path = DATA_DIR / f"{face.name}.fnt"
        path.parent.mkdir(parents=True, exist_ok=True)
        path.write_bytes(font)
        write_png(SHEET_DIR / f"{face.name}.png", sheet(font, 2))
        print(f"wrote {path} ({len(font)} bytes); drawn by hand: {''.join(sorted(hand))}")
    write_png(SHEET_DIR / "bios8x16.png", sheet(bios, 2))
    print(f"wrote sheets in {SHEET_DIR}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
