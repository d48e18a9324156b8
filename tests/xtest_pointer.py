"""Pointer motion through XTest on a connection of the harness's own: xdotool's mousemove
warps the pointer, which makes no device motion, and a tool started for each move spaces
the moves by its own start-up."""
import ctypes


class PointerMotion:
    def __init__(self):
        self.x11 = ctypes.CDLL("libX11.so.6")
        self.xtst = ctypes.CDLL("libXtst.so.6")
        self.x11.XOpenDisplay.restype = ctypes.c_void_p
        self.x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x11.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                                   ctypes.c_ulong]
        self.dpy = self.x11.XOpenDisplay(None)
        if not self.dpy:
            raise RuntimeError("cannot open the display")

    def move(self, x, y):
        if self.xtst.XTestFakeMotionEvent(self.dpy, -1, x, y, 0) == 0:
            raise RuntimeError("XTestFakeMotionEvent failed")
        self.x11.XSync(self.dpy, 0)

    def close(self):
        self.x11.XCloseDisplay(self.dpy)
