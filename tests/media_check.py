#!/usr/bin/python3
"""The committed media are what the generator makes, with the sizes the game expects."""
import os
import subprocess
import sys
import tempfile

from PIL import Image

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
expected = {"font16.png": (256, 128), "mellowfin.png": (640, 480), "ship.png": (64, 64)}
failures = []
with tempfile.TemporaryDirectory() as out:
    subprocess.run([sys.executable, os.path.join(root, "tools", "make_media.py"), out], check=True)
    for name, size in expected.items():
        committed = Image.open(os.path.join(root, "media", name)).convert("RGBA")
        fresh = Image.open(os.path.join(out, name)).convert("RGBA")
        if committed.size != size:
            failures.append(f"{name}: size {committed.size}, expected {size}")
        if list(committed.getdata()) != list(fresh.getdata()):
            failures.append(f"{name}: differs from what tools/make_media.py makes")
ship = Image.open(os.path.join(root, "media", "ship.png")).convert("RGBA")
if ship.getpixel((0, 0))[3] != 0 or ship.getpixel((32, 30))[3] != 255:
    failures.append("ship.png: not transparent around an opaque hull")
font = Image.open(os.path.join(root, "media", "font16.png")).convert("RGBA")
# 'A' (65) sits in cell column 1, row 4; the space (32) is empty.
cell = lambda c: font.crop(((c % 16) * 16, (c // 16) * 16, (c % 16) * 16 + 16, (c // 16) * 16 + 16))
if not any(p[3] for p in cell(65).getdata()) or any(p[3] for p in cell(32).getdata()):
    failures.append("font16.png: cells do not hold the glyphs")
for f in failures:
    print("FAIL:", f)
print("media check:", "failed" if failures else "ok")
sys.exit(1 if failures else 0)
