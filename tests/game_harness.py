#!/usr/bin/python3
"""Drives the game quarnelix on the current X display from outside: keys held across frames,
the window's pixels read back, a loopback list server, the files the game writes.

Exit codes: 0 passed, 3 failed (1 is left to xvfb-run's own start failure)."""
import argparse
import os
import re
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time
import warnings
from urllib.parse import parse_qs, urlparse

warnings.filterwarnings("ignore")  # the package marks Blowfish as deprecated
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms, modes  # noqa: E402

sys.dont_write_bytecode = True  # nothing is written into the source tree
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from window_harness import send_delete_window  # noqa: E402

ARGS = None
CLEANUP = []


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


# ---- the engine's cipher: Blowfish ECB over 4-byte groups read little-endian ----

def swap_groups(data):
    return b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))


def encrypt(key, text):
    text = text.encode("latin-1")
    if not text:
        return ""
    padded = text + b"\0" * (-len(text) % 8)
    enc = Cipher(algorithms.Blowfish(key.encode()), modes.ECB()).encryptor()
    return swap_groups(enc.update(swap_groups(padded)) + enc.finalize()).hex()


def decrypt(key, hex_text):
    data = bytes.fromhex(hex_text)
    if not data:
        return ""
    dec = Cipher(algorithms.Blowfish(key.encode()), modes.ECB()).decryptor()
    return swap_groups(dec.update(swap_groups(data)) + dec.finalize()).split(b"\0", 1)[0].decode("latin-1")


def compiled_default(name):
    with open(ARGS.settings) as f:
        m = re.search(r'%s\s*=\s*"([^"]*)"' % name, f.read())
    check(m, "no %s in the settings header" % name)
    return m.group(1)


# ---- servers on loopback that stop by themselves ----

class LoopbackServer:
    """Serves each connection on a thread of its own: reads the request, then answer()."""

    def __init__(self, seconds=100):
        self.requests = []
        self.cond = threading.Condition()
        self.sock = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.sock.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.sock.bind(("127.0.0.1", 0))
        self.sock.listen(8)
        self.sock.settimeout(0.2)
        self.port = self.sock.getsockname()[1]
        self.deadline = time.monotonic() + seconds
        threading.Thread(target=self._serve, daemon=True).start()

    def _serve(self):
        while time.monotonic() < self.deadline:
            try:
                conn, _ = self.sock.accept()
            except socket.timeout:
                continue
            threading.Thread(target=self._handle, args=(conn,), daemon=True).start()
        self.sock.close()

    def _handle(self, conn):
        with conn:
            conn.settimeout(3)
            data = b""
            try:
                while b"\r\n\r\n" not in data and len(data) < 65536:
                    chunk = conn.recv(4096)
                    if not chunk:
                        break
                    data += chunk
            except socket.timeout:
                pass
            try:
                self.answer(conn, data.decode("latin-1"))
            except OSError:
                pass

    def note(self, request):
        with self.cond:
            self.requests.append(request)
            self.cond.notify_all()

    def wait_for(self, count, timeout):
        deadline = time.monotonic() + timeout
        with self.cond:
            while len(self.requests) < count:
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure("the server saw %d requests, expected %d: %r" % (len(self.requests), count,
                                                                                    self.requests))
                self.cond.wait(left)
            return list(self.requests)


class ListServer(LoopbackServer):
    """The list for the list's path, "ok" for anything else."""

    def __init__(self, body, seconds=100):
        self.body = body.encode("latin-1")
        super().__init__(seconds)

    def answer(self, conn, request):
        path = request.split(" ")[1] if request.count(" ") >= 2 else ""
        reply = self.body if path == "/123/nothgread.php" else b"ok"
        try:
            conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n" + reply)
        finally:
            self.note(request)


class TrickleServer(LoopbackServer):
    """A 200 header, then one body byte every `interval` seconds while the client stays."""

    def __init__(self, interval=0.2, seconds=100):
        self.interval = interval
        super().__init__(seconds)

    def answer(self, conn, request):
        self.note(request)
        conn.sendall(b"HTTP/1.0 200 OK\r\nContent-Type: text/plain\r\n\r\n")
        while time.monotonic() < self.deadline:
            conn.sendall(b"1")
            time.sleep(self.interval)


def list_body(entries, key):
    lines = []
    for n, (name, score) in enumerate(entries, 1):
        lines += [str(n), encrypt(key, name), encrypt(key, score)]
    return "".join(l + "\n" for l in lines) + "eof\n"


# ---- the game process ----

def run_tool(*args, timeout=10):
    return subprocess.run(list(args), capture_output=True, text=True, timeout=timeout).stdout


class Game:
    def __init__(self, env_extra=None, local_file=None, media_files=None, again=None, prepare=None):
        """again: a game that ended, whose folder and Media this one starts on; prepare(media
        folder) runs before the game starts."""
        CLEANUP.append(self)
        if again:
            self.tmp, self.media = again.tmp, again.media
        else:
            self.tmp = tempfile.mkdtemp(prefix="quarnelix-e2e-")
            shutil.copy2(ARGS.binary, os.path.join(self.tmp, "quarnelix"))
            self.media = os.path.join(self.tmp, "Media")
            if media_files is None:
                shutil.copytree(ARGS.media, self.media)
            else:
                os.mkdir(self.media)
                for name in media_files:
                    shutil.copy2(os.path.join(ARGS.media, name), self.media)
                check(sorted(os.listdir(self.media)) == sorted(media_files), "media not copied")
        if local_file is not None:
            with open(os.path.join(self.media, "mellowfin.ini"), "wb") as f:
                f.write(local_file)
        if prepare:
            prepare(self.media)
        env = dict(os.environ)
        env["TMPDIR"] = self.tmp
        env.update(env_extra or {})
        self.proc = subprocess.Popen([os.path.join(self.tmp, "quarnelix")], cwd="/", env=env,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.out = []
        self.err = b""
        self.readers = [threading.Thread(target=self._read_out, daemon=True),
                        threading.Thread(target=self._read_err, daemon=True)]
        for r in self.readers:
            r.start()
        self.window = self._find_window()

    def _read_out(self):
        for raw in self.proc.stdout:
            self.out.append(raw.decode("latin-1").rstrip("\n"))

    def _read_err(self):
        self.err = self.proc.stderr.read()

    def _find_window(self):
        def ended():
            try:
                log = self.log()[-600:]
            except OSError:
                log = "(no log)"
            return "the game ended at start-up with %r: %r, stdout %r, log %r" % (
                self.proc.returncode, self.err[-400:], self.out, log)
        return find_window(self.proc, "K9TR42_Quarnelix", ended)

    def grab(self):
        return grab_window(ARGS.grab, self.window, os.path.join(self.tmp, "grab.ppm"))

    def wait_for(self, test, what, timeout=20):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            check(self.proc.poll() is None, "the game ended while waiting for %s" % what)
            img = self.grab()
            if test(img):
                return img
            time.sleep(0.1)
        raise Failure("no %s within %ss" % (what, timeout))

    def log(self):
        path = os.path.join(self.tmp, "brindle-%d" % os.getuid(), "ErrorLog.txt")
        with open(path, "rb") as f:
            return f.read().decode("latin-1")

    def read_to_the_end(self):
        # The process has ended: its pipes end too, once their readers have drained them.
        for r in self.readers:
            r.join(10)

    def end_with_escape(self):
        hold("Escape")
        try:
            rc = self.proc.wait(timeout=20)
        except subprocess.TimeoutExpired:
            raise Failure("ESC did not end the game")
        self.read_to_the_end()
        check(rc == 0, "exit code %r; stderr %r" % (rc, self.err[-400:]))
        check(self.out.count("exit") == 1, "stdout %r" % self.out)

    def temporary_files(self):
        return sorted(f for f in os.listdir(self.media) if f.endswith(".tmp"))

    def ends_within(self, seconds, what):
        """The game ends by itself within the time, with code 0 and one "exit"."""
        start = time.monotonic()
        try:
            rc = self.proc.wait(timeout=seconds)
            print("%s ended the game after %.2f s" % (what, time.monotonic() - start), flush=True)
        except subprocess.TimeoutExpired:
            try:
                self.proc.wait(timeout=10)
                late = "it ended after %.2f s" % (time.monotonic() - start)
            except subprocess.TimeoutExpired:
                late = "it still runs"
            raise Failure("%s did not end the game within %s s: %s" % (what, seconds, late))
        self.read_to_the_end()
        check(rc == 0, "exit code %r after %s; stderr %r" % (rc, what, self.err[-400:]))
        check(self.out.count("exit") == 1, "stdout %r" % self.out)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


def find_window(proc, title, ended):
    """The X window of that title, focused; ended() says what failed when proc ends first."""
    deadline = time.monotonic() + 30
    while time.monotonic() < deadline:
        if proc.poll() is not None:
            raise Failure(ended())
        ids = run_tool("xdotool", "search", "--name", "^%s$" % title).split()
        if ids:
            run_tool("xdotool", "windowfocus", "--sync", ids[0])
            return int(ids[0])
        time.sleep(0.2)
    raise Failure("no window %r within 30 s" % title)


def grab_window(grab, window, path):
    """The window's 640 x 480 pixels, RGB bytes row by row, read with game_window_grab."""
    r = subprocess.run([grab, str(window), path], timeout=10)
    check(r.returncode == 0, "cannot read the window's pixels")
    with open(path, "rb") as f:
        data = f.read()
    header = b"P6\n640 480\n255\n"
    check(data.startswith(header) and len(data) == len(header) + 640 * 480 * 3, "bad grab")
    return data[len(header):]


def hold(keys, seconds=0.2):
    # Keys are read from the state each frame: held across frames, never a bare tap.
    run_tool("xdotool", "keydown", keys)
    time.sleep(seconds)
    run_tool("xdotool", "keyup", keys)


# ---- pixels ----

def white(img, x0, y0, x1, y1):
    """Pixels of text ink (all channels above 200) in the box."""
    n = 0
    for y in range(y0, y1):
        row = img[(y * 640 + x0) * 3:(y * 640 + x1) * 3]
        for i in range(0, len(row), 3):
            if row[i] > 200 and row[i + 1] > 200 and row[i + 2] > 200:
                n += 1
    return n


def bright(img, x0, y0, x1, y1):
    n = 0
    for y in range(y0, y1):
        row = img[(y * 640 + x0) * 3:(y * 640 + x1) * 3]
        for i in range(0, len(row), 3):
            if row[i] + row[i + 1] + row[i + 2] > 300:
                n += 1
    return n


def bright_centre_x(img, y0, y1):
    total = count = 0
    for y in range(y0, y1):
        for x in range(640):
            p = (y * 640 + x) * 3
            if img[p] + img[p + 1] + img[p + 2] > 300:
                total += x
                count += 1
    return total / count if count else None


def is_title(img):
    return (white(img, 248, 0, 392, 16) > 60 and white(img, 16, 112, 240, 128) > 60
            and bright(img, 0, 306, 640, 350) == 0)


def row_has_letters(img, x0, x1, y):
    # Glyph cells put ink from row 2 of the cell; a dash has ink only in rows 8 and 9.
    return white(img, x0, y + 2, x1, y + 6) > 10


def row_has_dashes_only(img, x0, x1, y):
    return white(img, x0, y + 2, x1, y + 6) == 0 and white(img, x0, y + 8, x1, y + 10) > 40


def is_pause(img):
    return (white(img, 280, 208, 360, 224) > 40 and white(img, 496, 464, 640, 480) > 40
            and bright(img, 0, 300, 640, 420) == 0)


def is_name_entry(img):
    return white(img, 232, 64, 408, 80) > 80 and white(img, 144, 160, 496, 176) > 100 and bright(img, 0, 300, 640, 480) == 0


# ---- cases ----

def case_offline_play():
    g = Game()
    title = g.wait_for(is_title, "title screen", 40)
    for i in range(10):
        y = 144 + 16 * i
        check(row_has_letters(title, 16, 160, y), "local row %d without its name" % i)
        check(row_has_dashes_only(title, 336, 496, y), "global row %d is not the fallback" % i)
        check(white(title, 608, y, 624, y + 16) > 10, "global score 0 missing in row %d" % i)
    check("local high-score file missing" not in g.log(), "the shipped local file was not read")

    hold("1")
    play = g.wait_for(lambda i: white(i, 256, 208, 384, 224) > 100 and bright(i, 288, 320, 352, 384) > 300,
                      "play screen with the level banner and the ship", 15)
    before = bright_centre_x(play, 330, 375)
    hold("Left", 0.5)
    hold("space")
    moved = g.wait_for(lambda i: (bright_centre_x(i, 330, 375) or 999) < before - 40, "the ship moved left", 5)
    check(moved is not None, "ship lost")

    hold("0")
    paused = g.wait_for(is_pause, "pause screen", 10)
    time.sleep(0.6)
    check(g.grab() == paused, "frames change while paused")
    hold("0")
    g.wait_for(lambda i: white(i, 280, 208, 360, 224) < 40 or not is_pause(i), "the game resumed", 10)
    a = g.grab()
    time.sleep(0.3)
    check(g.grab() != a, "the game does not run after the pause")
    g.end_with_escape()
    with open(os.path.join(g.media, "mellowfin.ini"), "rb") as f:
        check(f.read() == open(os.path.join(ARGS.media, "mellowfin.ini"), "rb").read(),
              "the local file changed without a new high score")


def case_online_title():
    key = compiled_default("kDefaultServerKey")
    body = list_body([("SERVED", "4500"), ("ANOTHER", "300")], key)
    server = ListServer(body)
    g = Game({"QUARNELIX_LIST_HOST": "127.0.0.1", "QUARNELIX_PORT": str(server.port)})
    title = g.wait_for(is_title, "title screen", 40)
    check(row_has_letters(title, 336, 496, 144) and row_has_letters(title, 336, 496, 160),
          "served names are not on the title")
    check(row_has_dashes_only(title, 336, 496, 176), "the third global row is not padding")
    requests = server.wait_for(1, 5)
    check(requests[0] == "GET /123/nothgread.php HTTP/1.0\r\nHost:127.0.0.1\r\nAccept: */*\r\n"
                        "User-Agent: Brindle\r\n\r\n", "request bytes %r" % requests[0])
    with open(os.path.join(g.media, "global.ini"), "rb") as f:
        check(f.read().decode("latin-1") == body, "global.ini is not the served list")
    g.end_with_escape()
    check(len(server.requests) == 1, "requests %r" % server.requests)
    log = g.log()
    check(key not in log and compiled_default("kDefaultLocalKey") not in log, "a key in the engine log")


def case_game_over_submission():
    server_key = compiled_default("kDefaultServerKey")
    local_key = compiled_default("kDefaultLocalKey")
    server = ListServer(list_body([("G%d" % i, "-5") for i in range(10)], server_key), seconds=170)
    local = "".join("%s\r\n%s\r\n%s\r\n" % (encrypt(local_key, "OLD"), encrypt(local_key, "-1"),
                                             encrypt(local_key, "1")) for _ in range(10))
    g = Game({"QUARNELIX_LIST_HOST": "127.0.0.1", "QUARNELIX_PORT": str(server.port)},
             local_file=local.encode())
    g.wait_for(is_title, "title screen", 40)
    hold("1")
    # Left alone, the ship is lost: then the name entry opens for any score above -1.
    g.wait_for(is_name_entry, "name entry", 120)
    run_tool("xdotool", "type", "--delay", "60", "TESTER")
    time.sleep(0.3)
    hold("Return")
    requests = server.wait_for(3, 15)
    m = re.match(r"GET (\S+) HTTP/1.0\r\n", requests[1])
    check(m, "submission %r" % requests[1])
    url = urlparse(m.group(1))
    check(url.path == "/123/nothgwrite.php", "submission path %r" % url.path)
    query = parse_qs(url.query)
    check(decrypt(server_key, query["isoud"][0]) == "TESTER", "name sent %r" % query)
    score = decrypt(server_key, query["eakcs"][0])
    check(re.fullmatch(r"\d+", score), "score sent %r" % score)
    check(requests[2].startswith("GET /123/nothgread.php "), "no list fetch after the submission")
    g.wait_for(is_title, "title screen after the name entry", 15)
    with open(os.path.join(g.media, "mellowfin.ini"), "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")
    check(len(lines) == 31 and lines[-1] == "", "mellowfin.ini lines %r" % lines)
    check([decrypt(local_key, l) for l in lines[27:30]] == ["TESTER", score, "1"],
          "entry 9 %r" % [decrypt(local_key, l) for l in lines[27:30]])
    check(decrypt(local_key, lines[0]) == "OLD", "entry 0 %r" % decrypt(local_key, lines[0]))
    g.end_with_escape()


def case_name_entry_after_space():
    # SPACE pressed through the play and the explosion must not reach the name. The game
    # over opens null.mp3 to silence the music right before the name entry: the game is held
    # at that opening while SPACE is pressed three more times, so that those keys are still
    # in the window system, not yet taken in, as the name entry opens.
    local_key = compiled_default("kDefaultLocalKey")
    local = "".join("%s\r\n%s\r\n%s\r\n" % (encrypt(local_key, "OLD"), encrypt(local_key, "-1"),
                                             encrypt(local_key, "1")) for _ in range(10))
    cue = tempfile.mkdtemp(prefix="quarnelix-cue-")
    CLEANUP.append(Folder(cue))
    g = Game({"LD_PRELOAD": ARGS.hold_shim, "OPEN_HOLD_NAME": "null.mp3", "OPEN_HOLD_DIR": cue},
             local_file=local.encode())
    g.wait_for(is_title, "title screen", 40)
    hold("1")
    deadline = time.monotonic() + 120
    while not os.path.exists(os.path.join(cue, "held")):
        check(time.monotonic() < deadline, "the ship was not lost within 120 s")
        check(g.proc.poll() is None, "the game ended during play")
        run_tool("xdotool", "key", "space")
        time.sleep(0.2)
    for _ in range(3):
        run_tool("xdotool", "key", "space")
    open(os.path.join(cue, "go"), "w").close()
    g.wait_for(is_name_entry, "name entry", 20)
    run_tool("xdotool", "type", "--delay", "60", "TESTER")
    time.sleep(0.3)
    hold("Return")
    g.wait_for(is_title, "title screen after the name entry", 15)
    with open(os.path.join(g.media, "mellowfin.ini"), "rb") as f:
        lines = f.read().decode("latin-1").split("\r\n")
    check(len(lines) == 31, "mellowfin.ini lines %r" % lines)
    check(decrypt(local_key, lines[27]) == "TESTER", "the name entered is %r" % decrypt(local_key, lines[27]))
    g.end_with_escape()


class Folder:
    def __init__(self, path):
        self.path = path

    def close(self):
        shutil.rmtree(self.path, ignore_errors=True)


def case_archive_only():
    # The same start from the loose files and from the packed archive alone.
    def title_and_log(media_files):
        g = Game(media_files=media_files)
        title = g.wait_for(is_title, "title screen", 40)
        time.sleep(0.3)
        check(g.grab() == title, "the title screen changes")
        log = g.log().replace(g.tmp, "<folder>")
        g.end_with_escape()
        return title, log

    loose_title, loose_log = title_and_log(None)
    check(os.path.exists(os.path.join(ARGS.media, "mellowfin.sbx")), "no mellowfin.sbx in %s" % ARGS.media)
    packed_title, packed_log = title_and_log(["mellowfin.sbx"])
    check(packed_title == loose_title, "the title screen from the archive differs from the loose files'")
    check(packed_log == loose_log, "the log from the archive differs:\n%s\nfrom the loose files':\n%s"
          % (packed_log, loose_log))


def case_damaged_media():
    # Damaged files the player may have: each is named on standard error with its loader and
    # the reason, once, beside the engine log's line, and the game plays on without it.
    noise = bytes(((i * 37 + 11) ^ (i >> 2)) & 255 for i in range(5000))
    sounds = ["shoot.wav", "pickup.wav", "hit.wav", "explode.wav", "hurt.wav"]

    def damage(media):
        open(os.path.join(media, "font16.png"), "wb").close()
        for name in ["ship.png", "music.mp3"] + sounds:
            with open(os.path.join(media, name), "wb") as f:
                f.write(noise)

    def logged(g, line):
        deadline = time.monotonic() + 40
        while line not in g.log():
            check(time.monotonic() < deadline, "no %r in the log: %r" % (line, g.log()[-600:]))
            check(g.proc.poll() is None, "the game ended")
            time.sleep(0.2)

    def told_after_start(g, last, then=None):
        logged(g, last)
        if then:
            # Play begins with the music.
            hold("1")
            logged(g, then)
        time.sleep(0.5)
        g.end_with_escape()
        err = g.err.decode("latin-1")
        where = "(engine log: %s)" % os.path.join(g.tmp, "brindle-%d" % os.getuid(), "ErrorLog.txt")
        return [l for l in err.split("\n") if l], where

    g = Game(prepare=damage)
    lines, where = told_after_start(g, "sound: cannot load hurt.wav", "music: cannot load music.mp3")
    expected = ["font: cannot load font16.png: not a BMP or PNG picture that can be read (damaged, or too "
                "large); the built-in font is used",
                "sprite: cannot load ship.png: not a BMP, PNG or JPEG picture that can be read (damaged, or "
                "too large)"]
    expected += ["sound: cannot load %s: not a RIFF/WAVE file, or cut short" % n for n in sounds]
    expected += ["music: cannot load music.mp3: not a sound file that can be decoded"]
    for cause in expected:
        check(lines.count("brindle: %s %s" % (cause, where)) == 1, "%r not told once: %r" % (cause, lines))
        check(cause + "\n" in g.log(), "%r not in the log" % cause)

    # The archive alone, cut short: the archive is named, and each file it was to give.
    def cut(media):
        path = os.path.join(media, "mellowfin.sbx")
        with open(path, "rb") as f:
            data = f.read()
        with open(path, "wb") as f:
            f.write(data[:len(data) // 2])

    g = Game(media_files=["mellowfin.sbx"], prepare=cut)
    lines, where = told_after_start(g, "sound: cannot load hurt.wav")
    archive = ("brindle: media archive mellowfin.sbx is damaged (no directory at its end): its files cannot be "
               "used %s" % where)
    check(lines.count(archive) == 1, "the cut archive is not named once: %r" % lines)
    for cause in ["font: cannot load font16.png: missing or unreadable; the built-in font is used",
                  "sprite: cannot load ship.png: missing or unreadable",
                  "sound: cannot load hurt.wav: missing or unreadable"]:
        check(lines.count("brindle: %s %s" % (cause, where)) == 1, "%r not told once: %r" % (cause, lines))


def contacting(img):
    """ "CONTACTING HISCORE SERVER" at (120, 448) over the logo."""
    return white(img, 120, 448, 520, 464) > 100


def start_on_trickle():
    """A game whose list download trickles in for ever: it stays on the contacting screen."""
    server = TrickleServer()
    g = Game({"QUARNELIX_LIST_HOST": "127.0.0.1", "QUARNELIX_PORT": str(server.port),
              "QUARNELIX_SERVICE_DEADLINE_MS": "120000"})
    server.wait_for(1, 30)
    time.sleep(1.0)
    check(g.proc.poll() is None, "the game ended while the list came in")
    check(contacting(g.grab()), "the contacting screen is not shown while the list comes in")
    return g


def case_contacting_escape():
    g = start_on_trickle()
    run_tool("xdotool", "keydown", "Escape")
    try:
        g.ends_within(1.0, "ESC during the list download")
    finally:
        run_tool("xdotool", "keyup", "Escape")
    check(g.temporary_files() == [], "left behind: %r" % g.temporary_files())
    check(not os.path.exists(os.path.join(g.media, "global.ini")), "a global.ini from a download never finished")


def case_contacting_close_box():
    g = start_on_trickle()
    send_delete_window(g.window)
    g.ends_within(1.0, "the close box during the list download")
    check(g.temporary_files() == [], "left behind: %r" % g.temporary_files())


def case_killed_download():
    g = start_on_trickle()
    check(len(g.temporary_files()) == 1, "no temporary file while the list comes in: %r" % os.listdir(g.media))
    g.proc.kill()
    g.proc.wait()
    check(len(g.temporary_files()) == 1, "the killed download left %r" % g.temporary_files())
    body = list_body([("SERVED", "4500")], compiled_default("kDefaultServerKey"))
    server = ListServer(body)
    again = Game({"QUARNELIX_LIST_HOST": "127.0.0.1", "QUARNELIX_PORT": str(server.port)}, again=g)
    again.wait_for(is_title, "title screen", 40)
    check(again.temporary_files() == [], "the next download left %r" % again.temporary_files())
    with open(os.path.join(again.media, "global.ini"), "rb") as f:
        check(f.read().decode("latin-1") == body, "global.ini is not the served list")
    again.end_with_escape()


def case_shipped_scores():
    key = compiled_default("kDefaultLocalKey")
    with open(os.path.join(ARGS.media, "mellowfin.ini"), "rb") as f:
        shipped = f.read()
    lines = shipped.decode("latin-1").split("\r\n")
    check(len(lines) == 31 and lines[-1] == "", "not 30 CR LF lines")
    for i in range(10):
        name, score, sent = lines[3 * i:3 * i + 3]
        check(re.fullmatch(r"[0-9a-f]{32}", name) and re.fullmatch(r"[0-9a-f]{16}", score), "line forms")
        check([decrypt(key, name), decrypt(key, score), decrypt(key, sent)] == ["MELLOWFIN", str((i + 1) * 1000), "1"],
              "entry %d deciphers to %r" % (i, [decrypt(key, name), decrypt(key, score), decrypt(key, sent)]))
    tmp = tempfile.mkdtemp(prefix="quarnelix-scores-")
    try:
        out = os.path.join(tmp, "made.ini")
        env = {k: v for k, v in os.environ.items() if k != "QUARNELIX_LOCAL_KEY"}
        subprocess.run([ARGS.maker, out], check=True, timeout=20, env=env)
        with open(out, "rb") as f:
            check(f.read() == shipped, "the maker's file differs from the shipped one")
    finally:
        shutil.rmtree(tmp, ignore_errors=True)


CASES = {name[5:]: fn for name, fn in globals().items() if name.startswith("case_")}


def main():
    global ARGS
    ap = argparse.ArgumentParser()
    ap.add_argument("--binary")
    ap.add_argument("--media", required=True)
    ap.add_argument("--grab")
    ap.add_argument("--settings", required=True)
    ap.add_argument("--maker")
    ap.add_argument("--hold-shim")
    ap.add_argument("--case", required=True, choices=sorted(CASES))
    ARGS = ap.parse_args()
    try:
        CASES[ARGS.case]()
    except Failure as f:
        print("FAILED: %s" % f, flush=True)
        return 3
    except Exception as ex:  # a broken harness is a failure too, never xvfb-run's code
        print("FAILED with %s: %s" % (type(ex).__name__, ex), flush=True)
        return 3
    finally:
        for g in CLEANUP:
            g.close()
    print("passed: %s" % ARGS.case, flush=True)
    return 0


if __name__ == "__main__":
    sys.exit(main())
