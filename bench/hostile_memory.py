"""Memory of the client's whole process tree (its own process and the
browser engine's, each counted by its proportional share, PSS) while a
hostile room's page or cover does its worst, beside a room whose player
just plays: a page flooding the window with permission requests, titles
or console lines, a page that allocates memory without end, a room whose
cover is a compressed SVG that unpacks to hundreds of megabytes and one
whose cover is a PNG of 7000 x 7000 pixels. A site of its own on the demo
site's port; rooms opened by real clicks. Rounds interleaved; for each
room, min / median / max over the rounds of the tree's peak and of what it
holds at the end, and whether the client was still running.

Then, in one run of the client, the category and the plain room opened
again and again: what the client's own process holds (PSS) after the
first 70 rounds and after 60 more."""

import gzip
import http.server
import struct
import zlib
import statistics
import subprocess
import sys
import threading
import time

from desktop import click, stop, tree

PROGRAM, ROUNDS, SECONDS = sys.argv[1], int(sys.argv[2]), float(sys.argv[3])
PORT = 8917
ROOMS = ["plain", "permissions", "titles", "console", "growing", "svg-cover", "png-cover"]
REPEATS = (70, 60)
SIGNATURE = b"rivanotv-demo-site 1\n"

PAGES = {
    "plain": b"<html><body style='background:#246'><h1>live</h1></body></html>",
    # About a thousand requests a second, none of them ever granted.
    "permissions": b"""<html><body><script>
setInterval(() => { for (let i = 0; i < 10; ++i) {
  navigator.mediaDevices.getUserMedia({audio: true}).catch(() => {});
  Notification.requestPermission();
  navigator.geolocation.getCurrentPosition(() => {}, () => {}); } }, 10);
</script></body></html>""",
    "titles": b"<html><script>for (let i = 0;; ++i) document.title = 'title ' + i;</script></html>",
    "console": b"<html><script>for (let i = 0;; ++i) console.log('line ' + i);</script></html>",
    # 64 MB more every tenth of a second, all of it kept and touched.
    "growing": b"""<html><body><script>
const kept = [];
setInterval(() => { const a = new Uint8Array(64 << 20); a.fill(1); kept.push(a); }, 100);
</script></body></html>""",
}
PAGES["svg-cover"] = PAGES["png-cover"] = PAGES["plain"]


def svg_bomb(inside_mb):
    rect = b'<rect width="1" height="1" fill="#123456"/>\n'
    body = rect * (inside_mb * (1 << 20) // len(rect))
    return gzip.compress(b'<svg xmlns="http://www.w3.org/2000/svg" width="100000" height="100000">'
                         + body + b"</svg>", compresslevel=9)


def png_of(width, height):
    """A whole one-bit grey PNG of that size, every pixel black."""
    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data
                + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    row = b"\0" * (1 + (width + 7) // 8)
    pixels = zlib.compressobj(9)
    data = b"".join(pixels.compress(row) for _ in range(height)) + pixels.flush()
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 1, 0, 0, 0, 0))
            + chunk(b"IDAT", data) + chunk(b"IEND", b""))


COVERS = {"svg-cover": (svg_bomb(480), "image/svg+xml"),
          "png-cover": (png_of(7000, 7000), "image/png")}


def directory_page():
    page = "<html><body>\n"
    for room in ROOMS:
        cover = "http://127.0.0.1:%d/covers/%s" % (PORT, room)
        page += ('<a href="/room/%s" class="list" title="t">\n<img data-original="%s">\n'
                 '<span class="room-title">%s</span></a>\n' % (room, cover, room))
    return (page + "</body></html>\n").encode()


class Site(http.server.BaseHTTPRequestHandler):
    def log_message(self, *args):
        pass

    def send(self, body, kind="text/html; charset=utf-8", extra=()):
        self.send_response(200)
        self.send_header("Content-Type", kind)
        self.send_header("Content-Length", str(len(body)))
        for name, value in extra:
            self.send_header(name, value)
        self.end_headers()
        self.wfile.write(body)

    def do_GET(self):
        path = self.path.split("?")[0]
        if path == "/rivanotv-demo-site":
            return self.send(SIGNATURE, "text/plain")
        if path.startswith("/directory/"):
            return self.send(directory_page())
        if path.startswith("/room/"):
            player = "http://127.0.0.1:%d/player/%s" % (PORT, path[6:])
            return self.send(("<textarea>&lt;iframe height=360 width=640 src=&quot;%s&quot; "
                              "frameborder=0&gt;</textarea>" % player).encode())
        if path.startswith("/player/") and path[8:] in PAGES:
            return self.send(PAGES[path[8:]])
        if path[8:] in COVERS and path.startswith("/covers/"):
            body, kind = COVERS[path[8:]]
            return self.send(body, kind, [("Content-Encoding", "identity")])
        if path.startswith("/covers/"):
            return self.send(b"", "image/png")
        self.send_error(404)


def pss_mb(pids):
    total = 0
    for pid in pids:
        try:
            with open("/proc/%d/smaps_rollup" % pid) as f:
                for line in f:
                    if line.startswith("Pss:"):
                        total += int(line.split()[1])
        except OSError:
            pass
    return total / 1024


def round_of(room):
    process = subprocess.Popen([PROGRAM], stderr=subprocess.DEVNULL)
    try:
        time.sleep(4)  # the splash, then the main window
        click(530, 55)  # 体育频道
        time.sleep(2)
        click(880, 289 + 18 * ROOMS.index(room))
        peak, end = 0.0, time.monotonic() + SECONDS
        while time.monotonic() < end and process.poll() is None:
            peak = max(peak, pss_mb(tree(process.pid)))
            time.sleep(0.1)
        alive = process.poll() is None
        return peak, pss_mb(tree(process.pid)) if alive else 0.0, alive
    finally:
        stop(process)
        time.sleep(1)


def repeated():
    """The client's own PSS after each stretch of REPEATS rounds of the
    category and the plain room, in one run of the client."""
    process = subprocess.Popen([PROGRAM], stderr=subprocess.DEVNULL)
    figures = []
    try:
        time.sleep(4)
        for count in REPEATS:
            for _ in range(count):
                click(530, 55)  # 体育频道
                time.sleep(0.6)
                click(880, 289 + 18 * ROOMS.index("plain"))
                time.sleep(0.6)
            figures.append(pss_mb([process.pid]))
        return figures, process.poll() is None
    finally:
        stop(process)
        time.sleep(1)


def main():
    server = http.server.ThreadingHTTPServer(("127.0.0.1", PORT), Site)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    figures = {room: [] for room in ROOMS}
    repeats = []
    try:
        for _ in range(ROUNDS):
            for room in ROOMS:
                figures[room].append(round_of(room))
        for _ in range(ROUNDS):
            repeats.append(repeated())
    finally:
        server.shutdown()
    print("process tree PSS in MB over %d s (min / median / max over %d rounds)"
          % (SECONDS, ROUNDS))
    for room, rounds in figures.items():
        peaks, ends = [r[0] for r in rounds], [r[1] for r in rounds]
        print("%-12s peak %5.0f / %5.0f / %5.0f   end %5.0f / %5.0f / %5.0f   running %d of %d"
              % (room, min(peaks), statistics.median(peaks), max(peaks), min(ends),
                 statistics.median(ends), max(ends), sum(r[2] for r in rounds), len(rounds)))
    print("the client's own PSS in MB after %d rounds of the category and a room, then %d more:"
          % REPEATS)
    for (after_first, after_more), alive in repeats:
        print("  %5.0f  %5.0f  (%+.1f)  running: %s" % (after_first, after_more,
                                                       after_more - after_first, alive))


if __name__ == "__main__":
    main()
