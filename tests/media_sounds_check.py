#!/usr/bin/python3
"""The committed sounds are what tools/make_sounds.py makes, and the music stays small."""
import os
import subprocess
import sys
import tempfile

root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
effects = ["shoot.wav", "pickup.wav", "hit.wav", "explode.wav", "hurt.wav"]
failures = []
with tempfile.TemporaryDirectory() as out:
    subprocess.run([sys.executable, os.path.join(root, "tools", "make_sounds.py"), out, "--no-mp3"], check=True,
                   timeout=120)
    for name in effects:
        with open(os.path.join(root, "media", name), "rb") as f:
            committed = f.read()
        with open(os.path.join(out, name), "rb") as f:
            fresh = f.read()
        if committed != fresh:
            failures.append(f"{name}: differs from what tools/make_sounds.py makes")
for name, limit in (("music.mp3", 300 * 1024), ("null.mp3", 8 * 1024)):
    size = os.path.getsize(os.path.join(root, "media", name))
    if not 0 < size <= limit:
        failures.append(f"{name}: {size} bytes, expected at most {limit}")
for f in failures:
    print("FAIL:", f)
print("sounds check:", "failed" if failures else "ok")
sys.exit(1 if failures else 0)
