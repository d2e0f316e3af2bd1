"""CPU of the client's whole process tree (the browser engine's processes
with it) while a demo room plays, beside Debian's Chromium playing the same
player page at the same size: in the window, full screen, covered by another
window (in the window and full screen), minimised, and idle with no room.
Rounds interleaved; min / median / max over the rounds, in cores (CPU
seconds a second). The client's room is
opened by real clicks, full screen by a real F11."""

import ctypes
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

from desktop import ROOT, WINDOW, click, display, key, stop, tree, x11


PROGRAM, SITE, ROUNDS, SECONDS = sys.argv[1], sys.argv[2], int(sys.argv[3]), float(sys.argv[4])
SUBJECTS = sys.argv[5].split(",") if len(sys.argv) > 5 else ["client", "client-opengl", "chromium"]
MODES = sys.argv[6].split(",") if len(sys.argv) > 6 else ["window", "full", "covered",
                                                            "full-covered", "minimised", "idle"]
# The client as it chooses its rendering path, and as it composed before it
# chose (every window through OpenGL, whatever OpenGL is); the engine alone
# (bench/minimal_view, in the window or full screen) on the path the client
# takes on a machine without a graphics card.
ENV = {"client": {}, "client-opengl": {"QT_WIDGETS_RHI": "1"},
       "minimal": {"QT_WIDGETS_RHI": "0", "QT_QUICK_BACKEND": "software"}}
MINIMAL = os.path.join(os.path.dirname(os.path.abspath(PROGRAM)), "..", "bench", "minimal_view")
PORT = 8917
# The player: the demo site's canvas animation, or with VIDEO (h264-720,
# h264-1080, vp9-720, vp9-1080) its video player on the media in MEDIA.
VIDEO, MEDIA = os.environ.get("VIDEO", ""), os.environ.get("MEDIA", "")
PLAYER = "http://127.0.0.1:%d/player/4800%s" % (PORT, "/" + VIDEO if VIDEO else "")  # 体育频道's first room
PANE = (773, 542)  # the player's pane in the window
TICK = os.sysconf("SC_CLK_TCK")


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


def windows_of(pids):
    """The window manager's client windows owned by any of pids."""
    client_list = x11.XInternAtom(display, b"_NET_CLIENT_LIST", 0)
    wm_pid = x11.XInternAtom(display, b"_NET_WM_PID", 0)

    def prop(window, atom):
        kind, fmt = ctypes.c_ulong(), ctypes.c_int()
        count, after = ctypes.c_ulong(), ctypes.c_ulong()
        data = ctypes.POINTER(ctypes.c_ulong)()
        if x11.XGetWindowProperty(display, window, atom, 0, 4096, 0, 0, ctypes.byref(kind),
                                  ctypes.byref(fmt), ctypes.byref(count), ctypes.byref(after),
                                  ctypes.byref(data)) != 0 or not data:
            return []
        values = [data[i] for i in range(count.value)]
        x11.XFree(data)
        return values

    return [w for w in prop(ROOT, client_list) if set(prop(w, wm_pid)) & pids]


def cover():
    """A window of another program over the whole screen."""
    window = x11.XCreateSimpleWindow(display, ROOT, 0, 0, 1280, 1024, 0, 0, 0x202020)
    x11.XMapRaised(display, window)
    x11.XFlush(display)
    return window


def start(subject, mode):
    if subject == "chromium":
        profile = tempfile.mkdtemp(prefix="bench-chromium-")
        command = ["chromium", "--user-data-dir=" + profile, "--no-first-run",
                   "--no-default-browser-check", "--password-store=basic",
                   "--test-type",  # no bar about the switches over the page, taking its size
                   "--window-size=%d,%d" % PANE, "--window-position=%d,%d" % (WINDOW[0] + 8,
                                                                             WINDOW[1] + 84),
                   "--app=" + ("about:blank" if mode == "idle" else PLAYER)]
        if os.geteuid() == 0:
            command.insert(1, "--no-sandbox")  # Chromium's sandbox will not start as root
        process = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        process.profile = profile
        time.sleep(6)
        return process
    if subject == "minimal":
        if mode not in ("window", "full"):
            sys.exit("playback_cpu: the minimal view plays in the window or full screen only")
        size = ["full"] if mode == "full" else [str(PANE[0]), str(PANE[1])]
        process = subprocess.Popen([MINIMAL, PLAYER] + size,
                                   env=dict(os.environ, **ENV[subject]), stderr=subprocess.DEVNULL)
        process.profile = None
        time.sleep(6)
        return process
    process = subprocess.Popen([PROGRAM], env=dict(os.environ, **ENV[subject]),
                               stderr=subprocess.DEVNULL)
    process.profile = None
    time.sleep(4)  # the splash, then the main window
    if mode != "idle":
        click(530, 55)  # 体育频道
        time.sleep(2)
        click(880, 289)  # its first room
        time.sleep(5)  # the player's page up and playing
    return process


def round_of(subject, mode):
    process = start(subject, mode)
    covering = None
    try:
        if mode.startswith("full") and subject != "minimal":  # the bare view starts full
            if subject != "chromium":
                click(400, 350)  # the player has the keys, as a user's click gives it
            key(0xFFC8)  # F11
        if mode == "full-covered":
            time.sleep(2)  # in full screen
        if mode.endswith("covered"):
            covering = cover()
        if mode == "minimised":
            for window in windows_of(tree(process.pid)):
                x11.XIconifyWindow(display, window, 0)
            x11.XFlush(display)
        time.sleep(2)
        pids = tree(process.pid)
        begin, at = cpu(pids), time.monotonic()
        time.sleep(SECONDS)
        pids |= tree(process.pid)
        return (cpu(pids) - begin) / (time.monotonic() - at)
    finally:
        if covering:
            x11.XDestroyWindow(display, covering)
            x11.XFlush(display)
        stop(process)
        if process.profile:
            shutil.rmtree(process.profile, ignore_errors=True)
        time.sleep(1)


def main():
    site = subprocess.Popen([SITE, str(PORT)], stdout=subprocess.PIPE, text=True,
                            env=dict(os.environ, RIVANOTV_DEMO_VIDEO=VIDEO,
                                     RIVANOTV_DEMO_MEDIA=MEDIA))
    site.stdout.readline()
    urllib.request.urlopen(PLAYER).read()
    figures = {(s, m): [] for m in MODES for s in SUBJECTS}
    try:
        for _ in range(ROUNDS):
            for mode in MODES:
                for subject in SUBJECTS:
                    figures[(subject, mode)].append(round_of(subject, mode))
    finally:
        site.terminate()
        site.wait()
    print("cores (min / median / max over %d rounds of %g s), player %s"
          % (ROUNDS, SECONDS, VIDEO or "canvas"))
    for (subject, mode), values in figures.items():
        print("%-10s %-14s %.3f / %.3f / %.3f" % (mode, subject, min(values),
                                                 statistics.median(values), max(values)))


if __name__ == "__main__":
    main()
