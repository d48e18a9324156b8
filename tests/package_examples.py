#!/usr/bin/python3
"""Runs one example of examples/, as built against the installed engine, on the current X
display and checks it by its pixels or its output:
- first_program: first_program_harness.py (the README's program, driven from outside);
- lit_scene: the cube's faces lit, each face its own brightness, the floor lit, the sky the
  clear colour, and the "frame entries" lines the vertices printed;
- ini_settings: run twice in a folder of its own, its output and settings.ini each time;
- session_chat: one process hosts, another joins over loopback, both end by themselves;
- own_gl: the pixels its own GL reads back (after BeginOwnGl, and through an entry looked
  up by name) and the window's pixels.

Usage: package_examples.py --grab GAME_WINDOW_GRAB --examples FOLDER NAME PROGRAM
Exit codes: 0 passed, 3 failed."""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from game_harness import Failure, check, find_window, grab_window, hold  # noqa: E402

W, H = 640, 480
CLEAR = (20, 40, 90)  # lit_scene's clear colour
TIMEOUT = 60  # seconds any one program may run


class Program:
    """One run of a program: its output read as it comes, ended within TIMEOUT."""

    def __init__(self, argv, scratch, cwd=None):
        env = dict(os.environ)
        env["TMPDIR"] = scratch
        env["BRINDLE_NO_DIALOGS"] = "1"
        env["SDL_AUDIODRIVER"] = "dummy"
        self.argv = argv
        self.proc = subprocess.Popen(argv, cwd=cwd or scratch, env=env, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE)
        self.out = b""
        self.err = b""
        self.lock = threading.Lock()
        self.readers = [threading.Thread(target=self._read, args=("out",), daemon=True),
                        threading.Thread(target=self._read, args=("err",), daemon=True)]
        for r in self.readers:
            r.start()

    def _read(self, which):
        stream = getattr(self.proc, "std" + which)
        for line in iter(stream.readline, b""):
            with self.lock:
                setattr(self, which, getattr(self, which) + line)

    def lines(self):
        with self.lock:
            return self.out.decode("latin-1").splitlines()

    def wait_for_line(self, found, what, timeout=TIMEOUT):
        """The first line of standard output for which found(line) is true."""
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            for line in self.lines():
                if found(line):
                    return line
            check(self.proc.poll() is None or any(found(line) for line in self.lines()),
                  "%s ended without %s: %r %r" % (self.argv[0], what, self.lines(), self.err[-400:]))
            time.sleep(0.05)
        raise Failure("no %s within %s s: %r" % (what, timeout, self.lines()))

    def finish(self, timeout=TIMEOUT):
        """Waits for the end: its standard output lines; exit code 0 and no engine failure."""
        try:
            rc = self.proc.wait(timeout=timeout)
        except subprocess.TimeoutExpired:
            raise Failure("%s did not end within %s s: %r" % (self.argv, timeout, self.lines()))
        for r in self.readers:
            r.join(10)
        check(rc == 0, "%s ended with %r: %r %r" % (self.argv, rc, self.lines(), self.err[-400:]))
        check(b"brindle:" not in self.err, "the engine reported a failure: %r" % self.err[-400:])
        return self.lines()

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()


def pixels(data):
    return [tuple(data[i:i + 3]) for i in range(0, len(data), 3)]


def wait_for_frame(program, window, scratch, ready, what, timeout=20):
    """The first grab of the window for which ready(img) is true."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        check(program.proc.poll() is None, "the program ended while waiting for %s" % what)
        img = pixels(grab_window(ARGS.grab, window, os.path.join(scratch, "grab.ppm")))
        if ready(img):
            return img
        time.sleep(0.1)
    raise Failure("no %s within %s s" % (what, timeout))


def end_with_escape(program):
    hold("Escape")
    lines = program.finish(20)
    check(lines and lines[-1] == "exit", "standard output does not end with \"exit\": %r" % lines[-5:])
    return lines


def at(img, x, y):
    return img[y * W + x]


def grey(p):
    return sum(p) / 3.0


def check_lit_scene(scratch):
    program = Program([ARGS.binary], scratch)
    try:
        window = find_window(program.proc, "Lit scene", lambda: "lit_scene ended at start-up: %r" % program.err[-400:])
        # A frame drawn: the sky in the clear colour, something in front of it in the middle.
        img = wait_for_frame(program, window, scratch, lambda i: at(i, 320, 40) == CLEAR and at(i, 320, 240) != CLEAR,
                             "a drawn scene")
        front = at(img, 320, 240)
        # Lit and white: far above the ambient light alone (about 10) that a face wound the
        # wrong way shows.
        check(min(front) > 50 and is_grey(front), "the cube's front face is %r, not lit white" % (front,))
        # Up the middle column the front face meets the top face, which faces the light more
        # nearly and is brighter; along the middle row it meets the right face, brighter too.
        up = edge([at(img, 320, y) for y in range(240, 0, -1)])
        check(up[1] > up[0] + 20, "going up from the front face the cube's brightness goes %r, not to a brighter top" % (up,))
        right = edge([at(img, x, 240) for x in range(320, W)])
        check(right[1] > right[0] + 15, "going right from the front face the cube's brightness goes %r" % (right,))
        floor = at(img, 320, 470)
        check(floor[1] > 80 and floor[1] > floor[0] + 30 and floor[1] > floor[2] + 30,
              "the floor below the cube is %r, not lit green" % (floor,))
        print("lit scene: front face %r, edges up %r and right %r, floor %r" % (front, up, right, floor), flush=True)
        lines = end_with_escape(program)
        # Every vertex said its frame and the entries its frame holds: 6 strips of 4 for the
        # cube, each strip's opening an entry; 4 for the floor.
        cube = ["0 %d" % (5 * face + k) for face in range(6) for k in range(2, 6)]
        floor_lines = ["0 %d" % k for k in range(2, 6)]
        check(lines[:-1] == cube + floor_lines, "the vertex lines are %r" % lines[:-1])
    finally:
        program.close()


def is_grey(p):
    return max(p) - min(p) < 12


def edge(line):
    """The brightness either side of the largest step between neighbours along the line's
    first run of grey pixels (the white cube's faces)."""
    values = []
    for p in line:
        if not is_grey(p) or min(p) <= 30:
            break
        values.append(grey(p))
    steps = [(abs(b - a), a, b) for a, b in zip(values, values[1:])]
    if not steps:
        return (0, 0)
    _, a, b = max(steps)
    return (round(a), round(b))


def check_ini_settings(scratch):
    folder = os.path.join(scratch, "ini")
    os.mkdir(folder)
    binary = os.path.join(folder, "ini_settings")
    shutil.copy(ARGS.binary, binary)
    settings = os.path.join(folder, "settings.ini")

    def run():
        program = Program([binary], scratch)
        try:
            return program.finish()
        finally:
            program.close()

    def file_text():
        with open(settings, "rb") as f:
            return f.read().decode("latin-1")

    lines = run()
    expected = ["name player", "volume 80", "runs 0", "refused motto: error 7", "saved", "exit"]
    check(lines == expected, "the first run said %r, not %r" % (lines, expected))
    expected_file = "[player]\r\nname=player\r\n[sound]\r\nvolume=80\r\n[stats]\r\nruns=1\r\n"
    check(file_text() == expected_file, "settings.ini after the first run: %r" % file_text())

    # The user edits the file: another name, a section of its own, a comment, blanks.
    with open(settings, "wb") as f:
        f.write(b"; my settings\r\n[window]\r\nwidth = 800\r\n[Player]\r\nNAME=Ada\r\n[sound]\r\nvolume=35\r\n"
                b"[stats]\r\nruns=1\r\n")
    lines = run()
    expected = ["name Ada", "volume 35", "runs 1", "refused motto: error 7", "saved", "exit"]
    check(lines == expected, "the second run said %r, not %r" % (lines, expected))
    # Names keep their own case; what the program did not touch stays; comments go.
    expected_file = "[window]\r\nwidth=800\r\n[Player]\r\nNAME=Ada\r\n[sound]\r\nvolume=35\r\n[stats]\r\nruns=2\r\n"
    check(file_text() == expected_file, "settings.ini after the second run: %r" % file_text())
    print("ini settings: read, changed and written back twice", flush=True)


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def check_session_chat(scratch):
    host = guest = None
    try:
        # A port another program takes meanwhile makes the host say so: then another.
        for attempt in range(5):
            port = free_port()
            host = Program([ARGS.binary, "host", str(port)], scratch)
            line = host.wait_for_line(lambda l: "host" in l and "port" in l, "a hosting line", 20)
            if line == "hosting on port %d" % port:
                break
            check(line.startswith("could not host"), "the host said %r" % line)
            host.finish()
            host = None
        check(host is not None, "no port could be hosted on")
        guest = Program([ARGS.binary, "join", "127.0.0.1", str(port)], scratch)
        guest_lines = guest.finish()
        host_lines = host.finish()
        expected_guest = ["joined 127.0.0.1", "answer: welcome, guest", "exit"]
        check(guest_lines == expected_guest, "the guest said %r, not %r" % (guest_lines, expected_guest))
        expected_host = ["hosting on port %d" % port, "received from guest: hello", "players 2", "guest left", "exit"]
        check(host_lines == expected_host, "the host said %r, not %r" % (host_lines, expected_host))
        print("session chat: hosted on port %d, joined, greeted, answered, left" % port, flush=True)
    finally:
        for p in (guest, host):
            if p:
                p.close()


def check_own_gl(scratch):
    program = Program([ARGS.binary], scratch)
    try:
        window = find_window(program.proc, "Own GL", lambda: "own_gl ended at start-up: %r" % program.err[-400:])
        program.wait_for_line(lambda l: l.startswith("corner"), "the read-back lines", 20)
        told = program.lines()
        expected = ["left 255 0 0", "right 0 255 0", "corner 0 0 255"]
        check(told == expected, "the program read back %r, not %r" % (told, expected))
        img = wait_for_frame(program, window, scratch, lambda i: at(i, 480, 240) != (0, 0, 0), "a drawn frame")
        shown = (at(img, 160, 240), at(img, 480, 240), at(img, 24, 24))
        check(shown == ((255, 0, 0), (0, 255, 0), (0, 0, 255)), "the window shows %r" % (shown,))
        print("own GL: read back %r, shown %r" % (told, shown), flush=True)
        lines = end_with_escape(program)
        check(lines == expected + ["exit"], "standard output %r" % lines)
    finally:
        program.close()


def check_first_program(scratch):
    harness = os.path.join(os.path.dirname(os.path.abspath(__file__)), "first_program_harness.py")
    r = subprocess.run([sys.executable, harness, "--grab", ARGS.grab, "--example",
                        os.path.join(ARGS.examples, "first_program"), ARGS.binary], timeout=TIMEOUT * 2)
    check(r.returncode == 0, "first_program_harness.py failed")


CHECKS = {
    "first_program": check_first_program,
    "lit_scene": check_lit_scene,
    "ini_settings": check_ini_settings,
    "session_chat": check_session_chat,
    "own_gl": check_own_gl,
}


def main():
    global ARGS
    parser = argparse.ArgumentParser()
    parser.add_argument("--grab", required=True)
    parser.add_argument("--examples", required=True)
    parser.add_argument("name", choices=sorted(CHECKS))
    parser.add_argument("binary")
    ARGS = parser.parse_args()
    ARGS.binary = os.path.abspath(ARGS.binary)
    scratch = tempfile.mkdtemp(prefix="example-")
    try:
        CHECKS[ARGS.name](scratch)
    except Failure as e:
        print("FAIL: %s: %s" % (ARGS.name, e), flush=True)
        return 3
    finally:
        shutil.rmtree(scratch, ignore_errors=True)
    print("%s: ok" % ARGS.name, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
