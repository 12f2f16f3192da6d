#!/usr/bin/env python3
"""Draws the four full-screen pictures of appgen as 80-column text-mode cell dumps.

Each screen is a .bin file of 160 bytes per row (character, attribute; code page 437),
the cell dump that ANSI editors open: main.bin, form.bin and exit.bin of 25 rows,
viewer.bin of 50. The build crunches them into the program with tools/crunch.

Source and licence: the artwork is original, drawn by this script for this program
from no outside material; it is under the project's own licence.

    python3 tools/draw_screens.py [ART_DIR]      (default: src/screens/art)

Then renew the previews beside them with the crunch tool of a build, e.g.
    build/default/tools/crunch/appgen-crunch preview src/screens/art/main.bin src/screens/art/main.png

Rows and columns below are 1-based, as on the screen. Cells never drawn stay blank:
blanks at the end of a row are left out of the crunched image, so a row with nothing
drawn is not written at all and keeps what the program put there before.
"""

import os
import sys

# Text colours.
BLACK, BLUE, GREEN, CYAN, RED, MAGENTA, BROWN, LIGHT_GREY = range(8)
DARK_GREY, LIGHT_BLUE, LIGHT_GREEN, LIGHT_CYAN = range(8, 12)
LIGHT_RED, LIGHT_MAGENTA, YELLOW, WHITE = range(12, 16)

# Code page 437 characters the artwork uses.
FULL_BLOCK, LOWER_HALF, UPPER_HALF = 0xDB, 0xDC, 0xDF
LIGHT_SHADE, MEDIUM_SHADE, DARK_SHADE = 0xB0, 0xB1, 0xB2
SQUARE_BULLET, SMALL_DOT = 0xFE, 0xFA
RIGHT_ARROWS, LEFT_ARROWS = 0xAF, 0xAE  # the guillemets >> and <<

COLUMNS = 80


def attr(fg, bg=BLACK):
    return (bg << 4) | fg


class Screen:
    """A grid of cells; None marks a cell nothing was drawn in."""

    def __init__(self, rows):
        self.rows = rows
        self.cells = [[None] * COLUMNS for _ in range(rows)]

    def put(self, row, col, ch, attribute):
        if 1 <= row <= self.rows and 1 <= col <= COLUMNS:
            self.cells[row - 1][col - 1] = (ch, attribute)

    def text(self, row, col, string, attribute):
        for i, ch in enumerate(string.encode("cp437")):
            self.put(row, col + i, ch, attribute)

    def fill(self, row, first, last, ch, attribute):
        for col in range(first, last + 1):
            self.put(row, col, ch, attribute)

    def bar(self, row, ch, attribute):
        self.fill(row, 1, COLUMNS, ch, attribute)

    def to_bytes(self):
        """The cell dump. A blank inside a row borrows the foreground of the cell before
        it (it shows only black either way) so the crunched image needs no colour code for
        it; blanks after the last drawn cell are plain spaces in 07h."""
        out = bytearray()
        for row in self.cells:
            last = max((i for i, cell in enumerate(row) if cell is not None), default=-1)
            foreground = LIGHT_GREY
            for i, cell in enumerate(row):
                if cell is None:
                    cell = (0x20, foreground if i < last else LIGHT_GREY)
                else:
                    foreground = cell[1] & 0x0F
                out += bytes(cell)
        return bytes(out)


# ---------------------------------------------------------------------------------------
# The CorvoNet lettering: a bold pixel alphabet, 12 pixels high ('#' set). On the 25-row
# screens two pixel rows share a text row (half blocks); on the 50-row viewer screen one
# pixel is one cell. Both give pixels of about the same shape.

LETTERS = {
    "C": [
        "..######",
        ".#######",
        "###....#",
        "###.....",
        "###.....",
        "###.....",
        "###.....",
        "###.....",
        "###.....",
        "###....#",
        ".#######",
        "..######",
    ],
    "o": [
        "........",
        "........",
        "........",
        "........",
        ".######.",
        "########",
        "###..###",
        "###..###",
        "###..###",
        "###..###",
        "########",
        ".######.",
    ],
    "r": [
        ".......",
        ".......",
        ".......",
        ".......",
        "###.###",
        "#######",
        "####..#",
        "###....",
        "###....",
        "###....",
        "###....",
        "###....",
    ],
    "v": [
        "........",
        "........",
        "........",
        "........",
        "###..###",
        "###..###",
        "###..###",
        "###..###",
        ".######.",
        ".######.",
        "..####..",
        "..####..",
    ],
    "N": [
        "####...###",
        "####...###",
        "#####..###",
        "#####..###",
        "###.##.###",
        "###.##.###",
        "###.##.###",
        "###..#####",
        "###..#####",
        "###...####",
        "###...####",
        "###...####",
    ],
    "e": [
        "........",
        "........",
        "........",
        "........",
        ".######.",
        "########",
        "###..###",
        "########",
        "###.....",
        "###.....",
        "########",
        ".#######",
    ],
    "t": [
        "......",
        ".###..",
        ".###..",
        "######",
        "######",
        ".###..",
        ".###..",
        ".###..",
        ".###..",
        ".###.#",
        ".#####",
        "..###.",
    ],
}


def lettering(word, gap=1):
    """The word's pixel rows, letters `gap` pixels apart: strings of '#' and '.'."""
    rows = [""] * 12
    for n, letter in enumerate(word):
        glyph = LETTERS[letter]
        width = max(len(line) for line in glyph)
        for y in range(12):
            rows[y] += glyph[y].ljust(width, ".") + ("." * gap if n < len(word) - 1 else "")
    return rows


def shadow_of(pixels, dx=1, dy=1):
    """The pixels a shadow cast dx right and dy down covers, outside the letters."""
    height, width = len(pixels), len(pixels[0])

    def lit(y, x):
        return 0 <= y < height and 0 <= x < width and pixels[y][x] == "#"

    return ["".join("#" if not lit(y, x) and lit(y - dy, x - dx) else "." for x in range(width + dx))
            for y in range(height + dy)]


def stretch(pixels, repeats):
    """Pixel row y repeated repeats[y] times: the same lettering for a screen of flatter
    cells. Also gives, for each new row, the row it came from."""
    rows, origins = [], []
    for y, line in enumerate(pixels):
        rows += [line] * repeats[y]
        origins += [y] * repeats[y]
    return rows, origins


def draw_pixels(screen, row, col, pixels):
    """Draws a picture of half-row pixels, two pixel rows to a text row, with the half
    blocks. pixels[y][x] is a colour or None (nothing there). A cell with one half empty
    shows black in that half."""
    for r in range((len(pixels) + 1) // 2):
        for x in range(len(pixels[0])):
            top = pixels[2 * r][x]
            bottom = pixels[2 * r + 1][x] if 2 * r + 1 < len(pixels) else None
            if top is None and bottom is None:
                continue
            top = BLACK if top is None else top
            bottom = BLACK if bottom is None else bottom
            if top == bottom:
                cell = (FULL_BLOCK, attr(top))
            elif bottom < 8:
                cell = (UPPER_HALF, attr(top, bottom))
            elif top < 8:
                cell = (LOWER_HALF, attr(bottom, top))
            else:
                cell = (UPPER_HALF, attr(top, bottom & 7))
            screen.put(row + r, col + x, *cell)


def logo_pixels(word, split, repeats=(1,) * 12):
    """The lettering of `word` with its black drop shadow, as half-row pixels: rows of
    colours, None where nothing is. The first `split` letters are steel, the rest ice.
    `repeats` stretches the pixel rows (see stretch)."""
    letters, origins = stretch(lettering(word), repeats)
    split_at = len(lettering(word[:split])[0]) + 1
    shadow = shadow_of(letters)

    def lit(y, x):
        return 0 <= x < len(letters[0]) and letters[y][x] == "#"

    out = []
    for y in range(len(shadow)):
        line = []
        for x in range(len(shadow[0])):
            if y < len(letters) and lit(y, x):
                ramp = STEEL if x < split_at else ICE
                step = RAMP_STEPS[origins[y] // 2]
                if not lit(y, x - 1):
                    step -= 1
                elif not lit(y, x + 1):
                    step += 1
                line.append(ramp[max(0, min(step, len(ramp) - 1))])
            elif shadow[y][x] == "#":
                line.append(BLACK)
            else:
                line.append(None)
        out.append(line)
    return out


def textured_field(screen, first_row, last_row, colour):
    """Light shade across the rows, thickening to solid at both edges."""
    edge = [FULL_BLOCK] * 2 + [DARK_SHADE] * 3 + [MEDIUM_SHADE] * 4
    for r in range(first_row, last_row + 1):
        screen.fill(r, 1, COLUMNS, LIGHT_SHADE, attr(colour))
        for i, ch in enumerate(edge):
            screen.put(r, 1 + i, ch, attr(colour))
            screen.put(r, COLUMNS - i, ch, attr(colour))


# The lettering's colour ramps, light to dark, and the step of each text row from the
# top; a stroke's left edge is a step lighter and its right edge a step darker.
STEEL = (WHITE, LIGHT_GREY, DARK_GREY)
ICE = (WHITE, LIGHT_CYAN, CYAN)
RAMP_STEPS = (0, 1, 1, 1, 1, 2)

TAGLINE = " the  bulletin  board  mail  network "


def draw_logo(screen, top, field_colour):
    """The CorvoNet logo on a textured field in text rows top .. top+9 of a 25-row screen."""
    textured_field(screen, top, top + 9, field_colour)
    # Two rows of upright strokes doubled: 14 half rows of lettering, 7 text rows.
    pixels = logo_pixels("CorvoNet", split=5, repeats=(1, 1, 1, 1, 1, 1, 2, 1, 2, 1, 1, 1))
    left = (COLUMNS - len(pixels[0])) // 2 + 1
    draw_pixels(screen, top + 1, left, pixels)
    screen.text(top + 9, (COLUMNS - len(TAGLINE)) // 2 + 1, TAGLINE, attr(CYAN))


# ---------------------------------------------------------------------------------------
# The four screens.


def main_screen():
    s = Screen(25)
    draw_logo(s, 1, BLUE)
    s.bar(11, LOWER_HALF, attr(DARK_GREY))
    s.fill(12, 1, 20, 0x20, attr(DARK_GREY, LIGHT_GREY))
    s.fill(12, 21, 80, 0x20, attr(BLACK, LIGHT_GREY))
    s.text(12, 21, "A p p l i c a t i o n  G e n e r a t o r", attr(BLACK, LIGHT_GREY))
    s.bar(13, UPPER_HALF, attr(WHITE))
    # Rows 14-16 stay unwritten: the menu goes there.
    s.bar(17, LOWER_HALF, attr(DARK_GREY))
    s.bar(18, 0x20, attr(DARK_GREY, LIGHT_GREY))
    s.bar(19, UPPER_HALF, attr(WHITE))
    return s


def viewer_screen():
    """50 rows of 8-line cells: the lettering gets one text row per pixel row."""
    s = Screen(50)
    textured_field(s, 1, 12, BLUE)
    # Twice as many pixel rows, less two where the strokes only run up and down, with
    # half a row of field above: 22 half rows of lettering and the shadow in 12 rows.
    pixels = logo_pixels("CorvoNet", split=5, repeats=(2, 2, 2, 2, 2, 2, 1, 2, 1, 2, 2, 2))
    pixels = [[None] * len(pixels[0])] + pixels
    draw_pixels(s, 1, (COLUMNS - len(pixels[0])) // 2 + 1, pixels)
    arrow_band(s, 13, 0)
    arrow_band(s, 14, 3)
    arrow_band(s, 15, 6)
    # Rows 16-47 stay unwritten: the document goes there.
    arrow_band(s, 48, 6)
    arrow_band(s, 49, 3)
    arrow_band(s, 50, 0)
    return s


ARROW_SHADES = [BLUE, LIGHT_BLUE, CYAN, LIGHT_CYAN, WHITE]


def arrow_band(screen, row, shift):
    """A row of >> pointing in from the left and << from the right, brightening toward
    the middle; `shift` moves the colour steps inward."""
    for col in range(1, COLUMNS // 2 + 1):
        step = min((col - 1 + shift) // 8, len(ARROW_SHADES) - 1)
        screen.put(row, col, RIGHT_ARROWS, attr(ARROW_SHADES[step]))
        screen.put(row, COLUMNS + 1 - col, LEFT_ARROWS, attr(ARROW_SHADES[step]))


def form_screen():
    s = Screen(25)
    s.bar(1, LOWER_HALF, attr(DARK_GREY))
    s.bar(2, 0x20, attr(DARK_GREY, LIGHT_GREY))  # the question goes here
    s.bar(3, UPPER_HALF, attr(WHITE))
    # Row 4 stays unwritten: the answer is typed there.
    s.bar(5, LOWER_HALF, attr(DARK_GREY))
    s.bar(6, 0x20, attr(BLACK, LIGHT_GREY))
    s.text(6, 27, "0%", attr(BLACK, LIGHT_GREY))
    s.fill(6, 31, 50, LIGHT_SHADE, attr(RED, LIGHT_GREY))  # one cell per question
    s.text(6, 53, "100%", attr(BLACK, LIGHT_GREY))
    s.bar(7, UPPER_HALF, attr(WHITE))
    for row in (8, 9, 20, 21):
        s.bar(row, LIGHT_SHADE, attr(DARK_GREY))
    draw_logo(s, 10, BLUE)
    return s


# The boards to call, one line each: name, telephone number, what they are for.
BOARDS = [
    ("The Rookery BBS", "(312) 555-0142", "Membership / Munin"),
    ("Nevermore Online", "(708) 555-0118", "Network Host / Dale Whitcomb"),
    ("Crow's Nest BBS", "(815) 555-0163", "Echomail Hub / Marcus Hale"),
    ("Black Feather BBS", "(630) 555-0187", "Tech Support / June Okafor"),
]

# Small red dots scattered round the list: (row, column).
DOTS = [
    (14, 3), (14, 9), (14, 15), (14, 66), (14, 72), (14, 78),
    (15, 6), (15, 31), (15, 48), (15, 75),
    (16, 78), (17, 2), (18, 79), (19, 3),
    (20, 5), (20, 12), (20, 26), (20, 40), (20, 55), (20, 69), (20, 76),
]


def exit_screen():
    s = Screen(25)
    draw_logo(s, 1, BLUE)
    s.bar(11, LOWER_HALF, attr(DARK_GREY))
    s.bar(12, 0x20, attr(DARK_GREY, LIGHT_GREY))  # the upper running line
    s.bar(13, UPPER_HALF, attr(WHITE))
    s.text(14, 21, "Call The Following Boards For More Info:", attr(WHITE))
    for row, (name, number, role) in enumerate(BOARDS, start=16):
        s.put(row, 6, SQUARE_BULLET, attr(LIGHT_BLUE))
        s.text(row, 8, name, attr(LIGHT_CYAN))
        s.text(row, 30, number, attr(WHITE))
        s.text(row, 48, role, attr(CYAN))
    for row, col in DOTS:
        s.put(row, col, SMALL_DOT, attr(RED))
    s.bar(21, LOWER_HALF, attr(DARK_GREY))
    s.bar(22, 0x20, attr(DARK_GREY, LIGHT_GREY))  # the lower running line
    s.bar(23, UPPER_HALF, attr(WHITE))
    return s


SCREENS = {"main": main_screen, "viewer": viewer_screen, "form": form_screen, "exit": exit_screen}


def main(argv):
    here = os.path.dirname(os.path.abspath(__file__))
    art = argv[1] if len(argv) > 1 else os.path.join(here, "..", "src", "screens", "art")
    os.makedirs(art, exist_ok=True)
    for name, draw in SCREENS.items():
        with open(os.path.join(art, name + ".bin"), "wb") as f:
            f.write(draw().to_bytes())


if __name__ == "__main__":
    main(sys.argv)
