"""CPU seconds a second of the client's whole process tree (the browser
engine's processes with it) while a demo room plays, for each rendering
path, in interleaved rounds; min / median / max over the rounds. The room
is opened by real clicks."""

import ctypes
import os
import statistics
import subprocess
import sys
import time


PROGRAM, SITE, ROUNDS, SECONDS = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
PATHS = {
    "default": {},
    "software": {"QT_WIDGETS_RHI": "0", "QT_QUICK_BACKEND": "software"},
}
TICK = os.sysconf("SC_CLK_TCK")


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


def cpu(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/stat" % pid) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12])
        except OSError:
            pass
    return total / TICK


# Real clicks through the X server, at the design's places in the window,
# which opens centred on the 1280x1024 screen.
x11 = ctypes.CDLL("libX11.so.6")
xtst = ctypes.CDLL("libXtst.so.6")
x11.XOpenDisplay.restype = ctypes.c_void_p
x11.XFlush.argtypes = [ctypes.c_void_p]
xtst.XTestFakeMotionEvent.argtypes = [ctypes.c_void_p, ctypes.c_int, ctypes.c_int, ctypes.c_int,
                                      ctypes.c_ulong]
xtst.XTestFakeButtonEvent.argtypes = [ctypes.c_void_p, ctypes.c_uint, ctypes.c_int, ctypes.c_ulong]
display = x11.XOpenDisplay(None)
WINDOW = ((1280 - 1064) // 2, (1024 - 667) // 2)


def click(x, y):
    xtst.XTestFakeMotionEvent(display, -1, WINDOW[0] + x, WINDOW[1] + y, 0)
    xtst.XTestFakeButtonEvent(display, 1, 1, 0)
    xtst.XTestFakeButtonEvent(display, 1, 0, 0)
    x11.XFlush(display)


def round_of(path):
    client = subprocess.Popen([PROGRAM], env=dict(os.environ, **PATHS[path]),
                              stderr=subprocess.DEVNULL)
    try:
        time.sleep(4)  # the splash, then the main window
        click(530, 55)  # 体育频道
        time.sleep(2)
        click(880, 289)  # its first room
        time.sleep(5)  # the player's page up and playing
        pids = tree(client.pid)
        start, at = cpu(pids), time.monotonic()
        time.sleep(SECONDS)
        pids |= tree(client.pid)
        return (cpu(pids) - start) / (time.monotonic() - at)
    finally:
        client.terminate()
        client.wait()


def main():
    site = subprocess.Popen([SITE], stdout=subprocess.PIPE, text=True)
    site.stdout.readline()
    figures = {p: [] for p in PATHS}
    try:
        for _ in range(ROUNDS):
            for path in PATHS:
                figures[path].append(round_of(path))
    finally:
        site.terminate()
        site.wait()
    for path, values in figures.items():
        print("%-9s cores while playing: %.2f / %.2f / %.2f (min / median / max, %d rounds of %g s)"
              % (path, min(values), statistics.median(values), max(values), ROUNDS, SECONDS))


if __name__ == "__main__":
    main()
