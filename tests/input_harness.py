#!/usr/bin/python3
"""Drives input_scenario on the current X display: keys and the pointer sent with xdotool,
checked against what the key and mouse commands report.

Exit codes: 0 passed, 3 failed (1 is left to xvfb-run's own start failure)."""
import argparse
import ctypes
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # nothing written beside the sources
from xtest_pointer import PointerMotion  # noqa: E402

BINARY = None
ENGINES = []


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def tool(*args, timeout=10):
    r = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=timeout)
    check(r.returncode == 0, "%s failed: %s" % (" ".join(map(str, args)), r.stderr.strip()))
    return r.stdout


class Engine:
    def __init__(self, args):
        self.tmp = tempfile.mkdtemp(prefix="brindle-input-")
        env = dict(os.environ)
        env.update({"TMPDIR": self.tmp, "LIBGL_ALWAYS_SOFTWARE": "1", "BRINDLE_NO_DIALOGS": "1"})
        env.setdefault("SDL_AUDIODRIVER", "dummy")
        self.proc = subprocess.Popen([BINARY] + args, cwd=self.tmp, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = []
        self.cursor = 0
        self.cond = threading.Condition()
        threading.Thread(target=self._read_out, daemon=True).start()
        threading.Thread(target=self.proc.stderr.read, daemon=True).start()
        ENGINES.append(self)
        m = self.expect(r"window (\d+)")
        self.window = int(m.group(1))
        check(self.window != 0, "no X window id")

    def _read_out(self):
        for raw in self.proc.stdout:
            with self.cond:
                self.lines.append(raw.decode("latin-1").rstrip("\n"))
                self.cond.notify_all()
        with self.cond:
            self.lines.append(None)
            self.cond.notify_all()

    def next_line(self, timeout):
        """The next line that is not a frame tick; fails after the time-out."""
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                while self.cursor < len(self.lines):
                    text = self.lines[self.cursor]
                    if text is None:
                        raise Failure("output ended; last lines %r" % self.lines[-8:-1])
                    self.cursor += 1
                    if not text.startswith("frame "):
                        return text
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure("no line within %ss; last lines %r" % (timeout, self.lines[-8:]))
                self.cond.wait(left)

    def expect(self, pattern, timeout=15):
        """Skips to the next line matching the pattern."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        while True:
            text = self.next_line(max(0.0, deadline - time.monotonic()))
            m = rx.fullmatch(text)
            if m:
                return m

    def expect_next(self, want, timeout=10):
        """The very next report must be this one."""
        text = self.next_line(timeout)
        check(text == want, "got %r, expected %r" % (text, want))

    def ticks(self):
        with self.cond:
            return sum(1 for t in self.lines if t is not None and t.startswith("frame "))

    def quiet_for(self, seconds):
        """No report for that long, while the frames go on."""
        with self.cond:
            start = len(self.lines)
        t0 = self.ticks()
        time.sleep(seconds)
        with self.cond:
            extra = [t for t in self.lines[start:] if t is not None and not t.startswith("frame ")]
        check(not extra, "unexpected reports %r" % extra)
        check(self.ticks() > t0, "the frames stopped")

    def say(self, text):
        self.proc.stdin.write(text.encode() + b"\n")
        self.proc.stdin.flush()

    def end(self):
        if self.proc.poll() is None:
            self.proc.send_signal(signal.SIGTERM)
        try:
            rc = self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            raise Failure("the engine did not end within 20 s")
        check(rc == 0, "exit code %r" % rc)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            with self.cond:
                if self.lines and self.lines[-1] is None:
                    break
            time.sleep(0.02)
        check(self.lines.count("exit") == 1, "'exit' not printed once: %r" % self.lines[-5:])

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)

    def origin(self):
        info = tool("xwininfo", "-id", self.window)
        x = re.search(r"Absolute upper-left X:\s+(-?\d+)", info)
        y = re.search(r"Absolute upper-left Y:\s+(-?\d+)", info)
        check(x and y, "no window position: " + info)
        return int(x.group(1)), int(y.group(1))


# X keycodes (evdev + 8) and the key numbers they must reach.
# A lone digit would be read as a key name: Escape goes by its name.
KEYS = [
    (38, 30, "A"), (29, 21, "Y"), (52, 44, "Z"), (10, 2, "1"), ("Escape", 1, "Escape"), (65, 57, "space"),
    (36, 28, "Return"), (94, 86, "the key left of Z"), (111, 200, "Up"), (113, 203, "Left"),
    (104, 156, "keypad Enter"), (106, 181, "keypad /"), (90, 82, "keypad 0"), (108, 184, "right Alt"),
    (105, 157, "right Ctrl"), (50, 42, "left Shift"), (133, 219, "left Windows"), (67, 59, "F1"),
    (96, 88, "F12"), (119, 211, "Delete"),
]


def case_keys():
    e = Engine(["--mode", "keys"])
    tool("xdotool", "windowfocus", "--sync", e.window)
    e.expect_next("keys")
    for code, key, name in KEYS:
        tool("xdotool", "keydown", code)
        e.expect_next("keys %d" % key)
        tool("xdotool", "keyup", code)
        e.expect_next("keys")
    # Two at once, released one by one.
    tool("xdotool", "keydown", 38)
    e.expect_next("keys 30")
    tool("xdotool", "keydown", 111)
    e.expect_next("keys 30 200")
    tool("xdotool", "keyup", 38)
    e.expect_next("keys 200")
    tool("xdotool", "keyup", 111)
    e.expect_next("keys")
    # A key held when the window loses the focus stays down until it comes back.
    tool("xdotool", "keydown", 38)
    e.expect_next("keys 30")
    root = re.search(r"Window id: (0x[0-9a-f]+)", tool("xwininfo", "-root")).group(1)
    tool("xdotool", "windowfocus", "--sync", root)
    tool("xdotool", "keyup", 38)
    e.quiet_for(0.6)
    tool("xdotool", "windowfocus", "--sync", e.window)
    e.expect_next("keys")
    e.end()


def case_keypoll():
    e = Engine(["--mode", "keypoll"])
    tool("xdotool", "windowfocus", "--sync", e.window)
    tool("xdotool", "keydown", 38)
    e.expect_next("held 0")
    tool("xdotool", "keyup", 38)
    time.sleep(0.3)  # the release waits in the event queue for the next poll
    e.say("go")
    # 128 tests read the frame end's snapshot; the 129th polls and sees the release.
    e.expect_next("poll %s0 0" % ("1" * 128))
    e.end()


def case_mouse():
    e = Engine(["--mode", "mouse"])
    ox, oy = e.origin()
    d = PointerMotion()
    d.move(ox + 100, oy + 50)
    e.expect(r"mouse 100 50 0 0 0")
    d.move(1000, 700)  # past the right and bottom edges
    e.expect_next("mouse 640 480 0 0 0")
    d.move(0, 0)
    e.expect_next("mouse 0 0 0 0 0")
    d.move(ox + 321, oy + 123)
    e.expect_next("mouse 321 123 0 0 0")
    d.close()
    # A warp by another program moves no device; the pointer is where it went all the same.
    for x, y, report in ((ox + 200, oy + 300, "200 300"), (ox + 700, oy - 5, "640 0"), (ox + 321, oy + 123, "321 123")):
        tool("xdotool", "mousemove", x, y)
        e.expect_next("mouse %s 0 0 0" % report)
    for button, report in ((1, "1 0 0"), (3, "0 1 0"), (2, "0 0 1")):
        tool("xdotool", "mousedown", button)
        e.expect_next("mouse 321 123 %s" % report)
        tool("xdotool", "mouseup", button)
        e.expect_next("mouse 321 123 0 0 0")
    for button, report in ((4, "wheel 1"), (5, "wheel -1")):
        wheel_click(e, button, report)
    e.end()


def wheel_click(e, button, report):
    """A wheel step that arrives as the frame end reads the mouse is consumed unseen, as
    every consuming read does: the click is repeated until the program sees one."""
    for _ in range(5):
        tool("xdotool", "click", button)
        try:
            text = e.next_line(1.0)
        except Failure:
            continue
        check(text == report, "got %r, expected %r" % (text, report))
        time.sleep(0.3)
        with e.cond:
            extra = e.lines[e.cursor:]
        check(not extra, "after %r: %r" % (report, extra))
        return
    check(False, "no %r in five clicks of button %d" % (report, button))


def case_mouse_turned():
    e = Engine(["--mode", "mouse", "--orientation", "1"])
    ox, oy = e.origin()
    d = PointerMotion()
    d.move(ox + 100, oy + 50)
    e.expect(r"mouse 50 539 0 0 0")
    d.move(1000, 700)
    e.expect_next("mouse 480 0 0 0 0")
    d.close()
    e.end()


def case_relative():
    e = Engine(["--mode", "relative"])
    e.expect(r"mouse 100 100 0 0 0")
    time.sleep(0.3)
    tool("xdotool", "mousemove_relative", "--", 37, -11)
    e.expect(r"mouse 137 89 0 0 0")
    tool("xdotool", "mousedown", 1)
    e.expect_next("mouse 137 89 1 0 0")
    tool("xdotool", "mouseup", 1)
    e.expect_next("mouse 137 89 0 0 0")
    e.end()


# Key numbers past the first 88 and the X keycodes of the same keys.
EXTENDED_KEYS = {156: 104, 157: 105, 181: 106, 183: 107, 184: 108, 197: 127, 199: 110, 200: 111, 201: 112,
                 203: 113, 205: 114, 207: 115, 208: 116, 209: 117, 210: 118, 211: 119, 219: 133, 220: 134,
                 221: 135}


class Keymap:
    """The characters of the server's own (US) keyboard map for every key number, as the
    engine is to report them: the keypad's digits, point and signs whatever Num Lock says,
    Return as 10, other control characters and keys without a character as 0."""

    def __init__(self):
        x11 = ctypes.CDLL("libX11.so.6")
        x11.XOpenDisplay.restype = ctypes.c_void_p
        x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        x11.XkbKeycodeToKeysym.restype = ctypes.c_ulong
        x11.XkbKeycodeToKeysym.argtypes = [ctypes.c_void_p, ctypes.c_ubyte, ctypes.c_int, ctypes.c_int]
        x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        dpy = x11.XOpenDisplay(None)
        check(dpy, "cannot open the display")
        self.levels = {}
        for key in list(range(1, 89)) + list(EXTENDED_KEYS):
            code = EXTENDED_KEYS.get(key, key + 8)
            self.levels[key] = [x11.XkbKeycodeToKeysym(dpy, code, 0, level) for level in (0, 1)]
        x11.XCloseDisplay(dpy)

    @staticmethod
    def character(sym):
        if 0x20 <= sym <= 0x7E:
            return sym
        if 0xFF80 <= sym <= 0xFFB9:  # keypad keysyms are their ASCII character + 0xFF80
            return sym - 0xFF80
        if sym in (0xFF08, 0xFF0D):  # BackSpace, Return
            return sym - 0xFF00
        return 0

    def expected(self, shift, caps):
        out = [0] * 256
        for key, syms in self.levels.items():
            plain = self.character(syms[0])
            keypad = [self.character(s) for s in syms if 0xFF80 <= s <= 0xFFB9]
            letter = ord("a") <= plain <= ord("z")
            c = self.character(syms[1]) if (shift != caps if letter else shift) else plain
            if keypad:
                c = keypad[-1]
            if c == 13:
                c = 10
            if c < 32 and c not in (8, 10):
                c = 0
            out[key] = c
        # The extra key left of Z: backslash and bar, as the US layout of the engine's home
        # has it (X puts less and greater there).
        out[86] = ord("|") if shift else ord("\\")
        return out


def case_keychar():
    # q y z - a 1 space, then Backspace, Return and Esc, in the server's US layout. (Xvfb
    # keeps its keyboard map whatever setxkbmap or a core mapping change asks for.)
    e = Engine(["--mode", "keychar"])
    e.expect_next("keychar 113 121 122 45 97 49 32 8 10 0")
    tool("xdotool", "windowfocus", "--sync", e.window)
    keymap = Keymap()
    # Each key number with Shift and Caps Lock as the keyboard holds them at that moment.
    for what, shift, caps in (("plain", False, False), ("Shift", True, False), ("Caps Lock", False, True),
                              ("Shift with Caps Lock", True, True)):
        if shift:
            tool("xdotool", "keydown", "Shift_L")
        if caps:
            tool("xdotool", "key", "Caps_Lock")
        time.sleep(0.2)
        e.say("go")
        m = e.expect(r"chars((?: -?\d+){256})")
        got = [int(v) for v in m.group(1).split()]
        want = keymap.expected(shift, caps)
        wrong = [(k, got[k], want[k]) for k in range(256) if got[k] != want[k]]
        check(not wrong, "%s: (key, got, expected) %r" % (what, wrong[:12]))
        if shift:
            tool("xdotool", "keyup", "Shift_L")
        if caps:
            tool("xdotool", "key", "Caps_Lock")
    e.proc.stdin.close()
    e.end()


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    global BINARY
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary", required=True)
    ap.add_argument("--case", required=True, choices=sorted(CASES))
    a = ap.parse_args()
    BINARY = a.binary
    try:
        CASES[a.case]()
    except Failure as f:
        print("FAILED: %s" % f, flush=True)
        return 3
    except Exception as ex:  # a broken harness is a failure too, never xvfb-run's code
        print("FAILED with %s: %s" % (type(ex).__name__, ex), flush=True)
        return 3
    finally:
        for e in ENGINES:
            e.close()
    print("passed: %s" % a.case, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
