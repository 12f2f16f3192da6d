#!/usr/bin/env python3
"""Draws the CorvoNet title picture and its colour table.

Procedural art written for this project: every shape, letterform, gradient and colour below
is drawn by this file from numbers in it (polygons, formulas and a fixed random seed). It
uses no outside picture, font or other source, so the output is the project's own.

The picture is a night sky over a small town at dusk, a full moon, a raven perched on a
telephone pole whose wires run off across the sky, and the name "CorvoNet" in large gold
chrome letters with a bevel, a dark outline and an extruded shadow, above the smaller lines
"MAIL NETWORK" and "APPLICATION GENERATOR".

How it is made: the scene is first drawn in full colour, each pixel tagged with the kind of
thing it shows (sky, star, moon, silhouette, letters, ...). Each kind owns a fixed range of
the 256-entry colour table; the colours of a range are chosen by clustering that kind's
pixels, sorted dark to light, and the pixels are then mapped into their own range with a
light error-diffusion dither that never crosses from one kind into another. Index 0 is
black. The whole run is deterministic.

Usage: python3 tools/make_title_picture.py
Writes (paths relative to the repository root):
  data/corvo.dat           64000 bytes: 200 rows of 320 colour indexes, top row first
  data/corvo.pal           768 bytes: red, green, blue (0..63) for indexes 0..255
  docs/title/corvo.png     preview, doubled to 640x400, full colour
  docs/title/corvo-half.png  the same half-way through the fade-in (each component v*32//64)
"""

from __future__ import annotations

import math
import random
import struct
import zlib
from pathlib import Path

ROOT = Path(__file__).resolve().parent.parent
PICTURE_PATH = ROOT / "data" / "corvo.dat"
PALETTE_PATH = ROOT / "data" / "corvo.pal"
PREVIEW_DIR = ROOT / "docs" / "title"

W, H = 320, 200
SEED = 1994

# Kinds of pixel and the colour-table range each one owns (first index, count).
SKY, STAR, MOON, SILHOUETTE, LETTER, GROUND, LIGHT, TEXT = range(8)
KIND_NAMES = ["sky", "stars", "moon", "raven and poles", "title letters", "hills and town",
              "lit windows", "small lettering"]
RANGE_SIZES = [(SKY, 93), (STAR, 12), (MOON, 24), (SILHOUETTE, 24), (LETTER, 64), (GROUND, 16),
               (LIGHT, 6), (TEXT, 16)]
RANGES: dict[int, tuple[int, int]] = {}
_next = 1
for _kind, _count in RANGE_SIZES:
    RANGES[_kind] = (_next, _count)
    _next += _count
assert _next == 256, "the ranges must fill indexes 1..255 exactly"

Colour = tuple[float, float, float]  # each component 0..1


# ----------------------------------------------------------------------------- helpers

def lerp(a: float, b: float, t: float) -> float:
    return a + (b - a) * t


def mix(c0: Colour, c1: Colour, t: float) -> Colour:
    return (lerp(c0[0], c1[0], t), lerp(c0[1], c1[1], t), lerp(c0[2], c1[2], t))


def clamp01(v: float) -> float:
    return 0.0 if v < 0.0 else 1.0 if v > 1.0 else v


def smoothstep(e0: float, e1: float, x: float) -> float:
    t = clamp01((x - e0) / (e1 - e0))
    return t * t * (3.0 - 2.0 * t)


def ramp(stops: list[tuple[float, Colour]], t: float) -> Colour:
    """Colour at t along a list of (position, colour) stops in increasing position."""
    if t <= stops[0][0]:
        return stops[0][1]
    for (p0, c0), (p1, c1) in zip(stops, stops[1:]):
        if t <= p1:
            return mix(c0, c1, (t - p0) / (p1 - p0) if p1 > p0 else 1.0)
    return stops[-1][1]


def hexc(code: str) -> Colour:
    return (int(code[0:2], 16) / 255.0, int(code[2:4], 16) / 255.0, int(code[4:6], 16) / 255.0)


Contour = list[tuple[float, float]]


def coverage(contours: list[Contour], ss: int = 4) -> dict[tuple[int, int], float]:
    """Fraction of each pixel covered by the contours (even-odd rule), by sub-sampling."""
    edges = []
    ymin, ymax = math.inf, -math.inf
    for contour in contours:
        for i, (x0, y0) in enumerate(contour):
            x1, y1 = contour[(i + 1) % len(contour)]
            if y0 != y1:
                edges.append((x0, y0, x1, y1))
            ymin, ymax = min(ymin, y0), max(ymax, y0)
    result: dict[tuple[int, int], float] = {}
    weight = 1.0 / (ss * ss)
    for sy in range(max(0, int(ymin * ss) - 1), min(H * ss, int(ymax * ss) + 2)):
        y = (sy + 0.5) / ss
        xs = []
        for x0, y0, x1, y1 in edges:
            if (y0 <= y < y1) or (y1 <= y < y0):
                xs.append(x0 + (y - y0) * (x1 - x0) / (y1 - y0))
        xs.sort()
        for a, b in zip(xs[0::2], xs[1::2]):
            # Sub-sample columns whose centre lies inside [a, b).
            first = max(0, math.ceil(a * ss - 0.5))
            last = min(W * ss - 1, math.ceil(b * ss - 0.5) - 1)
            for sx in range(first, last + 1):
                key = (sx // ss, sy // ss)
                result[key] = result.get(key, 0.0) + weight
    return result


def solid(contours: list[Contour], threshold: float = 0.5) -> set[tuple[int, int]]:
    return {p for p, c in coverage(contours).items() if c >= threshold}


def nearest_edge(px: float, py: float, contours: list[Contour]) -> tuple[float, float, float]:
    """Distance from a point to the nearest contour edge, and the unit vector towards it."""
    best = math.inf
    bx = by = 0.0
    for contour in contours:
        n = len(contour)
        for i in range(n):
            x0, y0 = contour[i]
            x1, y1 = contour[(i + 1) % n]
            dx, dy = x1 - x0, y1 - y0
            length2 = dx * dx + dy * dy
            t = 0.0 if length2 == 0 else clamp01(((px - x0) * dx + (py - y0) * dy) / length2)
            qx, qy = x0 + t * dx, y0 + t * dy
            d2 = (px - qx) ** 2 + (py - qy) ** 2
            if d2 < best:
                best, bx, by = d2, qx, qy
    d = math.sqrt(best)
    if d == 0:
        return 0.0, 0.0, 0.0
    return d, (bx - px) / d, (by - py) / d


def translate(contours: list[Contour], dx: float, dy: float, scale: float = 1.0) -> list[Contour]:
    return [[(x * scale + dx, y * scale + dy) for x, y in c] for c in contours]


def octagon(x0: float, y0: float, x1: float, y1: float, c: float) -> Contour:
    return [(x0 + c, y0), (x1 - c, y0), (x1, y0 + c), (x1, y1 - c),
            (x1 - c, y1), (x0 + c, y1), (x0, y1 - c), (x0, y0 + c)]


# ----------------------------------------------------------------------------- canvas

class Canvas:
    def __init__(self) -> None:
        self.rgb: list[Colour] = [(0.0, 0.0, 0.0)] * (W * H)
        self.kind: list[int] = [SKY] * (W * H)

    def put(self, x: int, y: int, colour: Colour, kind: int) -> None:
        if 0 <= x < W and 0 <= y < H:
            self.rgb[y * W + x] = colour
            self.kind[y * W + x] = kind

    def get(self, x: int, y: int) -> Colour:
        return self.rgb[y * W + x]

    def kind_at(self, x: int, y: int) -> int:
        return self.kind[y * W + x]


# ----------------------------------------------------------------------------- the scene

HORIZON_Y = 176
MOON_X, MOON_Y, MOON_R = 232.0, 50.0, 38.0
# A 4:3 monitor shows each pixel of this mode 1.2 times as tall as it is wide, a window that
# doubles the pixels shows them square: the moon is drawn 1.1 times wider than tall, so that
# it looks nearly round on both.
PIXEL_ASPECT = 1.1

SKY_STOPS = [
    (0.00, hexc("03041a")),
    (0.30, hexc("0b0d3a")),
    (0.55, hexc("24165a")),
    (0.72, hexc("4a1c6a")),
    (0.84, hexc("8a2c6e")),
    (0.93, hexc("d0505e")),
    (1.00, hexc("f89048")),
]


def sky_colour(x: float, y: float) -> Colour:
    base = ramp(SKY_STOPS, y / HORIZON_Y)
    d = math.hypot(x - MOON_X, (y - MOON_Y) * PIXEL_ASPECT)
    outside = max(0.0, d - MOON_R)
    glow = 0.55 * math.exp(-outside / 22.0) + 0.12 * math.exp(-outside / 70.0)
    moonlight = hexc("8c9ccc")
    return tuple(clamp01(b + glow * m * 0.6) for b, m in zip(base, moonlight))  # type: ignore


def draw_sky(cv: Canvas) -> None:
    for y in range(H):
        for x in range(W):
            cv.put(x, y, sky_colour(x + 0.5, y + 0.5), SKY)


def draw_stars(cv: Canvas, rng: random.Random) -> None:
    # Small stars: one pixel, brighter high in the sky and away from the moon.
    for _ in range(150):
        x = rng.randrange(2, W - 2)
        y = int(rng.random() ** 1.6 * 150)
        if math.hypot(x - MOON_X, (y - MOON_Y) * PIXEL_ASPECT) < MOON_R + 30:
            continue
        fade = 1.0 - smoothstep(60, 150, y)
        bright = (0.35 + 0.5 * rng.random()) * fade
        if bright < 0.12:
            continue
        base = cv.get(x, y)
        tint = rng.choice([hexc("ffffff"), hexc("cfe0ff"), hexc("fff0c8")])
        cv.put(x, y, mix(base, tint, bright), STAR)
    # A few big stars: a bright centre with a short cross.
    for x, y, size in [(28, 18, 2), (96, 40, 3), (150, 12, 2), (186, 70, 1), (62, 78, 1),
                       (300, 116, 1), (12, 104, 1), (128, 84, 1), (300, 14, 1), (206, 18, 1)]:
        for dx, dy, b in [(0, 0, 1.0), (-1, 0, 0.6), (1, 0, 0.6), (0, -1, 0.6), (0, 1, 0.6)] + (
                [(-2, 0, 0.3), (2, 0, 0.3), (0, -2, 0.3), (0, 2, 0.3)] if size >= 2 else []) + (
                [(-3, 0, 0.15), (3, 0, 0.15), (0, -3, 0.15), (0, 3, 0.15)] if size >= 3 else []):
            base = cv.get(x + dx, y + dy)
            cv.put(x + dx, y + dy, mix(base, hexc("ffffff"), b), STAR)


def draw_moon(cv: Canvas, rng: random.Random) -> None:
    # Dark "seas": soft blotches, fixed by the seed.
    seas = [(MOON_X + rng.uniform(-20, 20), MOON_Y + rng.uniform(-20, 20), rng.uniform(5, 12))
            for _ in range(9)]
    half_height = MOON_R / PIXEL_ASPECT
    for y in range(int(MOON_Y - half_height - 2), int(MOON_Y + half_height + 3)):
        for x in range(int(MOON_X - MOON_R - 2), int(MOON_X + MOON_R + 3)):
            # Coverage by 4x4 sub-samples for a clean rim.
            inside = 0
            for sy in range(4):
                for sx in range(4):
                    if math.hypot(x + (sx + 0.5) / 4 - MOON_X,
                                  (y + (sy + 0.5) / 4 - MOON_Y) * PIXEL_ASPECT) < MOON_R:
                        inside += 1
            if inside < 8:
                continue
            dx, dy = (x + 0.5 - MOON_X) / MOON_R, (y + 0.5 - MOON_Y) * PIXEL_ASPECT / MOON_R
            r2 = min(1.0, dx * dx + dy * dy)
            limb = math.sqrt(1.0 - r2)
            sea = 0.0
            for sx_, sy_, sr in seas:
                d2 = (x - sx_) ** 2 + ((y - sy_) * PIXEL_ASPECT) ** 2
                sea += 0.35 * math.exp(-d2 / (2 * sr * sr))
            sea = min(0.55, sea)
            lit = 0.78 + 0.22 * limb - 0.05 * (dx + dy)
            colour = mix(hexc("fff6dc"), hexc("b8b8c8"), sea)
            cv.put(x, y, tuple(clamp01(c * lit) for c in colour), MOON)  # type: ignore


def hill_height(x: float, waves: list[tuple[float, float, float]], base: float) -> float:
    return base - sum(a * math.sin(x / p + ph) for a, p, ph in waves)


def draw_ground(cv: Canvas, rng: random.Random) -> None:
    far = [(4.0, 41.0, 0.3), (2.5, 17.0, 1.7), (1.2, 7.0, 0.2)]
    near = [(5.0, 53.0, 2.2), (2.0, 23.0, 0.9)]
    far_top = [hill_height(x, far, HORIZON_Y - 3) for x in range(W)]
    near_top = [hill_height(x, near, HORIZON_Y + 9) for x in range(W)]
    for x in range(W):
        for y in range(int(far_top[x]), H):
            t = (y - far_top[x]) / 20.0
            cv.put(x, y, mix(hexc("3a1f4e"), hexc("1c1230"), clamp01(t)), GROUND)
    # Town on the far hills: roofs with a few lit windows.
    x = 8
    while x < W - 10:
        width = rng.randrange(8, 16)
        height = rng.randrange(4, 9)
        if 236 <= x <= 252:  # Leave the pole's foot clear.
            x += width + 4
            continue
        base = int(max(far_top[x:x + width])) + 2  # Sunk into the slope, never floating.
        top = int(min(far_top[x:x + width])) + 2 - height
        peaked = rng.random() < 0.5
        for xx in range(x, min(W, x + width)):
            roof = top
            if peaked:
                roof = top - min(xx - x, x + width - 1 - xx) // 2
            for yy in range(roof, base + 1):
                cv.put(xx, yy, hexc("1a1028"), GROUND)
        for wy in range(top + 2, base - 1, 4):
            for wx in range(x + 2, x + width - 2, 4):
                if rng.random() < 0.45:
                    glow = rng.choice([hexc("ffd070"), hexc("ffb050"), hexc("fff0a0")])
                    cv.put(wx, wy, glow, LIGHT)
                    cv.put(wx + 1, wy, mix(glow, hexc("1a1028"), 0.35), LIGHT)
        x += width + rng.randrange(2, 12)
    for x in range(W):
        for y in range(int(near_top[x]), H):
            t = (y - near_top[x]) / 16.0
            cv.put(x, y, mix(hexc("160e24"), hexc("05040c"), clamp01(t)), GROUND)


# The raven, perched facing left, drawn in design units (1 unit = 1 pixel at scale 1),
# origin between its feet.
RAVEN_BODY: Contour = [
    # Beak, upper edge from the forehead to the hooked tip, then the lower edge back.
    (-18, -51), (-24, -50.5), (-29, -49.5), (-33, -47), (-35, -44.5), (-30, -44.5),
    (-24, -43.5), (-19, -42.5),
    # Shaggy throat feathers, then the full breast down to the feet.
    (-21, -40.5), (-17, -39.5), (-21, -37), (-17, -35.5), (-20, -33), (-16.5, -31),
    (-18, -27), (-17, -20), (-14, -12), (-9, -5), (-3, -1),
    # Belly, under the tail, the wedge-shaped tail below the perch.
    (5, -1), (11, 0), (17, 3), (23, 9), (28, 16), (33, 19), (37, 17), (35, 11), (32, 4),
    # Back and wing tips up to the nape.
    (28, -4), (24, -12), (20, -20), (15, -29), (10, -37), (5, -44), (1, -49),
    # Round head.
    (0, -52.5), (-3, -55.5), (-7, -57), (-12, -56.5), (-16, -54),
]
# The edge of the folded wing and two rows of its long feathers, as lighter sheen lines.
RAVEN_WING_LINES: list[list[tuple[float, float]]] = [
    [(-8, -38), (-9, -30), (-6, -21), (0, -13), (8, -6), (17, 0), (26, 6), (31, 10)],
    [(2, -20), (10, -12), (18, -5), (26, 2)],
    [(8, -28), (15, -19), (21, -11), (27, -4)],
]
RAVEN_EYE = (-11, -50)
RAVEN_LEGS: list[Contour] = [
    [(-3, -3), (0, -3), (0, 0), (-3, 0)],
    [(4, -3), (7, -3), (7, 0), (4, 0)],
    [(-7, -1), (2, -1), (2, 1), (-7, 1)],
    [(0, -1), (9, -1), (9, 1), (0, 1)],
]


def draw_pole(cv: Canvas, x0: float, top: float, bottom: float, arm_y: float, arm_half: float,
              scale: float, colour: Colour) -> list[tuple[float, float]]:
    """A telephone pole with one cross-arm; returns where the wires hang from."""
    half = 2.5 * scale
    shapes = [
        [(x0 - half, top), (x0 + half, top), (x0 + half * 1.2, bottom), (x0 - half * 1.2, bottom)],
        [(x0 - arm_half, arm_y), (x0 + arm_half, arm_y), (x0 + arm_half, arm_y + 3 * scale),
         (x0 - arm_half, arm_y + 3 * scale)],
    ]
    points = []
    for k in (-0.85, -0.45, 0.45, 0.85):
        ix = x0 + k * arm_half
        shapes.append([(ix - scale, arm_y - 3 * scale), (ix + scale, arm_y - 3 * scale),
                       (ix + scale, arm_y), (ix - scale, arm_y)])
        points.append((ix, arm_y - 2.5 * scale))
    for p in solid(shapes, 0.4):
        cv.put(p[0], p[1], colour, SILHOUETTE)
    return points


def draw_wire(cv: Canvas, a: tuple[float, float], b: tuple[float, float], sag: float,
              colour: Colour) -> None:
    steps = int(abs(b[0] - a[0]) * 3) + 2
    for i in range(steps + 1):
        t = i / steps
        x = lerp(a[0], b[0], t)
        y = lerp(a[1], b[1], t) + sag * 4 * t * (1 - t)
        xi, yi = int(x), int(y)
        if cv.kind_at(min(W - 1, max(0, xi)), min(H - 1, max(0, yi))) in (SKY, STAR, MOON):
            cv.put(xi, yi, colour, SILHOUETTE)


def draw_poles_and_raven(cv: Canvas) -> tuple[float, float]:
    pole_x, arm_y = 244.0, 85.0
    near = draw_pole(cv, pole_x, 70, 200, arm_y, 22, 1.0, hexc("0a0814"))
    # The wires run off both edges: towards the town on the left, the next pole on the right.
    for k, a in enumerate(near):
        draw_wire(cv, a, (-20.0, 100.0 + 3 * k), 22, hexc("120c20"))
        draw_wire(cv, a, (W + 40.0, a[1] + 10), 6, hexc("120c20"))
    return pole_x - 4, arm_y - 1


def draw_raven(cv: Canvas, feet: tuple[float, float], scale: float) -> None:
    fx, fy = feet
    body = translate([RAVEN_BODY], fx, fy, scale)
    legs = translate(RAVEN_LEGS, fx, fy, scale)
    cover = coverage(body)
    black = hexc("07060e")
    for (x, y), c in cover.items():
        if c < 0.5:
            continue
        d, _, _ = nearest_edge(x + 0.5, y + 0.5, body)
        behind = cv.get(x, y)
        # A faint rim of moonlight where the bird stands against the moon or its glow.
        light = max(behind) if cv.kind_at(x, y) in (MOON, SKY) else 0.0
        rim = clamp01(1.4 - d) * light * 0.7
        cv.put(x, y, mix(black, hexc("b0b8d8"), rim), SILHOUETTE)
    for p in solid(legs, 0.5):
        cv.put(p[0], p[1], black, SILHOUETTE)
    sheen = hexc("2a2c48")
    for line in RAVEN_WING_LINES:
        for (ax, ay), (bx, by) in zip(line, line[1:]):
            steps = int(max(abs(bx - ax), abs(by - ay)) * scale * 2) + 1
            for i in range(steps + 1):
                t = i / steps
                x = int(fx + lerp(ax, bx, t) * scale)
                y = int(fy + lerp(ay, by, t) * scale)
                if cv.kind_at(x, y) == SILHOUETTE and cover.get((x, y), 0) >= 1.0:
                    cv.put(x, y, sheen, SILHOUETTE)
    ex, ey = int(fx + RAVEN_EYE[0] * scale), int(fy + RAVEN_EYE[1] * scale)
    cv.put(ex, ey, hexc("6a6c88"), SILHOUETTE)


# ----------------------------------------------------------------------------- title letters

CAP = 50.0     # capital height in pixels
XH = 36.0      # height of the small letters
STEM = 10.0    # vertical stroke
BAR = 8.0      # horizontal stroke


def glyph(ch: str) -> tuple[float, list[Contour]]:
    """Width and contours of one title letter, with y = 0 at the baseline (up is negative)."""
    s, t = STEM, BAR
    if ch == "C":
        w, h, c, ci = 38.0, CAP, 12.0, 4.0
        pts = [(c, 0), (w - 3, 0), (w, 3), (w, t + 2), (s + ci, t + 2), (s, t + 2 + ci),
               (s, h - t - 2 - ci), (s + ci, h - t - 2), (w, h - t - 2), (w, h - 3), (w - 3, h),
               (c, h), (0, h - c), (0, c)]
        return w, [[(x, y - h) for x, y in pts]]
    if ch == "N":
        w, h = 42.0, CAP
        pts = [(0, 3), (3, 0), (s + 4, 0), (w - s, h * 0.56), (w - s, 0), (w, 0), (w, h - 3),
               (w - 3, h), (w - s - 4, h), (s, h * 0.44), (s, h), (0, h)]
        return w, [[(x, y - h) for x, y in pts]]
    if ch == "o":
        w, h = 34.0, XH
        return w, [[(x, y - h) for x, y in octagon(0, 0, w, h, 10)],
                   [(x, y - h) for x, y in octagon(s, t, w - s, h - t, 3)]]
    if ch == "r":
        w, h, c = 28.0, XH, 10.0
        pts = [(0, 0), (w - c, 0), (w, c), (w, t + 6), (w - s + 1, t + 6), (w - s + 1, t),
               (s + 3, t), (s, t + 3), (s, h), (0, h)]
        return w, [[(x, y - h) for x, y in pts]]
    if ch == "v":
        w, h = 36.0, XH
        pts = [(0, 0), (s + 1, 0), (w / 2, h - 13), (w - s - 1, 0), (w, 0), (w / 2 + 6, h),
               (w / 2 - 6, h)]
        return w, [[(x, y - h) for x, y in pts]]
    if ch == "e":
        w, h, c = 34.0, XH, 10.0
        mid_top, mid_bottom = h * 0.42, h * 0.42 + t
        outer = [(c, 0), (w - c, 0), (w, c), (w, mid_bottom), (s, mid_bottom),
                 (s, h - t - 3), (s + 3, h - t), (w, h - t), (w, h - 3), (w - 3, h), (c, h),
                 (0, h - c), (0, c)]
        hole = [(s + 3, t), (w - s - 3, t), (w - s, t + 3), (w - s, mid_top), (s, mid_top),
                (s, t + 3)]
        return w, [[(x, y - h) for x, y in outer], [(x, y - h) for x, y in hole]]
    if ch == "t":
        w, h, a = 28.0, XH, 7.0
        top = -12.0
        pts = [(a, top + 3), (a + s, top - 1), (a + s, 0), (w - 2, 0), (w - 2, t), (a + s, t),
               (a + s, h - t), (w, h - t), (w, h), (a + 6, h), (a, h - 6), (a, t), (0, t),
               (0, 0), (a, 0)]
        return w, [[(x, y - h) for x, y in pts]]
    raise ValueError(ch)


TITLE = "CorvoNet"
TITLE_GAP = 4.0
TITLE_BASELINE = 146.0

CHROME_STOPS = [
    (0.00, hexc("fffff0")),
    (0.20, hexc("ffeaa0")),
    (0.52, hexc("f0a830")),
    (0.55, hexc("5a2808")),
    (0.60, hexc("8a4410")),
    (0.85, hexc("e8a030")),
    (1.00, hexc("fff0a0")),
]


def chrome(y: float) -> Colour:
    return ramp(CHROME_STOPS, clamp01((y - (TITLE_BASELINE - CAP)) / CAP))


def title_contours() -> list[list[Contour]]:
    widths = [glyph(ch)[0] for ch in TITLE]
    total = sum(widths) + TITLE_GAP * (len(TITLE) - 1)
    x = round((W - total) / 2) - 2
    letters = []
    for ch, w in zip(TITLE, widths):
        letters.append(translate(glyph(ch)[1], x, TITLE_BASELINE))
        x += w + TITLE_GAP
    return letters


def draw_title(cv: Canvas) -> None:
    letters = title_contours()
    shapes = [solid(c) for c in letters]
    union: set[tuple[int, int]] = set().union(*shapes)
    depth = 5
    # Extrusion down and to the right, darker further back.
    extrusion: dict[tuple[int, int], int] = {}
    for k in range(depth, 0, -1):
        for x, y in union:
            extrusion[(x + k, y + k)] = k
    outline: set[tuple[int, int]] = set()
    body = union | set(extrusion)
    for x, y in body:
        for dx in (-2, -1, 0, 1, 2):
            for dy in (-2, -1, 0, 1, 2):
                if abs(dx) + abs(dy) <= 3 and (x + dx, y + dy) not in body:
                    outline.add((x + dx, y + dy))
    for x, y in outline:
        cv.put(x, y, hexc("0c0410"), LETTER)
    for (x, y), k in extrusion.items():
        if (x, y) in union:
            continue
        shade = k / depth
        cv.put(x, y, mix(hexc("a04818"), hexc("300c10"), shade), LETTER)
    light = (-0.55, -0.65, 0.52)
    norm = math.sqrt(sum(v * v for v in light))
    light = tuple(v / norm for v in light)  # type: ignore
    bevel = 3.2
    for contours, shape in zip(letters, shapes):
        for x, y in shape:
            d, ux, uy = nearest_edge(x + 0.5, y + 0.5, contours)
            face = chrome(y + 0.5)
            if d < bevel:
                # The bevel slopes down towards the edge: its normal leans towards the edge.
                nx, ny, nz = ux * 0.8, uy * 0.8, 0.6
                lit = nx * light[0] + ny * light[1] + nz * light[2]
                if lit > 0.5:
                    colour = mix(face, hexc("ffffff"), clamp01((lit - 0.5) * 1.6))
                else:
                    colour = mix(face, hexc("4a1a08"), clamp01((0.5 - lit) * 1.2))
            else:
                colour = face
            cv.put(x, y, colour, LETTER)
    # A glint on the top-left of the first letter.
    gx, gy = int(letters[0][0][0][0] + 2), int(TITLE_BASELINE - CAP + 2)
    for i in range(-6, 7):
        b = 1.0 - abs(i) / 7.0
        for px, py in ((gx + i, gy), (gx, gy + i)):
            if 0 <= px < W and 0 <= py < H:
                cv.put(px, py, mix(cv.get(px, py), hexc("ffffff"), b), LETTER)
    for px, py in ((gx - 1, gy - 1), (gx + 1, gy - 1), (gx - 1, gy + 1), (gx + 1, gy + 1)):
        cv.put(px, py, mix(cv.get(px, py), hexc("ffffff"), 0.5), LETTER)


# ----------------------------------------------------------------------------- small lettering

# Capitals 6 pixels wide and 7 high, two-pixel upright strokes so they stay solid when doubled.
SMALL_FONT = {
    "A": ["..##..", ".####.", "##..##", "##..##", "######", "##..##", "##..##"],
    "C": [".####.", "##..##", "##....", "##....", "##....", "##..##", ".####."],
    "E": ["######", "##....", "##....", "#####.", "##....", "##....", "######"],
    "G": [".####.", "##..##", "##....", "##.###", "##..##", "##..##", ".#####"],
    "I": ["######", "..##..", "..##..", "..##..", "..##..", "..##..", "######"],
    "K": ["##..##", "##.##.", "####..", "###...", "####..", "##.##.", "##..##"],
    "L": ["##....", "##....", "##....", "##....", "##....", "##....", "######"],
    "M": ["##...##", "###.###", "#######", "##.#.##", "##...##", "##...##", "##...##"],
    "N": ["##..##", "###.##", "######", "##.###", "##..##", "##..##", "##..##"],
    "O": [".####.", "##..##", "##..##", "##..##", "##..##", "##..##", ".####."],
    "P": ["#####.", "##..##", "##..##", "#####.", "##....", "##....", "##...."],
    "R": ["#####.", "##..##", "##..##", "#####.", "####..", "##.##.", "##..##"],
    "T": ["######", "..##..", "..##..", "..##..", "..##..", "..##..", "..##.."],
    "W": ["##...##", "##...##", "##...##", "##.#.##", "#######", "###.###", "##...##"],
    " ": ["...."] * 7,
}


def text_width(text: str, spacing: int) -> int:
    return sum(len(SMALL_FONT[ch][0]) + spacing for ch in text) - spacing


def draw_text(cv: Canvas, text: str, y0: int, spacing: int, top: Colour, bottom: Colour,
              shadow: Colour) -> None:
    x = (W - text_width(text, spacing)) // 2
    pixels = []
    for ch in text:
        rows = SMALL_FONT[ch]
        for r, row in enumerate(rows):
            for c, bit in enumerate(row):
                if bit == "#":
                    pixels.append((x + c, y0 + r, r))
        x += len(rows[0]) + spacing
    for px, py, _ in pixels:
        for dx, dy in ((1, 1), (2, 1), (1, 2), (2, 2)):
            cv.put(px + dx, py + dy, shadow, TEXT)
    for px, py, r in pixels:
        cv.put(px, py, mix(top, bottom, r / 6.0), TEXT)


# ----------------------------------------------------------------------------- colour table

def luminance(c: tuple[float, float, float]) -> float:
    return 0.299 * c[0] + 0.587 * c[1] + 0.114 * c[2]


def cluster(samples: dict[tuple[int, int, int], int], count: int) -> list[tuple[int, int, int]]:
    """Chooses `count` 6-bit colours for a set of colours (keys in 1/4 steps of the 6-bit scale).

    Median cut for a start, then a few rounds of k-means. Weights are the square root of the
    pixel counts, so a big smooth gradient does not starve the small details of colours.
    """
    points = [((r / 4, g / 4, b / 4), math.sqrt(n)) for (r, g, b), n in sorted(samples.items())]
    boxes = [points]
    while len(boxes) < count:
        boxes.sort(key=lambda box: -(len(box) > 1) * max(
            max(p[0][i] for p in box) - min(p[0][i] for p in box) for i in range(3)))
        box = boxes.pop(0)
        if len(box) < 2:
            boxes.append(box)
            break
        axis = max(range(3), key=lambda i: max(p[0][i] for p in box) - min(p[0][i] for p in box))
        box.sort(key=lambda p: p[0][axis])
        total = sum(p[1] for p in box)
        acc, cut = 0.0, 1
        for i, p in enumerate(box):
            acc += p[1]
            if acc >= total / 2:
                cut = max(1, min(len(box) - 1, i + 1))
                break
        boxes += [box[:cut], box[cut:]]
    centres = []
    for box in boxes:
        total = sum(p[1] for p in box)
        centres.append(tuple(sum(p[0][i] * p[1] for p in box) / total for i in range(3)))
    for _ in range(8):
        sums = [[0.0, 0.0, 0.0, 0.0] for _ in centres]
        for (c, wgt) in points:
            best = min(range(len(centres)), key=lambda k: (c[0] - centres[k][0]) ** 2
                       + (c[1] - centres[k][1]) ** 2 + (c[2] - centres[k][2]) ** 2)
            s = sums[best]
            s[0] += c[0] * wgt
            s[1] += c[1] * wgt
            s[2] += c[2] * wgt
            s[3] += wgt
        centres = [(s[0] / s[3], s[1] / s[3], s[2] / s[3]) if s[3] else centres[k]
                   for k, s in enumerate(sums)]
    result = sorted({tuple(min(63, max(0, round(v))) for v in c) for c in centres})
    # Keep the range full: if rounding merged some colours, add in-between shades across the
    # widest gaps, and only repeat a colour when no gap has room left.
    while len(result) < count:
        result.sort(key=luminance)
        pairs = sorted(zip(result, result[1:]),
                       key=lambda ab: -sum((ab[0][i] - ab[1][i]) ** 2 for i in range(3)))
        for a, b in pairs:
            middle = tuple((a[i] + b[i]) // 2 for i in range(3))
            if middle not in result:
                result.append(middle)
                break
        else:
            result.append(result[-1])
    return sorted(result[:count], key=lambda c: (luminance(c), c))  # type: ignore


def quantise(cv: Canvas) -> tuple[bytes, bytes]:
    palette: list[tuple[int, int, int]] = [(0, 0, 0)] * 256
    for kind, (first, count) in RANGES.items():
        samples: dict[tuple[int, int, int], int] = {}
        for i in range(W * H):
            if cv.kind[i] == kind:
                key = tuple(round(v * 63 * 4) for v in cv.rgb[i])
                samples[key] = samples.get(key, 0) + 1  # type: ignore
        if not samples:
            raise SystemExit(f"no pixels of kind {KIND_NAMES[kind]}")
        for k, colour in enumerate(cluster(samples, count)):
            palette[first + k] = colour
    # Map each pixel to the nearest colour of its own range, spreading part of the error to
    # neighbours of the same kind (serpentine Floyd-Steinberg, damped for a light dither).
    damping = 0.7
    work = [[v * 63 for v in c] for c in cv.rgb]
    out = bytearray(W * H)
    cache: dict[tuple[int, int, int, int], int] = {}
    for y in range(H):
        forward = y % 2 == 0
        xs = range(W) if forward else range(W - 1, -1, -1)
        step = 1 if forward else -1
        for x in xs:
            i = y * W + x
            kind = cv.kind[i]
            first, count = RANGES[kind]
            r, g, b = work[i]
            key = (kind, round(r * 4), round(g * 4), round(b * 4))
            index = cache.get(key)
            if index is None:
                index = min(range(first, first + count), key=lambda k: (
                    2 * (palette[k][0] - r) ** 2 + 4 * (palette[k][1] - g) ** 2
                    + 3 * (palette[k][2] - b) ** 2))
                cache[key] = index
            out[i] = index
            er, eg, eb = (r - palette[index][0]) * damping, (g - palette[index][1]) * damping, \
                (b - palette[index][2]) * damping
            for dx, dy, f in ((step, 0, 7 / 16), (-step, 1, 3 / 16), (0, 1, 5 / 16),
                              (step, 1, 1 / 16)):
                nx, ny = x + dx, y + dy
                if 0 <= nx < W and ny < H and cv.kind[ny * W + nx] == kind:
                    cell = work[ny * W + nx]
                    cell[0] += er * f
                    cell[1] += eg * f
                    cell[2] += eb * f
    pal = bytes(v for c in palette for v in c)
    return bytes(out), pal


# ----------------------------------------------------------------------------- previews

def write_png(path: Path, width: int, height: int, rows: list[bytes]) -> None:
    def chunk(tag: bytes, data: bytes) -> bytes:
        return struct.pack(">I", len(data)) + tag + data + struct.pack(
            ">I", zlib.crc32(tag + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)  # 8-bit RGB
    png = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header)
    png += chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")
    path.write_bytes(png)


def write_preview(path: Path, picture: bytes, palette: bytes, fade_step: int) -> None:
    """The picture doubled to 640x400 with every colour scaled by fade_step/64."""
    rgb = []
    for k in range(256):
        faded = [palette[3 * k + i] * fade_step // 64 for i in range(3)]
        rgb.append(bytes((v * 255 + 31) // 63 for v in faded))
    rows = []
    for y in range(H):
        row = b"".join(rgb[picture[y * W + x]] * 2 for x in range(W))
        rows += [row, row]
    write_png(path, 2 * W, 2 * H, rows)


# ----------------------------------------------------------------------------- main

def main() -> None:
    rng = random.Random(SEED)
    cv = Canvas()
    draw_sky(cv)
    draw_stars(cv, rng)
    draw_moon(cv, rng)
    draw_ground(cv, rng)
    feet = draw_poles_and_raven(cv)
    draw_raven(cv, feet, 1.0)
    draw_title(cv)
    draw_text(cv, "MAIL NETWORK", 158, 3, hexc("e0f4ff"), hexc("70a8e0"), hexc("140a20"))
    draw_text(cv, "APPLICATION GENERATOR", 186, 2, hexc("ffe0a0"), hexc("d08040"), hexc("000000"))
    picture, palette = quantise(cv)
    assert len(picture) == W * H and len(palette) == 768
    assert all(v <= 63 for v in palette) and palette[0:3] == b"\x00\x00\x00"
    PICTURE_PATH.parent.mkdir(parents=True, exist_ok=True)
    PREVIEW_DIR.mkdir(parents=True, exist_ok=True)
    PICTURE_PATH.write_bytes(picture)
    PALETTE_PATH.write_bytes(palette)
    write_preview(PREVIEW_DIR / "corvo.png", picture, palette, 64)
    write_preview(PREVIEW_DIR / "corvo-half.png", picture, palette, 32)
    used = len(set(picture))
    print(f"wrote {PICTURE_PATH.relative_to(ROOT)} and {PALETTE_PATH.relative_to(ROOT)}: "
          f"{used} colours used")
    for kind, (first, count) in sorted(RANGES.items(), key=lambda kv: kv[1][0]):
        print(f"  {first:3d}..{first + count - 1:3d}  {KIND_NAMES[kind]}")


if __name__ == "__main__":
    main()
