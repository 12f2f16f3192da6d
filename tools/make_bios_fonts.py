#!/usr/bin/env python3
"""Generates src/pc/bios_fonts.cpp: the emulated PC's 8x16 and 8x8 BIOS fonts.

Source: the console fonts Uni2-VGA16, Uni2-VGA8, FullGreek-VGA16 and FullGreek-VGA8 of
Debian's console-setup-linux package (/usr/share/consolefonts/*.psf.gz). Licence: public
domain ("All console fonts are public domain by nature",
/usr/share/doc/console-setup-linux/copyright).

For each of the 256 code page 437 codes the tool looks up the Unicode character that the
code shows (kCp437Glyphs in src/pc/cp437.h, parsed here so that table stays the one
source of truth) in the fonts' Unicode tables and copies the glyph drawn for it. Codes 00h,
20h and FFh are blank. Characters no source font has are drawn below by hand as '#'/'.'
rows; the tool prints where every glyph came from. It then checks that the line and block
characters C0h-DFh reach the right edge exactly where they join the next cell.

Usage: python3 tools/make_bios_fonts.py [--check]
  --check  only compare the generated text with the committed file (exit 1 if stale).
"""

from __future__ import annotations

import gzip
import re
import struct
import sys
import unicodedata
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
CP437_HEADER = ROOT / "src" / "pc" / "cp437.h"
OUTPUT = ROOT / "src" / "pc" / "bios_fonts.cpp"
FONT_DIR = Path("/usr/share/consolefonts")
# Fonts searched in order for each glyph height. Uni2-VGA* carries the Latin letters and
# symbols; FullGreek-VGA* is the same VGA face with the PC's graphic characters (smileys,
# card suits, half blocks, double box lines) that Uni2 lacks or only imitates.
SOURCES = {
    16: [FONT_DIR / "Uni2-VGA16.psf.gz", FONT_DIR / "FullGreek-VGA16.psf.gz"],
    8: [FONT_DIR / "Uni2-VGA8.psf.gz", FONT_DIR / "FullGreek-VGA8.psf.gz"],
}

# Codes that show nothing: NUL, space and the no-break space.
BLANK_CODES = (0x00, 0x20, 0xFF)

# Glyphs drawn by hand for characters neither console font has, keyed by Unicode character
# and glyph height. Each is a list of rows of 8 columns, '#' set.
HAND_DRAWN: dict[tuple[int, int], list[str]] = {
    # U+25BA BLACK RIGHT-POINTING POINTER
    (0x25BA, 16): [
        "........",
        "........",
        "#.......",
        "##......",
        "###.....",
        "####....",
        "#####...",
        "#######.",
        "#####...",
        "####....",
        "###.....",
        "##......",
        "#.......",
        "........",
        "........",
        "........",
    ],
    (0x25BA, 8): [
        "#.......",
        "###.....",
        "#####...",
        "#######.",
        "#####...",
        "###.....",
        "#.......",
        "........",
    ],
    # U+25C4 BLACK LEFT-POINTING POINTER
    (0x25C4, 16): [
        "........",
        "........",
        "......#.",
        ".....##.",
        "....###.",
        "...####.",
        "..#####.",
        "#######.",
        "..#####.",
        "...####.",
        "....###.",
        ".....##.",
        "......#.",
        "........",
        "........",
        "........",
    ],
    (0x25C4, 8): [
        "......#.",
        "....###.",
        "..#####.",
        "#######.",
        "..#####.",
        "....###.",
        "......#.",
        "........",
    ],
    # U+20A7 PESETA SIGN: "Pts" squeezed into one cell.
    (0x20A7, 8): [
        "####....",
        "##.##...",
        "##.##.#.",
        "####.###",
        "##....#.",
        "##....#.",
        "##.....#",
        "........",
    ],
    # U+2310 REVERSED NOT SIGN
    (0x2310, 8): [
        "........",
        "........",
        "#######.",
        "##......",
        "##......",
        "........",
        "........",
        "........",
    ],
    # U+221E INFINITY
    (0x221E, 8): [
        "........",
        "........",
        ".###.##.",
        "##.##.##",
        "##.##.##",
        ".##.###.",
        "........",
        "........",
    ],
    # U+2229 INTERSECTION
    (0x2229, 8): [
        "........",
        ".####...",
        "##..##..",
        "##..##..",
        "##..##..",
        "##..##..",
        "##..##..",
        "........",
    ],
    # U+2261 IDENTICAL TO
    (0x2261, 8): [
        "........",
        "######..",
        "........",
        "######..",
        "........",
        "######..",
        "........",
        "........",
    ],
}


# Rows to force on after the glyph is picked, keyed by Unicode character and glyph height.
# The console font's upper half block stops a row short of the lower half block; filling
# row 7 makes the two halves meet, as the left and right halves do.
ROW_FIXES: dict[tuple[int, int], dict[int, int]] = {
    (0x2580, 16): {7: 0xFF},
}


def parse_cp437_table(header: Path) -> list[int]:
    """Reads the 256 Unicode values of kCp437Glyphs from the C++ header."""
    text = header.read_text(encoding="utf-8")
    match = re.search(r"kCp437Glyphs\s*=\s*\{(.*?)\};", text, re.S)
    if not match:
        raise SystemExit(f"kCp437Glyphs not found in {header}")
    body = re.sub(r"//[^\n]*", "", match.group(1))
    values = [int(v, 16) for v in re.findall(r"0x[0-9A-Fa-f]+", body)]
    if len(values) != 256:
        raise SystemExit(f"kCp437Glyphs has {len(values)} entries, expected 256")
    return values


class PsfFont:
    """A PC screen font (PSF1 or PSF2) with its Unicode table."""

    def __init__(self, path: Path):
        data = gzip.decompress(path.read_bytes()) if path.suffix == ".gz" else path.read_bytes()
        self.path = path
        self.glyphs: list[bytes] = []
        self.by_char: dict[int, int] = {}
        if data[:2] == b"\x36\x04":
            self._parse_psf1(data)
        elif data[:4] == b"\x72\xb5\x4a\x86":
            self._parse_psf2(data)
        else:
            raise SystemExit(f"{path}: not a PSF font")

    def _add_mapping(self, char: int, glyph: int, primary: bool) -> None:
        # A glyph's list starts with the character it was drawn for; the characters after it
        # are stand-ins (Uni2 shows the double box lines with the single ones, for one). Only
        # glyphs drawn for the character count.
        if primary:
            self.by_char.setdefault(char, glyph)

    def _parse_psf1(self, data: bytes) -> None:
        mode, self.height = data[2], data[3]
        self.width = 8
        count = 512 if mode & 0x01 else 256
        pos = 4
        for _ in range(count):
            self.glyphs.append(data[pos : pos + self.height])
            pos += self.height
        if not mode & 0x02:
            raise SystemExit(f"{self.path}: PSF1 font without a Unicode table")
        for glyph in range(count):
            in_sequence = False
            first = True
            while True:
                (value,) = struct.unpack_from("<H", data, pos)
                pos += 2
                if value == 0xFFFF:
                    break
                if value == 0xFFFE:
                    in_sequence = True  # combining sequences: not single characters
                elif not in_sequence:
                    self._add_mapping(value, glyph, first)
                first = False

    def _parse_psf2(self, data: bytes) -> None:
        (_, _, header_size, flags, count, glyph_size, self.height, self.width) = struct.unpack_from(
            "<8I", data, 0
        )
        if self.width > 8:
            raise SystemExit(f"{self.path}: glyphs wider than 8 dots")
        pos = header_size
        for _ in range(count):
            self.glyphs.append(data[pos : pos + glyph_size])
            pos += glyph_size
        if not flags & 0x01:
            raise SystemExit(f"{self.path}: PSF2 font without a Unicode table")
        for glyph in range(count):
            in_sequence = False
            first = True
            while True:
                byte = data[pos]
                if byte == 0xFF:
                    pos += 1
                    break
                if byte == 0xFE:
                    in_sequence = True
                    pos += 1
                    continue
                length = 1 if byte < 0x80 else 2 if byte < 0xE0 else 3 if byte < 0xF0 else 4
                char = ord(data[pos : pos + length].decode("utf-8"))
                pos += length
                if not in_sequence:
                    self._add_mapping(char, glyph, first)
                first = False

    def glyph_for(self, char: int) -> bytes | None:
        index = self.by_char.get(char)
        return None if index is None else self.glyphs[index]


def bitmap_to_bytes(rows: list[str]) -> bytes:
    out = bytearray()
    for row in rows:
        value = 0
        for column, pixel in enumerate(row[:8]):
            if pixel == "#":
                value |= 0x80 >> column
        out.append(value)
    return bytes(out)


def build_font(height: int, cp437: list[int]) -> tuple[bytes, dict[str, list[str]]]:
    """Returns the 256-glyph font of the given height and, per source, the codes it supplied."""
    fonts = [PsfFont(path) for path in SOURCES[height]]
    for font in fonts:
        if font.height != height:
            raise SystemExit(f"{font.path}: glyphs are {font.height} lines, expected {height}")
    out = bytearray()
    used: dict[str, list[str]] = {font.path.name: [] for font in fonts}
    hand_used: list[str] = []
    used["hand-drawn"] = hand_used
    for code, char in enumerate(cp437):
        if code in BLANK_CODES:
            out += bytes(height)
            continue
        glyph = None
        for font in fonts:
            glyph = font.glyph_for(char)
            if glyph is not None:
                used[font.path.name].append(f"{code:02X}h")
                break
        if glyph is None:
            rows = HAND_DRAWN.get((char, height))
            if rows is None:
                raise SystemExit(
                    f"no source font has U+{char:04X} (code {code:02X}h) and no hand-drawn "
                    "glyph exists for it"
                )
            if len(rows) != height:
                raise SystemExit(f"hand-drawn U+{char:04X} has {len(rows)} rows, want {height}")
            glyph = bitmap_to_bytes(rows)
            hand_used.append(f"{code:02X}h U+{char:04X}")
        fixes = ROW_FIXES.get((char, height))
        if fixes:
            fixed = bytearray(glyph)
            for row, value in fixes.items():
                fixed[row] = value
            glyph = bytes(fixed)
        out += glyph
    verify_joins(bytes(out), height, cp437)
    return bytes(out), used


def verify_joins(font: bytes, height: int, cp437: list[int]) -> None:
    """Checks that C0h-DFh run to the right edge exactly where the shape has a right arm.

    The VGA repeats the eighth column of these codes into the ninth, so a line that ends a
    dot short of the edge leaves a gap between neighbouring cells. Box characters have a
    right arm when their name says RIGHT or HORIZONTAL; of the blocks, all but the left half.
    """
    for code in range(0xC0, 0xE0):
        char = cp437[code]
        name = unicodedata.name(chr(char))
        if name.startswith("BOX DRAWINGS"):
            has_right_arm = "RIGHT" in name or "HORIZONTAL" in name
        else:
            has_right_arm = char != 0x258C
        glyph = font[code * height : (code + 1) * height]
        reaches_edge = any(row & 0x01 for row in glyph)
        # An arm is at least two dots thick towards the edge, not a stray dot.
        solid = all(row & 0x03 == 0x03 for row in glyph if row & 0x01)
        if reaches_edge != has_right_arm or not solid:
            raise SystemExit(f"8x{height} glyph {code:02X}h ({name}) does not join as it should")


def format_array(name: str, data: bytes, height: int, cp437: list[int]) -> str:
    lines = [f"const std::array<std::uint8_t, 256 * {height}> {name} = {{"]
    for code in range(256):
        glyph = data[code * height : (code + 1) * height]
        hex_bytes = ", ".join(f"0x{b:02X}" for b in glyph)
        lines.append(f"    {hex_bytes},  // {code:02X}h U+{cp437[code]:04X}")
    lines.append("};")
    return "\n".join(lines)


def generate() -> tuple[str, dict[int, dict[str, list[str]]]]:
    cp437 = parse_cp437_table(CP437_HEADER)
    font16, used16 = build_font(16, cp437)
    font8, used8 = build_font(8, cp437)
    text = "\n".join(
        [
            "// Generated by tools/make_bios_fonts.py; do not edit by hand.",
            "// Glyphs from the console fonts Uni2-VGA16/8 and FullGreek-VGA16/8 of Debian's",
            "// console-setup-linux package (public domain), chosen by Unicode mapping for each",
            "// code page 437 code; characters those fonts lack are drawn in the tool.",
            "",
            '#include "pc/bios_fonts.h"',
            "",
            "namespace appgen {",
            "",
            "// clang-format off",
            format_array("kBiosFont8x16", font16, 16, cp437),
            "",
            format_array("kBiosFont8x8", font8, 8, cp437),
            "// clang-format on",
            "",
            "}  // namespace appgen",
            "",
        ]
    )
    return text, {16: used16, 8: used8}


def load_font16() -> bytes:
    """The 8x16 BIOS font as 4096 bytes, for the other font tools."""
    cp437 = parse_cp437_table(CP437_HEADER)
    return build_font(16, cp437)[0]


def main() -> int:
    text, sources = generate()
    for height, used in sources.items():
        print(f"8x{height}:")
        for source, codes in used.items():
            shown = " ".join(codes) if len(codes) <= 64 else f"{len(codes)} glyphs"
            print(f"  {source}: {shown or 'none'}")
    if "--check" in sys.argv[1:]:
        current = OUTPUT.read_text(encoding="utf-8") if OUTPUT.exists() else ""
        if current != text:
            print(f"{OUTPUT} is out of date")
            return 1
        print(f"{OUTPUT} is up to date")
        return 0
    OUTPUT.write_text(text, encoding="utf-8")
    print(f"wrote {OUTPUT}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
