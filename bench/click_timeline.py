"""Where a category click's time goes: the timeline of click_probe's timed
clicks, from the release at the X server to the list on screen, each step
the first time the program reaches it after the step before (uprobes on
the client's and its libraries' functions, read by perf on the monotonic
clock, beside click_probe's own moments). Medians over the clicks, in
microseconds from the release, and each step's share.
Needs root (perf's probes), a display with a window manager, port 8917.
  bench/click_timeline.py CLICK_PROBE CLIENT [ROUNDS] [ROOMS]"""

import os
import re
import shutil
import statistics
import subprocess
import sys
import tempfile

PROBE, CLIENT = sys.argv[1], os.path.abspath(sys.argv[2])
ROUNDS = sys.argv[3] if len(sys.argv) > 3 else "20"
ROOMS = sys.argv[4] if len(sys.argv) > 4 else "120"
LIBS = "/usr/lib/x86_64-linux-gnu/"

# (step, object, its function as nm shows it, what the step is). A step of
# several functions is reached by whichever comes first; "read" is timed at
# its function's return, the others at their entry.
STEPS = [
    ("read", LIBS + "libxcb.so.1", "xcb_wait_for_event", "Qt's X event thread has the release"),
    ("taken", LIBS + "libQt6Gui.so.6", "QGuiApplicationPrivate::processMouseEvent(",
     "the window's thread takes it"),
    ("button", CLIENT, "rivano::ui::FlatButton::mouseReleaseEvent(", "the button has it"),
    ("chosen", CLIENT, "rivano::ChooseCategory(", "its signal runs the category"),
    ("handed", CLIENT, "rivano::ui::StartOffThread(", "the list emptied, the transfer handed over"),
    ("worker", CLIENT, "rivano::(anonymous namespace)::PageWork::Run(", "its thread runs it"),
    ("libcurl", LIBS + "libcurl.so.4", "curl_multi_add_handle",
     "the request is libcurl's (the fetch's layers on the way)"),
    ("sent", None, "sendto", "the request is sent"),
    ("asked", None, None, "the server's handler has it (a cpp-httplib server)"),
    ("rows", CLIENT, "rivano::ui::RoomModel::SwapRows(", "the window's thread puts the rows in"),
    ("frame", LIBS + "libxcb-shm.so.0", "xcb_shm_put_image", "its frame goes to the X server"),
    ("painted", None, None, "the rows are on screen, as click_probe reads it"),
]


def addresses(obj, name):
    """The entry addresses of the functions named `name...` in `obj`, their
    cold parts left out; of a std::function's handler, its call alone."""
    dynamic = obj != CLIENT
    out = subprocess.run(["nm", "-C", "--defined-only"] + (["-D"] if dynamic else []) + [obj],
                         capture_output=True, text=True, check=True).stdout
    found = []
    for line in out.splitlines():
        parts = line.split(" ", 2)
        if len(parts) == 3 and parts[1] in "Tt" and parts[2].startswith(name) \
                and "[clone" not in parts[2] and ("_M_invoke" in parts[2] or "_Function" not in name):
            found.append(parts[0])
    return found


def add_probes():
    events = []
    for step, obj, name, _ in STEPS:
        if obj is None:
            continue
        found = addresses(obj, name)
        if not found:
            sys.exit("click_timeline: no %s in %s" % (name, obj))
        at_return = step == "read"
        for i, address in enumerate(found):
            event = "%s%d" % (step, i)
            subprocess.run(["perf", "probe", "-q", "-x", os.path.realpath(obj), "-a",
                            "click:%s=0x%s%s" % (event, address.lstrip("0") or "0",
                                                 "%return" if at_return else "")],
                           check=True)
            events.append("click:" + event + ("__return" if at_return else ""))
    return events


def main():
    if os.geteuid() != 0:
        sys.exit("click_timeline: perf's probes need root")
    subprocess.run(["perf", "probe", "-q", "-d", "click:*"], stderr=subprocess.DEVNULL)
    work = tempfile.mkdtemp(prefix="click-timeline-")
    try:
        events = add_probes()
        times = os.path.join(work, "times")
        data = os.path.join(work, "perf.data")
        record = ["perf", "record", "-q", "-a", "-k", "CLOCK_MONOTONIC", "-o", data,
                  "-e", "syscalls:sys_enter_sendto"]
        for e in events:
            record += ["-e", e]
        run = subprocess.run(record + ["--", PROBE, CLIENT, ROUNDS, ROOMS],
                             env=dict(os.environ, CLICK_PROBE_TIMES=times))
        if run.returncode != 0:
            sys.exit("click_timeline: click_probe failed")
        script = subprocess.run(["perf", "script", "-i", data, "--ns", "-F", "comm,time,event"],
                                capture_output=True, text=True, check=True).stdout
        report(script, times)
    finally:
        subprocess.run(["perf", "probe", "-q", "-d", "click:*"], stderr=subprocess.DEVNULL)
        shutil.rmtree(work, ignore_errors=True)


def report(script, times):
    seen = []  # (ns, step), the client's threads only (Qt names its X event thread)
    for line in script.splitlines():
        m = re.match(r"\s*(\S+)\s+(\d+)\.(\d+):\s+(\S+):", line)
        if not m or not m.group(1).startswith(("rivanotv", "QXcbEventQueue")):
            continue
        ns = int(m.group(2)) * 1000000000 + int(m.group(3).ljust(9, "0")[:9])
        event = m.group(4).split(":")[-1]
        step = "sent" if event == "sys_enter_sendto" else \
            event.replace("__return", "").rstrip("0123456789")
        seen.append((ns, step))
    seen.sort()
    marks = {}
    with open(times) as f:
        for line in f:
            _, what, ns = line.split()
            marks.setdefault(what, []).append(int(ns))
    offsets = {step: [] for step, *_ in STEPS}
    for i, click in enumerate(marks["click"]):
        at = click
        for step, *_ in STEPS:
            if step in ("asked", "painted"):
                t = marks[step][i]
            else:
                t = next((ns for ns, s in seen if s == step and ns >= at), None)
            if t is None:
                break
            offsets[step].append((t - click) / 1000)
            at = max(at, t)
    print("%d clicks, %s rooms: median microseconds from the release (each step's share)"
          % (len(marks["click"]), ROOMS))
    before = 0.0
    for step, _, _, what in STEPS:
        if not offsets[step]:
            continue
        median = statistics.median(offsets[step])
        print("%8.0f  (+%5.0f)  %-8s %s" % (median, median - before, step, what))
        before = median


main()
