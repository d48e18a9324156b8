#!/usr/bin/python3
"""Drives engine_scenario on the current X display from outside: focus, keys, the close
box and signals, and checks what the engine prints, logs and shows.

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


def run_tool(*args, timeout=10):
    r = subprocess.run([str(a) for a in args], capture_output=True, text=True, timeout=timeout)
    return r.stdout


class Engine:
    def __init__(self, args, files=None, env_extra=None):
        self.tmp = tempfile.mkdtemp(prefix="brindle-window-")
        self.cwd = os.path.join(self.tmp, "cwd")
        os.mkdir(self.cwd)
        for name, data in (files or {}).items():
            with open(os.path.join(self.cwd, name), "wb") as f:
                f.write(data)
        env = dict(os.environ)
        env["TMPDIR"] = self.tmp
        env["BRINDLE_DEBUG_OUTPUT"] = os.path.join(self.tmp, "debug.txt")
        env["LIBGL_ALWAYS_SOFTWARE"] = "1"
        env["BRINDLE_NO_DIALOGS"] = "1"
        env.setdefault("SDL_AUDIODRIVER", "dummy")
        env.update(env_extra or {})
        self.started = time.monotonic()  # before the engine's clock can have started
        self.proc = subprocess.Popen([BINARY] + args, cwd=self.cwd, env=env, stdin=subprocess.PIPE,
                                     stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.lines = []  # (harness time, text)
        self.cursor = 0
        self.cond = threading.Condition()
        self.stderr = b""
        threading.Thread(target=self._read_out, daemon=True).start()
        self.err_thread = threading.Thread(target=self._read_err, daemon=True)
        self.err_thread.start()
        self.window = None
        self.tracer = None
        ENGINES.append(self)

    def _read_out(self):
        for raw in self.proc.stdout:
            with self.cond:
                self.lines.append((time.monotonic(), raw.decode("latin-1").rstrip("\n")))
                self.cond.notify_all()
        with self.cond:
            self.lines.append((time.monotonic(), None))  # end of output
            self.cond.notify_all()

    def _read_err(self):
        self.stderr = self.proc.stderr.read()

    def expect(self, pattern, timeout=20):
        """The next line (from the cursor on) that matches; fails after the time-out."""
        rx = re.compile(pattern)
        deadline = time.monotonic() + timeout
        with self.cond:
            while True:
                while self.cursor < len(self.lines):
                    t, text = self.lines[self.cursor]
                    self.cursor += 1
                    if text is None:
                        self.cursor -= 1
                        raise Failure("output ended before %r; got %r" % (pattern, self.texts()[-10:]))
                    m = rx.fullmatch(text)
                    if m:
                        return m, t
                left = deadline - time.monotonic()
                if left <= 0:
                    raise Failure("no line %r within %ss; last lines %r" % (pattern, timeout, self.texts()[-10:]))
                self.cond.wait(left)

    def texts(self):
        with self.cond:
            return [t for _, t in self.lines if t is not None]

    def frame_count(self):
        return sum(1 for t in self.texts() if t.startswith("frame "))

    def start(self):
        m, _ = self.expect(r"window (\d+)")
        self.window = int(m.group(1))
        check(self.window != 0, "no X window id")
        return self

    def wait_exit(self, timeout=20):
        if self.tracer is not None:
            self.tracer.join(timeout)
            if self.tracer.is_alive():
                self.proc.kill()
                raise Failure("the traced engine did not end within %ss" % timeout)
            rc = self.proc.returncode
        else:
          try:
            rc = self.proc.wait(timeout=timeout)
          except subprocess.TimeoutExpired:
            self.proc.kill()
            self.proc.wait()
            raise Failure("the engine did not end within %ss" % timeout)
        deadline = time.monotonic() + 5
        while time.monotonic() < deadline:
            with self.cond:
                if self.lines and self.lines[-1][1] is None:
                    break
            time.sleep(0.02)
        self.err_thread.join(5)
        return rc

    def expect_clean_exit(self, timeout=20):
        rc = self.wait_exit(timeout)
        exits = [t for t in self.texts() if t == "exit"]
        check(rc == 0, "exit code %r, expected 0; stderr %r" % (rc, self.stderr[-400:]))
        check(len(exits) == 1, "'exit' printed %d times" % len(exits))

    def say(self, text):
        """A line on the engine's standard input: the go-ahead of the scenarios that wait."""
        self.proc.stdin.write(text.encode() + b"\n")
        self.proc.stdin.flush()

    def log(self):
        path = os.path.join(self.tmp, "brindle-%d" % os.getuid(), "ErrorLog.txt")
        with open(path, "rb") as f:
            return f.read().decode("latin-1")

    def debug_text(self):
        path = os.path.join(self.tmp, "debug.txt")
        if not os.path.exists(path):
            return ""
        with open(path, "rb") as f:
            return f.read().decode("latin-1")

    def close(self):
        if self.tracer is None and self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        shutil.rmtree(self.tmp, ignore_errors=True)


def hold_keys(keys, seconds=0.15):
    # Keys are read from the state: held across a frame, never a bare press and release.
    run_tool("xdotool", "keydown", keys)
    time.sleep(seconds)
    run_tool("xdotool", "keyup", keys)


def root_window():
    m = re.search(r"Window id: (0x[0-9a-f]+)", run_tool("xwininfo", "-root"))
    check(m, "no root window id")
    return m.group(1)


def window_info(wid):
    return run_tool("xwininfo", "-id", str(wid))


def window_title(wid):
    out = run_tool("xprop", "-id", str(wid), "_NET_WM_NAME")
    m = re.search(r'= "(.*)"', out)
    return m.group(1) if m else None


def send_delete_window(wid):
    """A WM_DELETE_WINDOW client message, as a window manager sends for the close box."""
    x11 = ctypes.CDLL("libX11.so.6")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XInternAtom.restype = ctypes.c_ulong
    x11.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]

    class XClientMessageEvent(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong), ("send_event", ctypes.c_int),
                    ("display", ctypes.c_void_p), ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5)]

    class XEvent(ctypes.Union):
        _fields_ = [("xclient", XClientMessageEvent), ("pad", ctypes.c_long * 24)]

    x11.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int, ctypes.c_long, ctypes.POINTER(XEvent)]
    x11.XFlush.argtypes = [ctypes.c_void_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    dpy = x11.XOpenDisplay(None)
    check(dpy, "cannot open the display")
    ev = XEvent()
    ev.xclient.type = 33  # ClientMessage
    ev.xclient.window = wid
    ev.xclient.message_type = x11.XInternAtom(dpy, b"WM_PROTOCOLS", 0)
    ev.xclient.format = 32
    ev.xclient.data[0] = x11.XInternAtom(dpy, b"WM_DELETE_WINDOW", 0)
    ev.xclient.data[1] = 0
    check(x11.XSendEvent(dpy, wid, 0, 0, ctypes.byref(ev)) != 0, "XSendEvent failed")
    x11.XFlush(dpy)
    x11.XCloseDisplay(dpy)


def attach_as_debugger(engine):
    """Attaches as a debugger (TracerPid) without stopping the engine. The tracing thread
    passes every signal stop on and collects the exit status in place of Popen.wait."""
    libc = ctypes.CDLL(None, use_errno=True)
    libc.ptrace.argtypes = [ctypes.c_long, ctypes.c_long, ctypes.c_void_p, ctypes.c_void_p]
    libc.ptrace.restype = ctypes.c_long
    PTRACE_CONT, PTRACE_SEIZE = 7, 0x4206
    pid = engine.proc.pid
    attached = threading.Event()
    result = {}

    def tracer():
        result["seize"] = libc.ptrace(PTRACE_SEIZE, pid, None, None)
        attached.set()
        if result["seize"] != 0:
            return
        while True:
            _, status = os.waitpid(pid, 0)
            if os.WIFSTOPPED(status):
                sig = os.WSTOPSIG(status)
                libc.ptrace(PTRACE_CONT, pid, None, ctypes.c_void_p(sig if sig != signal.SIGTRAP else 0))
                continue
            engine.proc.returncode = os.waitstatus_to_exitcode(status)
            return

    t = threading.Thread(target=tracer, daemon=True)
    t.start()
    check(attached.wait(10) and result["seize"] == 0, "ptrace seize failed")
    engine.tracer = t


STARTUP_LOG = [
    r"Start new log\.\.\.", "timer", "vane", "vane init", "WIN32 init video",
    r"\*\*\* OpenGL Software Emulation - update driver!", "get accurate timer - 1st call",
    "flip - 1st call", "BGRA ext supported", r"Texture size limit: \d+", "init fbo", "2D VP",
    r"OGLV init \[OK\]", "Cptn", "Network", "Input", "Window mode", "Create DXin", "reptr", "getexe",
    "cd", r"exepath=curdir= .+", "Init Finalized",
]
SHUTDOWN_LOG = ["Shut down BDL", "bdl is shut down"]


def check_log(lines, expected, what):
    check(len(lines) == len(expected), "%s: %d lines, expected %d: %r" % (what, len(lines), len(expected), lines))
    for got, want in zip(lines, expected):
        check(re.fullmatch(want, got), "%s: line %r does not match %r (log %r)" % (what, got, want, lines))


def case_startup_log():
    e = Engine(["--frames", "-1"]).start()
    e.expect(r"gl samples 0 alpha 0 period 16\.666667")
    e.expect(r"frame 2 .*")
    info = window_info(e.window)
    check("Map State: IsViewable" in info, "window not mapped: " + info)
    check(re.search(r"Absolute upper-left X:\s+192\b", info) and re.search(r"Absolute upper-left Y:\s+144\b", info),
          "window not centred at 192,144: " + info)
    check(re.search(r"Width: 640\b", info) and re.search(r"Height: 480\b", info), "window not 640x480: " + info)
    check(window_title(e.window) == "K9TR42_Quarnelix", "title %r" % window_title(e.window))
    e.proc.send_signal(signal.SIGTERM)
    e.expect_clean_exit()
    lines = e.log().split("\n")
    check(lines[-1] == "", "log does not end with a line end")
    lines = lines[:-1]
    check_log(lines[:len(STARTUP_LOG)], STARTUP_LOG, "start-up log")
    check_log(lines[len(STARTUP_LOG):], SHUTDOWN_LOG, "shutdown log")
    check(lines[len(STARTUP_LOG) - 2] == "exepath=curdir= " + os.path.dirname(os.path.realpath(BINARY)),
          "exepath line %r" % lines[len(STARTUP_LOG) - 2])
    e.close()


def case_hidden_start():
    e = Engine(["--show", "0"]).start()
    e.expect(r"frame 5 .*")
    info = window_info(e.window)
    check("Map State: IsUnMapped" in info, "hidden start is mapped: " + info)
    # A window the program hid itself is not a deactivated one: frames go on.
    e.expect(r"frame 20 .*")
    check(not any("pause loop" in t for t in e.texts()), "hidden start paused")
    e.proc.send_signal(signal.SIGTERM)
    e.expect_clean_exit()
    e.close()


def case_escape():
    e = Engine([]).start()
    e.expect(r"frame 3 .*")
    hold_keys("Escape")
    e.expect_clean_exit()
    e.close()


def case_alt_f4():
    e = Engine(["--no-escape", "1"]).start()
    e.expect(r"frame 3 .*")
    hold_keys("Escape")
    before = e.frame_count()
    deadline = time.monotonic() + 10
    while e.frame_count() < before + 15 and time.monotonic() < deadline:
        time.sleep(0.05)
    check(e.proc.poll() is None, "ESC ended the program while escape handling was off")
    check(e.frame_count() >= before + 15, "frames stopped after ESC")
    hold_keys("alt+F4")
    e.expect_clean_exit()
    e.close()


def case_close_box():
    e = Engine([]).start()
    e.expect(r"frame 3 .*")
    send_delete_window(e.window)
    e.expect_clean_exit()
    check(e.log().endswith("bdl is shut down\n"), "no ordered shutdown after the close box")
    e.close()


def case_sigterm():
    for sig in (signal.SIGTERM, signal.SIGINT):
        e = Engine([]).start()
        e.expect(r"frame 3 .*")
        e.proc.send_signal(sig)
        e.expect_clean_exit()
        check(e.log().endswith("bdl is shut down\n"), "no ordered shutdown after signal %d" % sig)
        check(b"fatal" not in e.stderr, "a pumping program's signal ended it fatally: %r" % e.stderr[-300:])
        e.close()


def expect_fatal_ending(e, cause, since, within=5.0):
    """Exit code 1 within the time, one 'brindle: fatal:' line naming the cause on standard
    error and in the engine log, and 'exit' once."""
    rc = e.wait_exit(timeout=20)
    took = time.monotonic() - since
    err = e.stderr.decode("latin-1")
    fatal = [l for l in err.splitlines() if l.startswith("brindle: fatal:")]
    check(rc == 1, "exit code %r, expected 1; stderr %r" % (rc, err[-400:]))
    check(took < within, "the ending took %.1f s" % took)
    check(len(fatal) == 1 and re.search(cause, fatal[0]), "fatal lines %r, expected one naming %r" % (fatal, cause))
    check("fatal" not in err.replace(fatal[0], ""), "more about the ending on standard error: %r" % err[-400:])
    logged = [l for l in e.log().splitlines() if l.startswith("fatal: ")]
    check(len(logged) == 1 and re.search(cause, logged[0]), "log's fatal lines %r" % logged)
    check(e.texts().count("exit") <= 1, "'exit' printed %d times" % e.texts().count("exit"))
    return took


def case_fatal_exception():
    for kind, cause in (("runtime_error", r"an exception nobody caught: std::runtime_error \(the scenario gave up\)"),
                        ("bad_alloc", r"an exception nobody caught: std::bad_alloc;"),
                        ("allocation", r"an exception nobody caught: std::bad_alloc;"),
                        ("int", r"an exception nobody caught: int;")):
        e = Engine(["--mode", "throw", "--text", kind]).start()
        _, at = e.expect(r"throwing .*")
        expect_fatal_ending(e, cause, at)
        check(e.texts()[-1] == "exit", "no 'exit' after the ending: %r" % e.texts()[-3:])
        check(e.log().endswith("bdl is shut down\n"), "no shutdown after the exception: %r" % e.log()[-200:])
        e.close()


def case_fatal_signal():
    # A program busy in its own loop, and one hung where no signal moves it, never take the
    # quit: the signal ends them after its grace, from beside the main thread.
    for mode, word, sig in (("busy", "busy", signal.SIGTERM), ("hang", "hung", signal.SIGINT)):
        e = Engine(["--mode", mode]).start()
        e.expect(word)
        sent = time.monotonic()
        e.proc.send_signal(sig)
        name = "SIGTERM" if sig == signal.SIGTERM else "SIGINT"
        took = expect_fatal_ending(e, name + r" was not taken within 3 s", sent)
        check(took > 2.5, "the grace was not given: %.1f s" % took)
        check(e.texts()[-1] == "exit", "no 'exit' after the ending: %r" % e.texts()[-3:])
        e.close()
    # A second signal does not wait for the grace.
    e = Engine(["--mode", "busy"]).start()
    e.expect("busy")
    sent = time.monotonic()
    e.proc.send_signal(signal.SIGINT)
    time.sleep(0.2)
    e.proc.send_signal(signal.SIGTERM)
    took = expect_fatal_ending(e, r"a second signal \(SIGTERM\) came before the first \(SIGINT\)", sent)
    check(took < 2, "the second signal waited: %.1f s" % took)
    e.close()


def case_display_lost():
    # A display of its own, killed under the running program.
    ready_r, ready_w = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(ready_w), "-screen", "0", "800x600x24", "-nolisten", "tcp",
                               "-noreset"], pass_fds=(ready_w,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(ready_w)
    try:
        number = b""
        deadline = time.monotonic() + 20
        while not number.endswith(b"\n") and time.monotonic() < deadline:
            part = os.read(ready_r, 16)
            if not part:
                break
            number += part
        check(number.strip().isdigit(), "the X server of the case did not come up")
        e = Engine([], env_extra={"DISPLAY": ":" + number.strip().decode()}).start()
        e.expect(r"frame 10 .*")
        killed = time.monotonic()
        server.kill()
        server.wait()
        expect_fatal_ending(e, r"the display was lost: the connection to the X server :\d+ broke", killed)
        check(e.texts()[-1] == "exit", "no 'exit' after the ending: %r" % e.texts()[-3:])
        check(e.log().endswith("bdl is shut down\n"), "no shutdown after the display went: %r" % e.log()[-200:])
        check(b"X connection" not in e.stderr and b"XIO" not in e.stderr, "Xlib's own line: %r" % e.stderr[-300:])
        e.close()
    finally:
        os.close(ready_r)
        if server.poll() is None:
            server.kill()
            server.wait()


def case_pause_resume():
    e = Engine([]).start()
    e.expect(r"frame 3 .*")
    root = root_window()
    run_tool("xdotool", "windowfocus", root)
    e.expect(r"BDL_ON_PAUSE 1")
    e.expect(r"pause loop in showscreen/hibernate")
    check(window_title(e.window) == "K9TR42_Quarnelix <pause>", "paused title %r" % window_title(e.window))
    paused_frames = e.frame_count()
    time.sleep(1.0)
    check(e.frame_count() == paused_frames, "frames drawn while paused")
    check(e.texts().count("BDL_ON_PAUSE 1") == 1 and "BDL_ON_PAUSE 2" not in e.texts(), "pause callback repeated")
    run_tool("xdotool", "windowfocus", "--sync", str(e.window))
    e.expect(r"BDL_ON_RESUME 1")
    e.expect(r"pause loop ended")
    e.expect(r"frame %d .*" % (paused_frames + 3))
    check(window_title(e.window) == "K9TR42_Quarnelix", "resumed title %r" % window_title(e.window))
    check("BDL_ON_RESUME 2" not in e.texts() and "BDL_ON_PAUSE 2" not in e.texts(), "callbacks repeated")
    e.proc.send_signal(signal.SIGTERM)
    e.expect_clean_exit()
    e.close()
    # Debug mode: deactivation changes neither the title nor the pause state.
    e = Engine(["--debug-mode", "1"]).start()
    e.expect(r"frame 3 .*")
    run_tool("xdotool", "windowfocus", root)
    time.sleep(0.5)
    n = e.frame_count()
    e.expect(r"frame %d .*" % (n + 10))
    check(not any(t.startswith("BDL_ON_PAUSE") or "pause loop" in t for t in e.texts()), "debug mode paused")
    check(window_title(e.window) == "K9TR42_Quarnelix", "debug-mode title %r" % window_title(e.window))
    e.proc.send_signal(signal.SIGTERM)
    e.expect_clean_exit()
    e.close()


def case_typed_queue():
    e = Engine(["--mode", "typed"]).start()
    e.expect(r"typing-window")
    # Alt+z gives text from the window system, but Alt combinations are no characters.
    run_tool("xdotool", "keydown", "alt")
    run_tool("xdotool", "type", "--delay", "0", "z")
    run_tool("xdotool", "keyup", "alt")
    letters = "cdefghijklmnopqrstuv"  # 20 more after "ab" and Return
    # Return as the key itself: typing "\n" would send a Linefeed keysym.
    run_tool("xdotool", "type", "--delay", "0", "ab")
    run_tool("xdotool", "key", "Return")
    run_tool("xdotool", "type", "--delay", "0", letters)
    m, _ = e.expect(r"typed ([0-9a-f]*)", timeout=20)
    want = ("ab\n" + letters[:13]).encode("latin-1").hex()
    check(m.group(1) == want, "queue %r, expected %r" % (m.group(1), want))
    e.expect_clean_exit()
    e.close()


def case_typed_cp1252():
    # Engine texts are Windows-1252: every character that code page has reaches the queue
    # as its byte, the euro sign, quotes and dashes of 0x80..0x9F among them; others do not.
    e = Engine(["--mode", "typed-live"]).start()
    e.expect(r"typing-window")
    text = "\u20ac\u201c\u201d\u2014\u2013\u2122\u0160\u00fc\u0101\u00ff"
    # xdotool gives each character a spare key for a moment: the engine reads it meanwhile.
    run_tool("xdotool", "type", "--delay", "150", text)
    m, _ = e.expect(r"typed ([0-9a-f]*)", timeout=20)
    want = text.encode("cp1252", errors="ignore").hex()  # a with macron has no byte there
    check(len(want) == 18 and m.group(1) == want, "queue %r, expected %r" % (m.group(1), want))
    e.expect_clean_exit()
    e.close()


def case_wait_key():
    e = Engine(["--mode", "key"]).start()
    e.expect(r"waiting-key")
    time.sleep(0.3)
    check(e.proc.poll() is None and "key-done" not in e.texts(), "WaitForKey returned without a key")
    run_tool("xdotool", "type", "--delay", "0", "q")
    e.expect(r"key-done", timeout=10)
    e.expect_clean_exit()
    e.close()


def case_call_by_name():
    e = Engine(["--mode", "callbyname"])
    attach_as_debugger(e)
    e.start()
    e.expect(r"traced 1")
    results = {}
    for _ in range(6):
        m, _ = e.expect(r"callbyname (\S+) (\S+)")
        results[m.group(1)] = m.group(2)
    check(results == {"Alpha": "1", "alpha": "0", "Beta": "1", "BETA": "0", "BDL_WIN32_MSG": "0", "Missing": "0"},
          "results %r" % results)
    e.expect(r"lookup Beta 1")
    e.expect_clean_exit()
    texts = e.texts()
    check(texts.count("Alpha ran 1") == 1 and "Alpha ran 2" not in texts, "Alpha not run exactly once")
    check(texts.count("Beta ran 1") == 1 and "Beta ran 2" not in texts, "Beta not run exactly once")
    # Only the missing names are reported; the engine's own BDL_ON_QUIT and BDL_WIN32_MSG never.
    want = ''.join('TXCALLBYNAME "%s" *** failed ***\n' % n for n in ("alpha", "BETA", "Missing"))
    check(e.debug_text() == want, "debugger text %r" % e.debug_text())
    e.close()


def advance_due(due, period, now):
    """The engine's rule for the next due time, in the same double arithmetic."""
    if not period > 0:
        return due
    due += period
    if now > due:
        due += period
        if now > due:
            due = now + period
    return due


def case_pacing_30():
    # The rule is checked on the engine's own due times and release readings, so that a
    # loaded machine (frames late, the rhythm reset) cannot fail it.
    e = Engine(["--rate", "30", "--frames", "62"]).start()
    e.expect(r"gl samples 0 alpha 0 period 33\.333333")
    frames, seen = [], []
    number = r"(-?[0-9.e+-]+)"
    for i in range(62):
        m, t = e.expect(r"frame %d %s due %s released %s next %s period %s" % ((i,) + (number,) * 5))
        frames.append([float(g) for g in m.groups()])
        seen.append(t)
    e.expect_clean_exit()
    for i, (stamp, due, released, nxt, period) in enumerate(frames):
        check(period == 1000.0 / 30, "frame %d: period %r" % (i, period))
        check(due - released <= 1.0, "frame %d released %.3f ms before its due time" % (i, due - released))
        check(nxt == advance_due(due, period, released),
              "frame %d: next due %r, the rule gives %r" % (i, nxt, advance_due(due, period, released)))
        if i > 0:
            check(due == frames[i - 1][3], "frame %d: due %r, the last flip set %r" % (i, due, frames[i - 1][3]))
            check(stamp >= frames[i - 1][0] and released >= frames[i - 1][2], "frame %d: the clock ran back" % i)
    # By the rule each due time is at least a period after the last, so the engine's clock
    # shows sixty periods or more up to frame 61. That clock runs no faster than real time:
    # it started after the launch, and frame 61's line was read after its release. Load only
    # widens this.
    harness_ms = (seen[61] - e.started) * 1000.0
    check(frames[61][2] <= harness_ms,
          "frame 61 released at %.1f ms of the engine's clock, %.1f ms after the launch" % (frames[61][2], harness_ms))
    e.close()


def case_multisample():
    e = Engine(["--samples", "8", "--frames", "2"]).start()
    m, _ = e.expect(r"gl samples (\d+) alpha (\d+) period .*")
    # 16 and 8 samples find no visual on this screen; halving lands on 4.
    check(m.group(1) == "4", "GL_SAMPLES %s, expected 4" % m.group(1))
    check(m.group(2) == "8", "alpha bits %s with multisampling" % m.group(2))
    e.expect_clean_exit()
    e.close()


def case_fullscreen_refused():
    e = Engine(["--fullscreen", "1"]).start()
    e.expect(r"frame 2 .*")
    info = window_info(e.window)
    check("Map State: IsViewable" in info and re.search(r"Absolute upper-left X:\s+192\b", info),
          "not windowed after a refused fullscreen: " + info)
    e.proc.send_signal(signal.SIGTERM)
    e.expect_clean_exit()
    lines = e.log().split("\n")
    i = lines.index("Window mode")
    check(lines[i + 1] == "No Fullscreen Mode available" and lines[i + 2] == "Create DXin",
          "fullscreen line missing: %r" % lines)
    e.close()


def case_fullscreen_exact():
    e = Engine(["--fullscreen", "1"]).start()
    e.expect(r"frame 2 .*")
    info = window_info(e.window)
    check(re.search(r"Width: 640\b", info) and re.search(r"Absolute upper-left X:\s+0\b", info)
          and "Map State: IsViewable" in info, "not fullscreen: " + info)
    e.proc.send_signal(signal.SIGTERM)
    e.expect_clean_exit()
    check("No Fullscreen Mode available" not in e.log(), "exact mode refused")
    e.close()


def geometry(wid):
    """Position and size of the window's client area as the X server has them."""
    info = window_info(wid)
    values = [re.search(pattern + r"\s+(-?\d+)", info) for pattern in
              (r"Absolute upper-left X:", r"Absolute upper-left Y:", r"Width:", r"Height:")]
    check(all(values) and "Map State: IsViewable" in info, "window not shown: " + info)
    return tuple(int(v.group(1)) for v in values)


class WindowManager:
    """openbox on the test's own display, for as long as the case runs."""

    def __init__(self):
        self.proc = subprocess.Popen(["openbox", "--sm-disable"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        deadline = time.monotonic() + 20
        while "window id" not in run_tool("xprop", "-root", "_NET_SUPPORTING_WM_CHECK"):
            check(self.proc.poll() is None, "openbox did not start")
            check(time.monotonic() < deadline, "openbox did not take the display within 20 s")
            time.sleep(0.1)

    def close(self):
        if self.proc.poll() is None:
            self.proc.terminate()
            try:
                self.proc.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.proc.kill()
                self.proc.wait()


def run_modes(steps, each):
    """engine_scenario through SetScreenMode steps; each(step, fullscreen, w, h, engine) checks
    the window after a step, before the next is taken."""
    e = Engine(["--mode", "modes", "--modes", ",".join("%dx%dx%d" % s for s in steps)]).start()
    for step in steps:
        m, _ = e.expect(r"mode %d %d %d -> (\d) (\d+)x(\d+)" % step)
        each(step, int(m.group(1)), int(m.group(2)), int(m.group(3)), e)
        e.say("go")
    e.expect(r"modes-done")
    e.expect_clean_exit()
    return e


def case_screen_modes():
    # Sizes the screen cannot take are refused with one log line each and change nothing;
    # none ends the program.
    refused = [(-5, 480, 0), (0, 0, 0), (640, -480, 1), (32767, 32767, 0), (40000, 40000, 1), (1025, 768, 0)]

    def each(step, full, w, h, e):
        if step in refused:
            check((full, w, h) == (0, 640, 480), "refused %r changed the mode: %r" % (step, (full, w, h)))
            check(geometry(e.window) == (192, 144, 640, 480), "refused %r moved the window: %r"
                  % (step, geometry(e.window)))
        else:
            check((full, w, h) == (0, 800, 600), "800x600 windowed reports %r" % ((full, w, h),))
            check(geometry(e.window) == (112, 84, 800, 600), "800x600 windowed is %r" % (geometry(e.window),))

    e = run_modes(refused + [(800, 600, 0)], each)
    lines = e.log().split("\n")
    got = [l for l in lines if l.startswith("Screen mode")]
    check(got == ["Screen mode %dx%d refused" % (w, h) for w, h, _ in refused], "refusal lines %r" % got)
    check("No Fullscreen Mode available" not in lines, "a refused size reached the fullscreen switch")
    e.close()


def case_fullscreen_no_wm():
    # Without a window manager nothing makes the window fullscreen: the switch is refused
    # and the engine's idea of the window is the window itself.
    def each(step, full, w, h, e):
        check(full == 0, "fullscreen reported without a window manager")
        x, y, gw, gh = geometry(e.window)
        check((gw, gh) == (w, h), "the engine says %dx%d, the window is %dx%d" % (w, h, gw, gh))

    e = run_modes([(1024, 768, 1)], each)
    check(e.log().split("\n").count("No Fullscreen Mode available") == 1, "no refusal line")
    e.close()


def case_fullscreen_wm():
    # Under a window manager: windowed, fullscreen, windowed again, each as the X server
    # shows the window.
    wm = WindowManager()
    try:
        def each(step, full, w, h, e):
            x, y, gw, gh = geometry(e.window)
            if step[2]:
                check(full == 1 and (x, y, gw, gh) == (0, 0, 1024, 768),
                      "fullscreen: engine %r, window %r" % ((full, w, h), (x, y, gw, gh)))
            else:
                check(full == 0 and (w, h) == step[:2] and (gw, gh) == step[:2] and (x, y) != (0, 0),
                      "windowed %r: engine %r, window %r" % (step, (full, w, h), (x, y, gw, gh)))

        e = run_modes([(1024, 768, 1), (640, 480, 0), (1024, 768, 1), (800, 600, 0)], each)
        check("No Fullscreen Mode available" not in e.log(), "fullscreen refused under a window manager")
        e.close()
    finally:
        wm.close()


def idle_steps(e, count, since=0.0):
    """The lengths of the next idle steps reported after the harness time since."""
    out = []
    while len(out) < count:
        m, t = e.expect(r"idle \d+ (\S+)")
        if t >= since:
            out.append(float(m.group(1)))
    return out


def case_idle_wait():
    # With nothing going on a step takes its 15 rounds of 5 ms; a key held or the pointer
    # moved ends it in the round that sees it. A pad at rest, triggers released, is nothing
    # going on either.
    for pad in ("0", "1"):
        e = Engine(["--mode", "idle", "--gamepad", pad]).start()
        quiet = idle_steps(e, 8)[2:]
        check(all(74.0 <= q < 1000.0 for q in quiet), "quiet steps with pad %s took %r ms" % (pad, quiet))
        if pad == "0":
            run_tool("xdotool", "keydown", "a")
            try:
                # From the first step begun after the key went down.
                held = idle_steps(e, 5, time.monotonic() + 0.3)
            finally:
                run_tool("xdotool", "keyup", "a")
            check(all(q < 40.0 for q in held), "steps with a key held took %r ms" % held)
            released = idle_steps(e, 3, time.monotonic() + 0.3)
            check(all(q >= 74.0 for q in released), "steps after the release took %r ms" % released)
            # A move between two steps is the next step's start; moves every 20 ms, sent
            # from here (a tool started for each would space them by its start-up), end
            # steps well before their 15 rounds.
            ox, oy = geometry(e.window)[:2]
            pointer = PointerMotion()
            since = time.monotonic()
            try:
                for i in range(20):
                    pointer.move(ox + 10 + 10 * i, oy + 10)
                    time.sleep(0.02)
            finally:
                pointer.close()
            moved = idle_steps(e, 6, since)
            check(min(moved) < 0.6 * min(quiet), "no step ended early as the pointer moved: %r ms, quiet %r ms"
                  % (moved, quiet))
        e.say("stop")
        e.expect_clean_exit()
        e.close()


def case_wait_mouse():
    # A button held as the wait begins is let go first; then a new press and its release.
    e = Engine(["--mode", "wait-mouse"]).start()
    ox, oy = geometry(e.window)[:2]
    run_tool("xdotool", "mousemove", ox + 50, oy + 50)
    run_tool("xdotool", "mousedown", "1")
    time.sleep(0.2)
    e.say("go")
    e.expect(r"waiting-mouse")
    for action in ("mouseup", "mousedown"):
        time.sleep(0.5)
        check("mouse-done" not in e.texts(), "WaitForMouse returned before the %s" % action)
        run_tool("xdotool", action, "1")
    time.sleep(0.5)
    check("mouse-done" not in e.texts(), "WaitForMouse returned while the new press is held")
    run_tool("xdotool", "mouseup", "1")
    e.expect(r"mouse-done", timeout=10)
    e.expect_clean_exit()
    e.close()


def case_read_line():
    # Line input on the screen: Backspace edits the given text, a tab is kept, Return ends.
    e = Engine(["--mode", "readline"]).start()
    e.expect(r"frame.*|gl samples.*")
    time.sleep(0.5)
    for keys in (["BackSpace", "BackSpace"], ["x"], ["Tab"], ["Return"]):
        run_tool("xdotool", "key", "--delay", "80", *keys)
    m, _ = e.expect(r"line ([0-9a-f]*)")
    check(m.group(1) == "617809", "line %r, expected 'a', 'x', tab" % m.group(1))
    run_tool("xdotool", "type", "--delay", "80", "12abc")
    run_tool("xdotool", "key", "Return")
    m, _ = e.expect(r"int (-?\d+)")
    check(m.group(1) == "12", "int %r" % m.group(1))
    run_tool("xdotool", "type", "--delay", "80", "2.5e1")
    run_tool("xdotool", "key", "Return")
    m, _ = e.expect(r"number (\S+)")
    check(m.group(1) == "25", "number %r" % m.group(1))
    e.expect_clean_exit()
    e.close()


def case_breakpoint():
    # Without a debugger DebugBreakpoint does nothing at all; under one it sends "BP" and
    # the value in hexadecimal, ends the pause and brings the hidden window to the front.
    e = Engine(["--mode", "breakpoint", "--show", "0", "--frames", "20"]).start()
    e.expect(r"untraced-done")
    check("activate" not in e.texts(), "activated without a debugger")
    check("Map State: IsUnMapped" in window_info(e.window), "the hidden window was shown")
    attach_as_debugger(e)
    e.expect(r"traced 1")
    e.expect(r"paused 0")
    e.expect(r"activate")
    e.expect(r"ok")
    e.expect(r"frame 19 .*")
    e.expect_clean_exit()
    check(e.debug_text() == "BPffffffff", "debugger text %r" % e.debug_text())
    e.close()


def case_message_routine():
    # BDL_WIN32_MSG runs before each message of the window, the message still waiting.
    e = Engine(["--mode", "messages"]).start()
    e.expect(r"messages-ready")
    m, _ = e.expect(r"seen (\d+)")
    time.sleep(1.0)
    idle = [int(t.split()[1]) for t in e.texts() if t.startswith("seen ")]
    check(idle[-1] - idle[0] <= 2, "the routine ran without messages: %r" % idle)
    run_tool("xdotool", "type", "--delay", "50", "qrs")
    # Keys pumped in one frame run the routine for each before their characters are read:
    # the routine's lines and the characters each come in order, each character after its
    # own routine line.
    order = []
    while len([o for o in order if o.startswith("char")]) < 3:
        m, _ = e.expect(r"(before text \S+|char [0-9a-f]+)")
        order.append(m.group(1))
    before = [o for o in order if o.startswith("before")]
    check(before == ["before text q", "before text r", "before text s"], "routine lines %r" % order)
    for c in "qrs":
        check(order.index("before text " + c) < order.index("char %02x" % ord(c)), "order %r" % order)
    # Three messages a key; the last release may come after the next count.
    deadline = time.monotonic() + 10
    while True:
        m, _ = e.expect(r"seen (\d+)")
        if int(m.group(1)) >= idle[-1] + 9:
            break
        check(time.monotonic() < deadline, "fewer runs than messages: %s after %d" % (m.group(1), idle[-1]))
    e.say("stop")
    e.expect_clean_exit()
    e.close()


def fake_program(folder, name, body):
    """A shell script of that name in folder, which the engine finds on PATH first."""
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write("#!/bin/sh\n" + body)
    os.chmod(path, 0o755)


def case_file_dialog():
    # The window is out of the way while the dialog runs and comes back as it was; the
    # filter reaches the dialog as its pairs; a cancelled dialog gives NO_FILE.
    bin_dir = tempfile.mkdtemp(prefix="brindle-bin-")
    try:
        fake_program(bin_dir, "zenity",
                     'printf "%%s\\n" "$@" > %s/args.$$\n'
                     'sleep 1\n'
                     'case " $* " in *" --save "*) exit 1;; esac\n'
                     "printf '%%s\\n' '/data/a\\b.png'\n" % bin_dir)
        e = Engine(["--mode", "dialog"], env_extra={"PATH": bin_dir + ":" + os.environ["PATH"]}).start()
        for want in ("/data/a/b.png", "NO_FILE"):
            deadline = time.monotonic() + 10
            while not any(n.startswith("args.") for n in os.listdir(bin_dir)) and time.monotonic() < deadline:
                time.sleep(0.05)
            time.sleep(0.3)
            check("Map State: IsUnMapped" in window_info(e.window), "the window stays up during the dialog")
            m, _ = e.expect(r"dialog (.*)")
            check(m.group(1) == want, "dialog gave %r, expected %r" % (m.group(1), want))
            e.expect(r"dialog-shown")
            check(geometry(e.window) == (192, 144, 640, 480), "after the dialog the window is %r" % (geometry(e.window),))
            runs = sorted(n for n in os.listdir(bin_dir) if n.startswith("args."))
            with open(os.path.join(bin_dir, runs[0])) as f:
                args = f.read().split("\n")[:-1]
            os.remove(os.path.join(bin_dir, runs[0]))
            if want == "NO_FILE":
                check(args == ["--file-selection", "--save"], "save dialog arguments %r" % args)
            else:
                check(args == ["--file-selection", "--file-filter=Images | *.png *.bmp", "--file-filter=All | *.*"],
                      "open dialog arguments %r" % args)
            e.say("go")
        e.expect_clean_exit()
        e.close()
    finally:
        shutil.rmtree(bin_dir, ignore_errors=True)


def wait_for_file(path, timeout=10):
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        check(time.monotonic() < deadline, "%s never came" % path)
        time.sleep(0.05)
    time.sleep(0.1)
    with open(path) as f:
        return f.read()


def case_open_document():
    # With ESC on, the engine shuts down around the opener and the program ends; with it off
    # the document opens beside the running program.
    bin_dir = tempfile.mkdtemp(prefix="brindle-bin-")
    try:
        fake_program(bin_dir, "xdg-open", 'printf "%%s\\n" "$@" > %s/opened.tmp; mv %s/opened.tmp %s/opened\n'
                     % (bin_dir, bin_dir, bin_dir))
        env = {"PATH": bin_dir + ":" + os.environ["PATH"]}
        e = Engine(["--mode", "open-document", "--text", "-notes.txt"], env_extra=env).start()
        e.expect_clean_exit()
        check("opened" not in e.texts(), "the program went on after OpenDocument with ESC on")
        check(e.log().endswith("Shut down BDL\nbdl is shut down\n"), "no ordered shutdown: %r" % e.log()[-80:])
        check(wait_for_file(os.path.join(bin_dir, "opened")) == "./-notes.txt\n", "the opener was not given the document")
        e.close()
        os.remove(os.path.join(bin_dir, "opened"))
        e = Engine(["--mode", "open-document", "--text", "http://example.invalid/a b", "--no-escape", "1"],
                   env_extra=env).start()
        e.expect(r"opened")
        e.expect_clean_exit()
        check(wait_for_file(os.path.join(bin_dir, "opened")) == "http://example.invalid/a b\n",
              "the opener was not given the address")
        e.close()
    finally:
        shutil.rmtree(bin_dir, ignore_errors=True)


def case_run_and_exit():
    # The engine shuts down, starts the program without waiting for it and ends at once with
    # code 0: no "exit" line, unlike END.
    bin_dir = tempfile.mkdtemp(prefix="brindle-bin-")
    try:
        fake_program(bin_dir, "follow-up", 'sleep 0.5; printf "%%s\\n" "$@" > %s/ran.tmp; mv %s/ran.tmp %s/ran\n'
                     % (bin_dir, bin_dir, bin_dir))
        e = Engine(["--mode", "run-and-exit", "--text", 'follow-up one "two words"'],
                   env_extra={"PATH": bin_dir + ":" + os.environ["PATH"]}).start()
        rc = e.proc.wait(timeout=20)
        check(not os.path.exists(os.path.join(bin_dir, "ran")), "the engine waited for the program")
        check(rc == 0, "exit code %r" % rc)
        check(wait_for_file(os.path.join(bin_dir, "ran")) == "one\ntwo words\n", "the program's arguments")
        e.wait_exit()  # the program kept the output open: its end is the end of the output
        check("exit" not in e.texts(), "RunProgramAndExit printed 'exit': %r" % e.texts()[-3:])
        check(e.log().endswith("Shut down BDL\nbdl is shut down\n"), "no ordered shutdown: %r" % e.log()[-80:])
        e.close()
    finally:
        shutil.rmtree(bin_dir, ignore_errors=True)


def case_driver_text():
    caption = b"No OpenGL Hardware Drivers: "
    builtin = ("Please update your GFX adapter's driver\nso it can render OpenGL by HARDWARE\n\n\n"
               "Bitte aktualisieren Sie Ihren\nGrafkkartentreiber, damit er OpenGL\nper HARDWARE "
               "unterst\u00fctzt!").encode("utf-8")
    big = bytes((ord("a") + i % 26) for i in range(3000))
    for files, want in (({"opengldriver.txt": b""}, caption + builtin + b"\n"),
                        ({"opengldriver.txt": big}, caption + big[:2047] + b"\n"),
                        ({}, None)):
        e = Engine(["--frames", "1"], files=files).start()
        e.expect_clean_exit()
        if want is None:
            check(caption not in e.stderr, "a box without opengldriver.txt: %r" % e.stderr[-300:])
        else:
            check(e.stderr.count(caption) == 1 and want in e.stderr, "box text %r" % e.stderr[-300:])
        e.close()


def case_no_window():
    # A window that cannot be made ends the program through the fatal path.
    e = Engine(["--frames", "1"], env_extra={"SDL_VIDEODRIVER": "none"})
    rc = e.wait_exit()
    check(rc == 1, "exit code %r without a window, expected 1" % rc)
    check(e.texts() == ["exit"], "output %r" % e.texts())
    lines = e.log().split("\n")
    check(lines[:6] == ["Start new log...", "timer", "vane", "vane init", "WIN32 init video",
                        "OGLV init [FAILED] - no window"], "log %r" % lines)
    check("Cptn" not in lines and lines[-2] == "bdl is shut down", "log %r" % lines)
    e.close()


def case_pump_filter():
    e = Engine(["--mode", "pump-filter"]).start()
    e.expect(r"other window closed, still running")
    e.expect(r"without a screen 1 waiting")
    e.expect_clean_exit()
    check("own window close not handled" not in e.texts(), "the close box did not end the program: %r" % e.texts())
    e.close()


def case_init_only():
    # The entry that only starts the engine: the program's settings, the whole start-up, no
    # main program; it says whether a window was made.
    e = Engine(["--init-only", "1"])
    m, _ = e.expect(r"init-only (\d) window (\d+) error (\d+)")
    check(m.group(1) == "1" and m.group(2) != "0" and m.group(3) == "0", "init-only line %r" % m.group(0))
    e.expect_clean_exit()
    check(not any(re.fullmatch(r"window \d+", t) for t in e.texts()), "the main program ran: %r" % e.texts())
    lines = e.log().split("\n")[:-1]
    check_log(lines[:len(STARTUP_LOG)], STARTUP_LOG, "start-up log")
    check_log(lines[len(STARTUP_LOG):], SHUTDOWN_LOG, "shutdown log")
    e.close()
    # Without a window it reports so, and the program still ends through END.
    e = Engine(["--init-only", "1"], env_extra={"SDL_VIDEODRIVER": "none"})
    e.expect(r"init-only 0 window 0 error 0")
    e.expect_clean_exit()
    e.close()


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
