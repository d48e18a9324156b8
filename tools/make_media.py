#!/usr/bin/python3
"""Makes the game's own images in media/: the 16-pixel font, the logo and the ship.

Run from anywhere: tools/make_media.py [output folder, default media/]. Needs python3-pil.
Everything is drawn here from the engine's built-in 5 x 6 glyph table; nothing is copied.
"""
import math
import os
import sys

from PIL import Image, ImageDraw

# The built-in glyphs for characters 32 to 127: bit 5 * row + column has ink.
GLYPHS = [
    0x00000000, 0x08021080, 0x00002940, 0x15F57D40, 0x08E619C4, 0x14222140, 0x0ED114E0, 0x00001080,
    0x08210880, 0x04421040, 0x09575480, 0x08471080, 0x04400000, 0x00070000, 0x08000000, 0x04222100,
    0x00E5294E, 0x004210C4, 0x00E1390E, 0x00E4390E, 0x0084394A, 0x00E4384E, 0x00E5384E, 0x0042210E,
    0x00E5394E, 0x00E4394E, 0x00020080, 0x00220080, 0x00820888, 0x000701C0, 0x00222082, 0x0040310E,
    0x00E0B526, 0x00A5394E, 0x00E5194E, 0x00E5094E, 0x00E52946, 0x00E1384E, 0x0021384E, 0x00E5284E,
    0x00A5394A, 0x00E2108E, 0x00E5210C, 0x00A5194A, 0x00E10842, 0x015AD6BF, 0x00A5294E, 0x00E5294E,
    0x0021394E, 0x00F294A7, 0x00A5194E, 0x00E4384E, 0x0042108E, 0x00E5294A, 0x0045294A, 0x01FAD6B5,
    0x00A5114A, 0x0042394A, 0x00E1110E, 0x00610846, 0x01041041, 0x00621086, 0x00000144, 0x00E00000,
    0x00000082, 0x00E53000, 0x00E53842, 0x00E13800, 0x00E53908, 0x08273800, 0x00423888, 0x08873800,
    0x00A51842, 0x00421004, 0x04421004, 0x00A32842, 0x00421084, 0x015ABC00, 0x00A51800, 0x00E53800,
    0x04E51800, 0x10E53000, 0x00253800, 0x00E409C0, 0x00C23884, 0x00C52800, 0x00452800, 0x00EAD400,
    0x00A22800, 0x1C872800, 0x00E121C0, 0x00821888, 0x00421084, 0x00223082, 0x0002A800, 0x3F18C63F,
]


def ink(char, column, row):
    if not 32 <= char <= 127 or not (0 <= column < 5 and 0 <= row < 6):
        return False
    return (GLYPHS[char - 32] >> (5 * row + column)) & 1 == 1


def draw_glyph(pixels, char, left, top, scale, colour, outline):
    """Draws one glyph scaled up, with a one-pixel dark outline around its ink."""
    size_x, size_y = 5 * scale, 6 * scale
    covered = set()
    for y in range(size_y):
        for x in range(size_x):
            if ink(char, x // scale, y // scale):
                covered.add((x, y))
    for (x, y) in covered:
        pixels[left + x, top + y] = colour
    for (x, y) in covered:
        for dx, dy in ((1, 0), (-1, 0), (0, 1), (0, -1)):
            p = (x + dx, y + dy)
            if p not in covered:
                px, py = left + p[0], top + p[1]
                if pixels[px, py][3] == 0:
                    pixels[px, py] = outline


def make_font(path):
    # 16 columns x 8 rows of 16 x 16 cells: characters 0 to 127.
    image = Image.new("RGBA", (256, 128), (0, 0, 0, 0))
    pixels = image.load()
    for char in range(32, 128):
        column, row = char % 16, char // 16
        draw_glyph(pixels, char, column * 16 + 3, row * 16 + 2, 2, (255, 255, 255, 255), (8, 8, 8, 255))
    image.save(path, optimize=False)


def make_logo(path):
    width, height = 640, 480
    image = Image.new("RGBA", (width, height), (0, 0, 0, 255))
    draw = ImageDraw.Draw(image)
    for y in range(height):  # a night-blue gradient
        t = y / (height - 1)
        draw.line([(0, y), (width, y)], fill=(int(10 + 20 * t), int(12 + 30 * t), int(40 + 80 * t), 255))
    cx, cy = width // 2, 190
    for ring, corners in enumerate((5, 6, 7, 8)):
        radius = 150 - ring * 28
        turn = ring * 11.0
        points = [(cx + radius * math.sin(math.radians(turn + 360 * k / corners)),
                   cy - radius * math.cos(math.radians(turn + 360 * k / corners))) for k in range(corners)]
        shade = [(230, 60, 60), (240, 200, 40), (60, 200, 90), (70, 120, 240)][ring]
        draw.polygon(points, outline=shade + (255,))
        draw.polygon([(x, y + 1) for x, y in points], outline=shade + (255,))
    pixels = image.load()
    text = "MELLOWFIN"
    scale = 7
    advance = 6 * scale
    left = (width - advance * len(text) + scale) // 2
    for i, char in enumerate(text):
        draw_glyph(pixels, ord(char), left + i * advance, 370, scale, (250, 250, 250, 255), (20, 20, 20, 255))
    image.save(path, optimize=False)


def make_ship(path):
    size = 64
    image = Image.new("RGBA", (size, size), (0, 0, 0, 0))
    draw = ImageDraw.Draw(image)
    hull = [(32, 3), (52, 56), (32, 46), (12, 56)]
    draw.polygon(hull, fill=(170, 190, 220, 255), outline=(40, 50, 80, 255))
    draw.polygon([(32, 10), (44, 48), (32, 41), (20, 48)], fill=(110, 140, 200, 255))
    draw.ellipse([(27, 20), (37, 32)], fill=(240, 250, 255, 255), outline=(40, 50, 80, 255))
    draw.polygon([(26, 50), (38, 50), (32, 61)], fill=(255, 150, 40, 255))
    image.save(path, optimize=False)


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "media")
    os.makedirs(out, exist_ok=True)
    make_font(os.path.join(out, "font16.png"))
    make_logo(os.path.join(out, "mellowfin.png"))
    make_ship(os.path.join(out, "ship.png"))


if __name__ == "__main__":
    main()
