#!/usr/bin/python3
"""Drives engine_scenario on the current X display from outside: focus, keys, the close
box and signals, and checks what the engine prints, logs and shows.

Exit codes: 0 passed, 3 failed (1 is left to xvfb-run's own start failure)."""
import argparse
import ctypes
import os
import queue
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import threading
import time

BINARY = None
ENGINES = []


class Failure(Exception):
    pass


def check(cond, what):
    if not cond:
        raise Failure(what)


def run_tool(*args, timeout=10):
    r = subprocess.run(list(args), capture_output=True, text=True, timeout=timeout)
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
        self.proc = subprocess.Popen([BINARY] + args, cwd=self.cwd, env=env,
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
        e.close()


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
