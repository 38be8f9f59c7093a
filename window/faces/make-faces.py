#!/usr/bin/python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws the twelve card faces and the program icon of Duplinca.

The pictures are our own, drawn here from circles, polygons and lines; nothing is taken
from elsewhere. The files this writes are committed, so a build never needs this script.
Rerun it after changing a drawing (Debian package python3-pil):

    window/faces/make-faces.py          # rewrites window/faces/*.jpg|gif and identity/icon/*

A player sees only the top-left 53 x 53 pixels of a face (the inside of its face area), so
each motif sits in that square; what lies below it only continues the scene.

Each face is also written at 2 and 3 times its pixels (face01@2x.jpg, face01@3x.jpg, ...),
reduced from the same drawing, for screens scaled by 2 or 3; the icon at 16 to 256 pixels and
as SVG, drawn from the same shapes.
"""
import math
import os
import random

from PIL import Image, ImageDraw, ImageFilter

HERE = os.path.dirname(os.path.abspath(__file__))
ICON_DIR = os.path.join(HERE, "..", "..", "identity", "icon")

WIDTH = 63
# (file, height) in the order of the image list, positions 1 to 12.
FACES = [
    ("face01.jpg", 90), ("face02.jpg", 90), ("face03.jpg", 57), ("face04.jpg", 65),
    ("face05.jpg", 49), ("face06.jpg", 93), ("face07.jpg", 76), ("face08.jpg", 75),
    ("face09.jpg", 72), ("face10.jpg", 100), ("face11.jpg", 138), ("face12.gif", 63),
]

S = 8  # drawn at 8 times the size, then reduced: smooth edges at 63 pixels
SCALES = (1, 2, 3)  # each face at 1, 2 and 3 times its pixels
INK = (35, 30, 40)


class Pen:
    """Drawing in final-pixel coordinates on the enlarged canvas."""

    def __init__(self, height, top, bottom=None):
        self.w, self.h = WIDTH, height
        self.im = Image.new("RGB", (WIDTH * S, height * S))
        self.d = ImageDraw.Draw(self.im)
        self.gradient(0, height, top, bottom or top)

    def gradient(self, y0, y1, top, bottom):
        for y in range(int(y0 * S), int(y1 * S)):
            t = (y - y0 * S) / max(1, (y1 - y0) * S - 1)
            c = tuple(round(a + (b - a) * t) for a, b in zip(top, bottom))
            self.d.line([(0, y), (self.w * S, y)], fill=c)

    def box(self, x0, y0, x1, y1, fill, outline=None, width=1.0):
        self.d.rectangle([x0 * S, y0 * S, x1 * S, y1 * S], fill=fill,
                         outline=outline, width=round(width * S))

    def rbox(self, x0, y0, x1, y1, r, fill, outline=None, width=1.0):
        self.d.rounded_rectangle([x0 * S, y0 * S, x1 * S, y1 * S], radius=r * S, fill=fill,
                                 outline=outline, width=round(width * S))

    def oval(self, cx, cy, rx, ry, fill, outline=None, width=1.0):
        self.d.ellipse([(cx - rx) * S, (cy - ry) * S, (cx + rx) * S, (cy + ry) * S],
                       fill=fill, outline=outline, width=round(width * S))

    def circle(self, cx, cy, r, fill, outline=None, width=1.0):
        self.oval(cx, cy, r, r, fill, outline, width)

    def poly(self, points, fill, outline=None, width=1.0):
        pts = [(x * S, y * S) for x, y in points]
        self.d.polygon(pts, fill=fill)
        if outline:
            self.d.line(pts + pts[:1], fill=outline, width=round(width * S), joint="curve")

    def line(self, points, fill, width=1.0):
        self.d.line([(x * S, y * S) for x, y in points], fill=fill, width=round(width * S),
                    joint="curve")

    def arc(self, cx, cy, rx, ry, start, end, fill, width=1.0):
        self.d.arc([(cx - rx) * S, (cy - ry) * S, (cx + rx) * S, (cy + ry) * S],
                   start, end, fill=fill, width=round(width * S))

    def eye(self, cx, cy, r, look=(0.3, 0.2)):
        self.circle(cx, cy, r, (255, 255, 255), INK, 0.8)
        self.circle(cx + look[0] * r, cy + look[1] * r, r * 0.5, INK)
        self.circle(cx + look[0] * r - r * 0.2, cy + look[1] * r - r * 0.2, r * 0.17, (255, 255, 255))

    def smile(self, cx, cy, rx, ry, width=1.3):
        self.arc(cx, cy, rx, ry, 20, 160, INK, width)

    def star(self, cx, cy, r_out, r_in, fill, outline=None, width=1.0, turn=-90):
        pts = []
        for k in range(10):
            r = r_out if k % 2 == 0 else r_in
            a = math.radians(turn + 36 * k)
            pts.append((cx + r * math.cos(a), cy + r * math.sin(a)))
        self.poly(pts, fill, outline, width)

    def sprinkle(self, seed, count, r_min, r_max, fill):
        # Stars or snowflakes, at the same places on every run.
        rnd = random.Random(seed)
        for _ in range(count):
            self.circle(rnd.uniform(0, self.w), rnd.uniform(0, self.h), rnd.uniform(r_min, r_max), fill)

    def done(self):
        # The enlarged drawing; main() reduces it to the picture's size at each scale.
        return self.im


def sun(h):
    p = Pen(h, (120, 190, 250), (190, 230, 255))
    for k in range(12):
        a = math.radians(k * 30 + 15)
        tip = (26 + 24 * math.cos(a), 26 + 24 * math.sin(a))
        l = (26 + 15 * math.cos(a - 0.22), 26 + 15 * math.sin(a - 0.22))
        r = (26 + 15 * math.cos(a + 0.22), 26 + 15 * math.sin(a + 0.22))
        p.poly([l, tip, r], (255, 170, 30))
    p.circle(26, 26, 15, (255, 215, 40), (235, 140, 20), 1.2)
    p.eye(21, 23, 3.2)
    p.eye(31, 23, 3.2)
    p.circle(17.5, 30, 2.4, (250, 140, 110))
    p.circle(34.5, 30, 2.4, (250, 140, 110))
    p.smile(26, 29, 6, 4.5)
    for cx, cy in ((50, 50), (8, 60)):
        for dx, dy, r in ((0, 0, 5), (5, 1, 4), (-5, 1, 4)):
            p.circle(cx + dx, cy + dy, r, (255, 255, 255))
    p.oval(20, h + 14, 40, 30, (110, 190, 80))
    p.oval(55, h + 20, 35, 32, (80, 165, 60))
    return p.done()


def fish(h):
    p = Pen(h, (40, 110, 200), (15, 45, 120))
    for y in range(6, h, 11):
        p.line([(x, y + 1.5 * math.sin(x / 4)) for x in range(0, 64, 2)], (70, 140, 220), 1)
    p.poly([(36, 27), (50, 16), (47, 27), (50, 38)], (240, 90, 30), INK, 1)
    p.poly([(18, 15), (27, 9), (31, 17)], (250, 150, 40), INK, 1)
    p.oval(23, 27, 15, 10.5, (255, 140, 30), INK, 1.2)
    for x in (18, 23, 28):
        p.arc(x, 27, 4, 8, 300, 60, (230, 95, 20), 1.2)
    p.eye(14, 24, 3.6, (-0.3, 0.0))
    p.arc(10, 30, 3, 2, 200, 340, INK, 1)
    for cx, cy, r in ((44, 8, 2.4), (48, 4, 1.6), (41, 2, 1.1)):
        p.circle(cx, cy, r, (200, 235, 255), (240, 250, 255), 0.6)
    p.box(0, h - 14, 63, h, (230, 205, 140))
    for x in (6, 20, 40, 55):
        p.line([(x + 3 * math.sin(y / 3), y) for y in range(h - 14, 50, -2)], (40, 160, 90), 2)
    return p.done()


def cat(h):
    p = Pen(h, (250, 190, 210), (245, 160, 190))
    for x in range(-60, 63, 9):
        p.line([(x, 57), (x + 57, 0)], (252, 205, 222), 2)
    grey, dark, pink = (150, 150, 165), (95, 95, 110), (255, 160, 180)
    p.poly([(10, 24), (11, 4), (24, 15)], grey, INK, 1)
    p.poly([(42, 24), (41, 4), (28, 15)], grey, INK, 1)
    p.poly([(13, 19), (13.5, 9), (20, 15)], pink)
    p.poly([(39, 19), (38.5, 9), (32, 15)], pink)
    p.oval(26, 29, 18, 16, grey, INK, 1.2)
    p.poly([(22, 14), (26, 20), (30, 14)], dark)
    p.oval(19, 26, 3.8, 4.6, (120, 210, 90), INK, 0.8)
    p.oval(33, 26, 3.8, 4.6, (120, 210, 90), INK, 0.8)
    p.oval(19, 26, 1.1, 3.6, INK)
    p.oval(33, 26, 1.1, 3.6, INK)
    p.poly([(23.5, 32), (28.5, 32), (26, 35)], (240, 110, 140))
    p.arc(23.5, 35, 2.5, 2.5, 0, 180, INK, 0.9)
    p.arc(28.5, 35, 2.5, 2.5, 0, 180, INK, 0.9)
    for dy in (-1.5, 1.5):
        p.line([(15, 34 + dy), (2, 33 + 3 * dy)], INK, 0.6)
        p.line([(37, 34 + dy), (50, 33 + 3 * dy)], INK, 0.6)
    return p.done()


def apple(h):
    p = Pen(h, (255, 245, 215))
    for i in range(0, 8):
        for j in range(0, 9):
            if (i + j) % 2 == 0:
                p.box(i * 8, 40 + j * 8, i * 8 + 8, 48 + j * 8, (120, 180, 230))
    p.oval(26, 48, 20, 4, (200, 190, 170))
    p.circle(20, 29, 13, (220, 30, 40))
    p.circle(32, 29, 13, (220, 30, 40))
    p.oval(26, 33, 17, 13, (220, 30, 40))
    p.arc(26, 29, 19, 17, 20, 160, (160, 15, 25), 1.4)
    p.oval(17, 23, 3, 5.5, (255, 150, 150))
    p.line([(26, 18), (27, 8), (29, 5)], (110, 70, 30), 2.2)
    p.poly([(28, 11), (36, 4), (44, 7), (37, 13)], (70, 170, 60), (40, 110, 40), 0.8)
    p.line([(29, 10.5), (42, 7)], (40, 110, 40), 0.6)
    return p.done()


def mushroom(h):
    p = Pen(h, (185, 230, 160), (140, 200, 110))
    p.circle(52, 8, 5, (255, 250, 200))
    for x in range(0, 64, 3):
        p.poly([(x, h), (x + 1.5, h - 9 - (x * 7) % 5), (x + 3, h)], (70, 150, 50))
    p.rbox(19, 24, 33, 44, 5, (250, 240, 215), INK, 1)
    p.circle(23, 34, 1.6, INK)
    p.circle(29, 34, 1.6, INK)
    p.arc(26, 37, 3, 2.2, 20, 160, INK, 0.9)
    p.d.pieslice([4 * S, 4 * S, 48 * S, 44 * S], 180, 360, fill=(225, 35, 35),
                 outline=INK, width=S)
    p.line([(4, 24), (48, 24)], INK, 1)
    for cx, cy, r in ((14, 15, 3.5), (26, 9, 3.2), (38, 15, 3.5), (21, 20, 1.8), (32, 20, 1.8)):
        p.circle(cx, cy, r, (255, 255, 255))
    return p.done()


def rocket(h):
    p = Pen(h, (15, 20, 60), (40, 30, 90))
    p.sprinkle(6, 40, 0.3, 0.9, (255, 255, 230))
    p.star(48, 9, 4, 1.6, (255, 230, 120))
    p.poly([(26, 44), (22, 52), (26, 50), (30, 53)], (255, 120, 20))
    p.poly([(26, 41), (23.5, 48), (26, 47), (28.5, 49)], (255, 230, 80))
    p.poly([(17, 30), (11, 43), (18, 40)], (220, 40, 50), INK, 0.8)
    p.poly([(35, 30), (41, 43), (34, 40)], (220, 40, 50), INK, 0.8)
    p.oval(26, 24, 9, 18, (235, 235, 245), INK, 1)
    p.d.chord([17 * S, 6 * S, 35 * S, 42 * S], 200, 340, fill=(220, 40, 50), outline=INK, width=S)
    p.circle(26, 24, 4.5, (90, 190, 255), INK, 1.2)
    p.circle(24.6, 22.6, 1.3, (230, 250, 255))
    p.box(23.5, 40, 28.5, 43, (150, 150, 165), INK, 0.6)
    return p.done()


def tree(h):
    p = Pen(h, (195, 230, 255), (230, 245, 255))
    p.oval(31, h + 30, 60, 50, (110, 190, 80))
    p.poly([(23, 52), (24, 26), (29, 26), (30, 52)], (130, 85, 45), INK, 0.8)
    for cx, cy, r in ((15, 22, 11), (37, 22, 11), (26, 14, 12), (26, 27, 12)):
        p.circle(cx, cy, r, (60, 150, 60))
    for cx, cy, r in ((20, 12, 4), (32, 16, 3.5)):
        p.circle(cx, cy, r, (100, 190, 90))
    for cx, cy in ((14, 25), (26, 22), (38, 27), (31, 9), (19, 33), (34, 35)):
        p.circle(cx, cy, 2.6, (230, 40, 40))
        p.circle(cx - 0.8, cy - 0.8, 0.7, (255, 200, 200))
    p.oval(48, 7, 7, 3, (255, 255, 255))
    return p.done()


def house(h):
    p = Pen(h, (200, 185, 245), (235, 225, 255))
    p.box(0, 46, 63, h, (120, 185, 90))
    p.box(34, 4, 40, 16, (150, 70, 50), INK, 0.8)
    p.circle(39, 0, 2.5, (245, 245, 255))
    p.box(9, 24, 43, 47, (255, 225, 150), INK, 1)
    p.poly([(4, 26), (26, 6), (48, 26)], (205, 50, 45), INK, 1.2)
    p.rbox(21, 33, 31, 47, 3, (60, 110, 200), INK, 0.8)
    p.circle(29, 40.5, 0.9, (255, 220, 80))
    p.box(12, 29, 19, 36, (170, 225, 255), INK, 0.8)
    p.line([(15.5, 29), (15.5, 36)], INK, 0.6)
    p.box(34, 29, 41, 36, (170, 225, 255), INK, 0.8)
    p.line([(37.5, 29), (37.5, 36)], INK, 0.6)
    p.circle(26, 18, 3, (255, 240, 180), INK, 0.8)
    p.line([(24, 47), (18, h)], (200, 170, 120), 4)
    return p.done()


def flower(h):
    p = Pen(h, (160, 220, 200), (110, 190, 170))
    p.line([(26, 30), (27, 45), (25, h)], (50, 140, 50), 2.4)
    p.poly([(26, 44), (39, 37), (45, 44), (33, 48)], (70, 170, 60), (40, 110, 40), 0.8)
    p.poly([(26, 50), (13, 43), (7, 50), (19, 54)], (70, 170, 60), (40, 110, 40), 0.8)
    for k in range(8):
        a = math.radians(k * 45)
        cx, cy = 26 + 10 * math.cos(a), 22 + 10 * math.sin(a)
        p.circle(cx, cy, 6.6, (170, 90, 220), (110, 50, 160), 0.8)
    p.circle(26, 22, 7, (255, 205, 40), (210, 140, 20), 0.9)
    p.circle(23.5, 21, 1.1, INK)
    p.circle(28.5, 21, 1.1, INK)
    p.arc(26, 23, 3, 2.2, 20, 160, INK, 0.8)
    for cx, cy in ((48, 44), (6, 8)):
        p.oval(cx - 2, cy, 2.5, 1.6, (255, 255, 255))
        p.oval(cx + 2, cy, 2.5, 1.6, (255, 255, 255))
        p.circle(cx, cy, 0.8, (255, 160, 60))
    return p.done()


def frog(h):
    p = Pen(h, (255, 220, 70), (255, 180, 50))
    for cx, cy in ((8, 50), (48, 4), (56, 60), (10, 80)):
        p.circle(cx, cy, 5, (255, 235, 130))
    green, dark = (90, 190, 70), (40, 120, 40)
    p.oval(26, 60, 22, 16, green, INK, 1)
    p.circle(15, 15, 9, green, INK, 1.2)
    p.circle(37, 15, 9, green, INK, 1.2)
    p.oval(26, 31, 23, 15, green, INK, 1.2)
    p.eye(15, 15, 6, (0.25, 0.25))
    p.eye(37, 15, 6, (-0.25, 0.25))
    p.arc(26, 30, 15, 10, 15, 165, INK, 1.5)
    p.circle(11, 35, 3, (255, 140, 150))
    p.circle(41, 35, 3, (255, 140, 150))
    p.circle(23, 26, 0.9, dark)
    p.circle(29, 26, 0.9, dark)
    return p.done()


def snowman(h):
    p = Pen(h, (150, 195, 240), (215, 235, 255))
    p.sprinkle(11, 45, 0.5, 1.2, (255, 255, 255))
    p.oval(31, h + 10, 60, 30, (250, 252, 255))
    white, shade = (252, 252, 255), (190, 205, 230)
    p.circle(26, h - 40, 24, white, shade, 1)
    p.circle(26, 60, 19, white, shade, 1)
    for y in (45, 52, 60, 68):
        p.circle(26, y, 1.8, INK)
    p.line([(10, 50), (0, 40)], (120, 80, 40), 1.5)
    p.line([(42, 50), (54, 38)], (120, 80, 40), 1.5)
    p.circle(26, 26, 13, white, shade, 1)
    p.box(12, 13, 40, 15.5, INK)
    p.box(16, 0, 36, 14, INK)
    p.box(16, 10, 36, 12, (220, 40, 50))
    p.circle(21.5, 24, 1.7, INK)
    p.circle(30.5, 24, 1.7, INK)
    p.poly([(25, 26), (25, 28.5), (35, 28.5)], (255, 130, 20), (200, 90, 10), 0.5)
    for k in range(5):
        p.circle(20 + k * 3, 32 + 0.5 * math.sin(k), 0.9, INK)
    p.rbox(11, 37, 41, 42, 2, (220, 40, 50), INK, 0.6)
    p.poly([(31, 40), (37, 40), (39, 52), (33, 52)], (220, 40, 50), INK, 0.6)
    return p.done()


def emblem(h):
    p = Pen(h, (120, 20, 40))
    for x in range(-70, 70, 6):
        p.line([(x, 63), (x + 63, 0)], (135, 30, 50), 1)
    gold, light, deep = (235, 185, 50), (255, 235, 140), (160, 110, 20)
    p.box(0, 0, 52, 52, None, deep, 2)
    p.box(2, 2, 50, 50, None, gold, 3)
    p.box(4.5, 4.5, 47.5, 47.5, None, light, 0.8)
    for cx, cy in ((3.5, 3.5), (48.5, 3.5), (3.5, 48.5), (48.5, 48.5)):
        p.circle(cx, cy, 3, light, deep, 0.6)
    p.circle(26, 26, 17, (30, 60, 140), gold, 1.6)
    p.star(26, 27, 14, 5.6, light, deep, 0.8)
    p.circle(26, 27, 3, (220, 40, 50), deep, 0.6)
    return p.done()


DRAWINGS = [sun, fish, cat, apple, mushroom, rocket, tree, house, flower, frog, snowman, emblem]


def write_jpeg(im, path):
    # Baseline JFIF with three components: what every decoder reads.
    im.save(path, "JPEG", quality=88, progressive=False, optimize=False, subsampling="4:2:0")


def write_gif87a(im, path):
    # One frame, a full 256-entry palette, not interlaced, no transparency: PIL writes GIF87a
    # when nothing asks for 89a.
    q = im.quantize(colors=256, method=Image.Quantize.MEDIANCUT, dither=Image.Dither.NONE)
    palette = q.getpalette()[:768]
    q.putpalette(palette + [0] * (768 - len(palette)))
    q.save(path, "GIF", interlace=False, optimize=False)


# The icon: two cards, one face down, one face up showing a star, on a 64 x 64 grid.
BACK_CARD = (4, 10, 38, 58)
FRONT_CARD = (24, 4, 60, 54)
CARD_RADIUS, CARD_EDGE = 5, 2.5
BACK_FILL, BACK_EDGE = (40, 90, 190), (20, 40, 100)
STRIPE, STRIPE_WIDTH = (110, 160, 240), 2
FRONT_FILL, FRONT_EDGE = (255, 250, 235), (150, 100, 20)
STAR_FILL, STAR_EDGE = (240, 170, 20), (180, 100, 10)


def stripes():
    return [((10, 18 + i * 8), (32, 24 + i * 8)) for i in range(5)]


def star_points():
    pts = []
    for j in range(10):
        r = 15 if j % 2 == 0 else 6
        a = math.radians(-90 + 36 * j)
        pts.append((42 + r * math.cos(a), 30 + r * math.sin(a)))
    return pts


def icon_master(size=256):
    k = size / 64
    im = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    d = ImageDraw.Draw(im)

    def card(box, fill, edge):
        x0, y0, x1, y1 = box
        d.rounded_rectangle([x0 * k, y0 * k, x1 * k, y1 * k], radius=CARD_RADIUS * k, fill=fill + (255,),
                            outline=edge + (255,), width=round(CARD_EDGE * k))

    card(BACK_CARD, BACK_FILL, BACK_EDGE)
    for (x0, y0), (x1, y1) in stripes():
        d.line([(x0 * k, y0 * k), (x1 * k, y1 * k)], fill=STRIPE + (255,), width=round(STRIPE_WIDTH * k))
    card(FRONT_CARD, FRONT_FILL, FRONT_EDGE)
    d.polygon([(x * k, y * k) for x, y in star_points()], fill=STAR_FILL + (255,), outline=STAR_EDGE + (255,))
    return im


def icon_svg():
    """The same icon as shapes, for any size."""
    def colour(c):
        return "#%02x%02x%02x" % c

    def card(box, fill, edge):
        # The raster edge lies inside the card; an SVG stroke is centred on the outline.
        x0, y0, x1, y1 = box
        h = CARD_EDGE / 2
        return ('  <rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s" stroke="%s" stroke-width="%g"/>\n'
                % (x0 + h, y0 + h, x1 - x0 - CARD_EDGE, y1 - y0 - CARD_EDGE, CARD_RADIUS - h,
                   colour(fill), colour(edge), CARD_EDGE))

    out = ['<svg xmlns="http://www.w3.org/2000/svg" width="64" height="64" viewBox="0 0 64 64">\n']
    out.append(card(BACK_CARD, BACK_FILL, BACK_EDGE))
    for (x0, y0), (x1, y1) in stripes():
        out.append('  <line x1="%g" y1="%g" x2="%g" y2="%g" stroke="%s" stroke-width="%g"/>\n'
                   % (x0, y0, x1, y1, colour(STRIPE), STRIPE_WIDTH))
    out.append(card(FRONT_CARD, FRONT_FILL, FRONT_EDGE))
    points = " ".join("%.3f,%.3f" % p for p in star_points())
    out.append('  <polygon points="%s" fill="%s" stroke="%s" stroke-width="0.25"/>\n'
               % (points, colour(STAR_FILL), colour(STAR_EDGE)))
    out.append("</svg>\n")
    return "".join(out)


def at_scale(name, scale):
    base, ext = os.path.splitext(name)
    return name if scale == 1 else "%s@%dx%s" % (base, scale, ext)


def main():
    for (name, height), draw in zip(FACES, DRAWINGS):
        drawing = draw(height)
        for scale in SCALES:
            im = drawing.resize((WIDTH * scale, height * scale), Image.LANCZOS)
            path = os.path.join(HERE, at_scale(name, scale))
            (write_gif87a if name.endswith(".gif") else write_jpeg)(im, path)

    os.makedirs(ICON_DIR, exist_ok=True)
    master = icon_master(512).resize((256, 256), Image.LANCZOS)
    for size in (16, 32, 48, 64, 128, 256):
        small = master.resize((size, size), Image.LANCZOS)
        if size <= 32:
            small = small.filter(ImageFilter.UnsharpMask(radius=1, percent=60, threshold=0))
        small.save(os.path.join(ICON_DIR, "duplinca-%d.png" % size))
    master.save(os.path.join(ICON_DIR, "duplinca.ico"), sizes=[(16, 16), (32, 32), (48, 48), (256, 256)])
    with open(os.path.join(ICON_DIR, "duplinca.svg"), "w", encoding="ascii") as f:
        f.write(icon_svg())


if __name__ == "__main__":
    main()
