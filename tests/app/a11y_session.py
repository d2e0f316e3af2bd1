"""What the accessibility tests share: their rows' verdicts, waiting on an
event rather than a clock, real keys through the X server, and the program
as the accessibility bus lists it."""

import ctypes
import subprocess
import time

import pyatspi
from gi.repository import GLib

failures = []


def check(ok, what):
    print(("ok   " if ok else "FAIL ") + what, flush=True)
    if not ok:
        failures.append(what)
    return ok


def wait_for(condition, seconds=20.0):
    end = time.monotonic() + seconds
    while time.monotonic() < end:
        try:
            value = condition()
            if value:
                return value
        except GLib.Error:
            pass  # an object that went while it was read
        time.sleep(0.05)
    return None


# Real keys, through the X server, as a keyboard gives them.
_x11 = ctypes.CDLL("libX11.so.6")
_xtst = ctypes.CDLL("libXtst.so.6")
_x11.XOpenDisplay.restype = ctypes.c_void_p
_x11.XKeysymToKeycode.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
_x11.XStringToKeysym.restype = ctypes.c_ulong
_x11.XStringToKeysym.argtypes = [ctypes.c_char_p]
_x11.XFlush.argtypes = [ctypes.c_void_p]
_xtst.XTestFakeKeyEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
_display = _x11.XOpenDisplay(None)


def key(name, *modifiers):
    """Presses and lets go of a key (X keysym names), modifiers held."""
    codes = [_x11.XKeysymToKeycode(_display, _x11.XStringToKeysym(k.encode()))
             for k in (*modifiers, name)]
    for code in codes:
        _xtst.XTestFakeKeyEvent(_display, code, 1, 0)
    for code in reversed(codes):
        _xtst.XTestFakeKeyEvent(_display, code, 0, 0)
    _x11.XFlush(_display)


def program():
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == "RivanoTV":
            return app
    return None


def walk(node):
    yield node
    for i in range(node.childCount):
        child = node.getChildAtIndex(i)
        if child is not None:
            yield from walk(child)


def ctrl_q_ends(client, press):
    """Ctrl+Q, pressed by `press`, ends the program as its close button does."""
    press("q", "Control_L")
    try:
        code = client.wait(20)
    except subprocess.TimeoutExpired:
        code = None
    check(code == 0, "Ctrl+Q ends the program, exit code %s" % code)
