#!/usr/bin/python3
"""image_decode.py IMAGE OUT: writes "W H\n" and the RGBA bytes (rows from the top) that PIL reads."""
import sys

from PIL import Image

with Image.open(sys.argv[1]) as im:
    rgba = im.convert("RGBA")
    with open(sys.argv[2], "wb") as out:
        out.write(b"%d %d\n" % rgba.size)
        out.write(rgba.tobytes())
