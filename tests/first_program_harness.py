#!/usr/bin/python3
"""Runs examples/first_program on the current X display and drives it from outside: the
window's pixels against what the program draws, an arrow key that moves the sprite, SPACE
held that plays the sound once (read from SDL's disk audio driver), ESC that ends it.

Usage: first_program_harness.py --grab GAME_WINDOW_GRAB --example FOLDER PROGRAM
Exit codes: 0 passed, 3 failed."""
import argparse
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import wave

from PIL import Image

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_harness import Failure, check, find_window, grab_window, hold  # noqa: E402

# What main.cpp draws: the clear colour, the sprite's first place and the line of text.
CLEAR = (20, 40, 90)
SPRITE_START = (288, 208)
TEXT = "Arrows move the ship, SPACE fires, ESC ends"
TEXT_AT = (16, 16)
CAPTION = "First program"
STEP = 4  # pixels a frame while an arrow key is held
W, H = 640, 480  # the window, as game_window_grab reads it
# The built-in font's cells are 8 x 8; its outline reaches a pixel past them.
TEXT_BOX = (TEXT_AT[0] - 1, TEXT_AT[1] - 1, TEXT_AT[0] + 8 * len(TEXT) + 1, TEXT_AT[1] + 9)
AUDIO_FRAME = 4  # 16-bit stereo


class Program:
    def __init__(self, binary, scratch):
        env = dict(os.environ)
        env["TMPDIR"] = scratch
        env["BRINDLE_NO_DIALOGS"] = "1"
        env["SDL_AUDIODRIVER"] = "disk"
        self.audio = os.path.join(scratch, "audio.raw")
        env["SDL_DISKAUDIOFILE"] = self.audio
        # Started from another folder: the media must be found beside the executable.
        cwd = os.path.join(scratch, "elsewhere")
        os.mkdir(cwd)
        self.scratch = scratch
        self.proc = subprocess.Popen([binary], cwd=cwd, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out = b""
        self.err = b""
        self.readers = [threading.Thread(target=self._read, args=("out",), daemon=True),
                        threading.Thread(target=self._read, args=("err",), daemon=True)]
        for r in self.readers:
            r.start()
        self.window = find_window(self.proc, CAPTION, lambda: "the program ended at start-up with %r: %r" % (
            self.proc.returncode, self.err[-400:]))

    def _read(self, which):
        data = getattr(self.proc, "std" + which).read()
        setattr(self, which, data)

    def grab(self):
        data = grab_window(ARGS.grab, self.window, os.path.join(self.scratch, "grab.ppm"))
        return [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]

    def wait_for_frame(self, find, what, timeout=20):
        """The first grab for which find(pixels) gives a result other than None."""
        deadline = time.monotonic() + timeout
        problems = ["no frame read"]
        while time.monotonic() < deadline:
            check(self.proc.poll() is None, "the program ended while waiting for %s" % what)
            found, problems = find(self.grab())
            if found is not None:
                return found
            time.sleep(0.1)
        raise Failure("no %s within %s s; the last frame: %s" % (what, timeout, "; ".join(problems[:8])))

    def audio_frames(self):
        """The sample frames played so far, as one number each: the louder channel."""
        with open(self.audio, "rb") as f:
            data = f.read()
        data = data[:len(data) - len(data) % AUDIO_FRAME]
        samples = struct.unpack("<%dh" % (len(data) // 2), data)
        return [max(abs(samples[i]), abs(samples[i + 1])) for i in range(0, len(samples), 2)]

    def end_with_escape(self):
        hold("Escape")
        try:
            rc = self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            raise Failure("ESC did not end the program")
        for r in self.readers:
            r.join(10)
        check(rc == 0, "exit code %r after ESC; stderr %r" % (rc, self.err[-400:]))
        lines = self.out.decode("latin-1").splitlines()
        check(lines == ["exit"], "standard output %r, expected one line \"exit\"" % lines)
        check(b"brindle:" not in self.err, "the engine reported a failure: %r" % self.err[-400:])

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def expected_sprite():
    """The sprite's pixels over the clear colour (its alpha is 0 or 255) and the box of its ink."""
    image = Image.open(os.path.join(ARGS.example, "media", "ship.png")).convert("RGBA")
    w, h = image.size
    pixels = [p[:3] if p[3] == 255 else CLEAR for p in image.getdata()]
    check(image.getbbox() is not None, "an empty sprite")
    return w, h, pixels, image.getbbox()


def frame_problems(img, at, sprite):
    """What differs between a frame and the sprite at `at`, the text and the clear colour elsewhere."""
    w, h, pixels, _ = sprite
    sx, sy = at
    problems = []
    ink = 0
    for y in range(H):
        for x in range(W):
            p = img[y * W + x]
            if sx <= x < sx + w and sy <= y < sy + h:
                want = pixels[(y - sy) * w + (x - sx)]
                if p != want:
                    problems.append("sprite pixel (%d, %d) is %r, not %r" % (x, y, p, want))
            elif TEXT_BOX[0] <= x < TEXT_BOX[2] and TEXT_BOX[1] <= y < TEXT_BOX[3]:
                ink += min(p) > 200
            elif p != CLEAR:
                problems.append("pixel (%d, %d) is %r, not the clear colour %r" % (x, y, p, CLEAR))
    # The glyphs of the text have well over one white pixel per character.
    if ink < 2 * len(TEXT.replace(" ", "")):
        problems.append("only %d white pixels in the text's box" % ink)
    return problems


def sprite_place(img, sprite):
    """Where the sprite's top-left corner is, from its ink below the text; None without ink."""
    xs, ys = [], []
    for y in range(TEXT_BOX[3], H):
        for x in range(W):
            if img[y * W + x] != CLEAR:
                xs.append(x)
                ys.append(y)
    if not xs:
        return None
    left, top = sprite[3][:2]
    return min(xs) - left, min(ys) - top


def bursts(frames, gap):
    """(start, length) of each stretch of sound; silences shorter than gap frames join two."""
    found = []
    start = last = None
    for i, v in enumerate(frames):
        if v == 0:
            continue
        if start is None or i - last > gap:
            if start is not None:
                found.append((start, last + 1 - start))
            start = i
        last = i
    if start is not None:
        found.append((start, last + 1 - start))
    return found


def run():
    sprite = expected_sprite()
    with wave.open(os.path.join(ARGS.example, "media", "shoot.wav")) as w:
        sound_frames = w.getnframes()
    scratch = tempfile.mkdtemp(prefix="first-program-")
    program = None
    try:
        program = Program(ARGS.binary, scratch)

        def at_start(img):
            problems = frame_problems(img, SPRITE_START, sprite)
            return (True if not problems else None), problems
        program.wait_for_frame(at_start, "frame with the sprite at %r, the text and the clear colour" % (SPRITE_START,))
        print("first frame as drawn", flush=True)

        hold("Right", 0.3)

        def moved(img):
            place = sprite_place(img, sprite)
            if place is None or place[0] <= SPRITE_START[0]:
                return None, ["the sprite's place is %r" % (place,)]
            problems = frame_problems(img, place, sprite)
            return (place if not problems else None), problems
        place = program.wait_for_frame(moved, "frame with the sprite moved right", 5)
        check(place[1] == SPRITE_START[1] and (place[0] - SPRITE_START[0]) % STEP == 0,
              "the sprite moved to %r from %r" % (place, SPRITE_START))
        print("Right moved the sprite to %r" % (place,), flush=True)

        # Before SPACE nothing plays; a held SPACE plays the sound once, not every frame.
        check(not any(program.audio_frames()), "sound before SPACE")
        hold("space", 0.5)
        time.sleep(0.5)
        played = bursts(program.audio_frames(), 200)
        check(len(played) == 1, "SPACE held for 0.5 s played %d stretches of sound: %r" % (len(played), played))
        length = played[0][1]
        check(0.8 * sound_frames < length < 1.2 * sound_frames,
              "the sound played for %d frames; the file has %d" % (length, sound_frames))
        print("SPACE played the sound once (%d frames)" % length, flush=True)

        program.end_with_escape()
        print("ESC ended the program with code 0 after \"exit\"", flush=True)
    finally:
        if program:
            program.close()
        shutil.rmtree(scratch, ignore_errors=True)


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--grab", required=True)
    parser.add_argument("--example", required=True)
    parser.add_argument("binary")
    ARGS = parser.parse_args()
    try:
        run()
    except Failure as e:
        print("FAIL: %s" % e, flush=True)
        return 3
    print("first program: ok", flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
