"""What the benchmarks that drive the real client share: its whole process
tree, and real input through the X server (XTest) into its window, which
opens centred on a 1280 x 1024 screen."""

import ctypes
import subprocess


def tree(root):
    pids, frontier = {root}, [root]
    while frontier:
        pid = frontier.pop()
        try:
            with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
                kids = [int(k) for k in f.read().split()]
        except OSError:
            kids = []
        for k in kids:
            if k not in pids:
                pids.add(k)
                frontier.append(k)
    return pids


def stop(process):
    """Ends a program as a session does, and for good if it lingers."""
    process.terminate()
    try:
        process.wait(10)
    except subprocess.TimeoutExpired:
        process.kill()
        process.wait()


# Real input through the X server.
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
D = ctypes.c_void_p
x11.XOpenDisplay.restype = D
x11.XFlush.argtypes = [D]
x11.XDefaultRootWindow.argtypes = [D]
x11.XDefaultRootWindow.restype = ctypes.c_ulong
x11.XKeysymToKeycode.argtypes = [D, ctypes.c_ulong]
x11.XInternAtom.argtypes = [D, ctypes.c_char_p, ctypes.c_int]
x11.XInternAtom.restype = ctypes.c_ulong
x11.XGetWindowProperty.argtypes = [D, ctypes.c_ulong, ctypes.c_ulong, ctypes.c_long, ctypes.c_long,
                                   ctypes.c_int, ctypes.c_ulong, ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_int), ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.c_ulong),
                                   ctypes.POINTER(ctypes.POINTER(ctypes.c_ulong))]
x11.XFree.argtypes = [ctypes.c_void_p]
x11.XIconifyWindow.argtypes = [D, ctypes.c_ulong, ctypes.c_int]
x11.XCreateSimpleWindow.argtypes = [D, ctypes.c_ulong, ctypes.c_int, ctypes.c_int, ctypes.c_uint,
                                    ctypes.c_uint, ctypes.c_uint, ctypes.c_ulong, ctypes.c_ulong]
x11.XCreateSimpleWindow.restype = ctypes.c_ulong
x11.XMapRaised.argtypes = [D, ctypes.c_ulong]
x11.XDestroyWindow.argtypes = [D, ctypes.c_ulong]
xtst.XTestFakeMotionEvent.argtypes = [D, ctypes.c_int, ctypes.c_int, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [D, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
xtst.XTestFakeKeyEvent.argtypes = [D, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(None)
ROOT = x11.XDefaultRootWindow(display)
WINDOW = ((1280 - 1064) // 2, (1024 - 667) // 2)  # the client opens centred


def click(x, y):
    xtst.XTestFakeMotionEvent(display, -1, WINDOW[0] + x, WINDOW[1] + y, 0)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)


def key(keysym):
    code = x11.XKeysymToKeycode(display, keysym)
    xtst.XTestFakeKeyEvent(display, code, 1, 0)
    xtst.XTestFakeKeyEvent(display, code, 0, 0)
    x11.XFlush(display)
