// Click to painted list, timed from outside the program as its user sees
// it: the program runs as its own process against a page server here on
// its default site root; a real click (XTest) on a category button of the
// channel bar, and the screen read back until the room list shows the new
// rows as they look once all is done. Beside each click, the anchor: the
// same button's hover colour, from the pointer's move onto it to its paint,
// which is what any input costs to reach the screen.
//   click_probe CLIENT [ROUNDS] [ROOMS...]   (default 10 rounds; 120 12000)
// With --frames first, a room plays meanwhile (a page that draws a new
// colour every frame) and what is timed is the longest the player's picture
// on screen stays the same after each click, beside the same span with no
// click.
//   click_probe --frames CLIENT [ROUNDS] [ROOMS...]
// With CLIENT Chromium (/usr/bin/chromium) or bench/minimal_view, only a
// room's click to its first frame is timed, on a page of the two rooms'
// links where the client's list has its rows.
// With --latest first, the latest choice while the site holds a page (a
// byte every 100 ms until the client closes the connection): a category
// clicked while another's page is held (its request at the server, its rows
// painted, the held transfer's close at the server), the last of fifty
// clicks made during a held load (its rows painted), and a room clicked
// while another room's page is held (its player page asked for, the held
// one's close).
//   click_probe --latest CLIENT [ROUNDS] [ROOMS]
// With CLICK_PROBE_TIMES naming a file, each timed click's release, its
// request at the server and its list painted are written there, in
// nanoseconds of the monotonic clock (bench/click_timeline.py reads them).
// Needs a display with a window manager, and port 8917 free.

// cpp-httplib before Xlib, whose macros (Success, None) clash with it.
#include <httplib.h>
// clang-format off
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#include <X11/extensions/XTest.h>
// clang-format on
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "bench/pages.h"
#include "web/loopback_site.h"

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Where things are in the main window (its own coordinates), as it lays
// them out: the first two category buttons of the channel bar, and the
// room list.
struct Rect {
    int x, y, w, h;
};
constexpr int kWindowWidth = 1064, kWindowHeight = 667;
constexpr Rect kTimedButton{480, 40, 100, 30};  // 体育频道: directory/game/CCTV5
constexpr Rect kOtherButton{580, 40, 100, 30};  // 大杂烩: directory/game/dzh
constexpr Rect kThirdButton{680, 40, 100, 30};  // 电视台: directory/columnRoom/dst
constexpr Rect kRoomList{800, 280, 248, 347};
// Its first rows: watched first, so that waiting for the list does not keep
// the X server copying the whole list every quarter of a millisecond.
constexpr Rect kFirstRows{800, 280, 248, 72};
constexpr Rect kFirstRoom{800, 280, 248, 18};
// A strip of the player's pane, whose page draws it anew every frame.
constexpr Rect kPlayerStrip{100, 300, 64, 4};

constexpr Rect kSecondRoom{800, 298, 248, 18};
// Where the first two rooms' rows are, on the screen.
constexpr Rect kRoomRows[2] = {kFirstRoom, kSecondRoom};
// Their rooms' numbers (bench/pages.h numbers the rooms from 100000).
constexpr int kRoomIds[2] = {100000, 100001};

// Links to the two rooms where the client's list has their rows.
constexpr const char* kRoomLinks = R"html(
<a href="/player/100000" style="position:fixed;left:800px;top:280px;width:248px;height:18px"></a>
<a href="/player/100001" style="position:fixed;left:800px;top:298px;width:248px;height:18px"></a>
)html";

// A player that paints its whole page anew every frame, the red of each
// room its own: the first room's picture tells from the second's. Over it,
// where the client's list has its first two rows, links to the two rooms:
// a browser given the page alone moves between them as the client does.
std::string PlayerPage(int room) {
    const std::string red = room % 2 ? "250" : "10";
    return R"html(<!DOCTYPE html><html><head><title>RivanoTV</title></head><body style="margin:0">
<canvas id="c" style="display:block;width:100vw;height:100vh"></canvas>)html" +
           std::string(kRoomLinks) + R"html(<script>
const c = document.getElementById('c'), g = c.getContext('2d');
c.width = innerWidth; c.height = innerHeight;
let n = 0;
function frame() {
  ++n;
  g.fillStyle = `rgb()html" +
           red + R"html(,${n * 91 % 256},${n * 53 % 256})`;
  g.fillRect(0, 0, c.width, c.height);
  requestAnimationFrame(frame);
}
requestAnimationFrame(frame);
</script></body></html>)html";
}

// Whether a grab of the strip shows the given room's player (the red of
// the first pixel, as the X server gives it: blue, green, red, pad).
bool ShowsRoom(const std::string& pixels, int room) {
    if (pixels.size() < 4) return false;
    const int red = static_cast<unsigned char>(pixels[2]);
    return std::abs(red - (room % 2 ? 250 : 10)) <= 2;
}

struct Probe {
    Display* display = nullptr;
    Window root = 0;
    int originX = 0, originY = 0;  // the main window's top left on the screen

    std::string Grab(const Rect& r) const {
        XImage* image = XGetImage(display, root, originX + r.x, originY + r.y,
                                  static_cast<unsigned>(r.w), static_cast<unsigned>(r.h),
                                  AllPlanes, ZPixmap);
        if (!image) return {};
        std::string pixels(image->data, static_cast<size_t>(image->bytes_per_line) *
                                            static_cast<size_t>(image->height));
        XDestroyImage(image);
        return pixels;
    }
    void MoveTo(const Rect& r) const {
        XTestFakeMotionEvent(display, -1, originX + r.x + r.w / 2, originY + r.y + r.h / 2,
                             CurrentTime);
        XFlush(display);
    }
    // A click as a hand makes one: the button down, and up a moment later.
    // The buttons act on the release.
    void Press() const {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XFlush(display);
        std::this_thread::sleep_for(std::chrono::milliseconds(60));
    }
    void Release() const {
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XFlush(display);
    }
    void Click() const {
        Press();
        Release();
    }
    // Polls until the region shows `wanted` (true) or `timeoutMs` passes.
    bool WaitFor(const Rect& r, const std::function<bool(const std::string&)>& wanted,
                 int timeoutMs) const {
        const auto end = Clock::now() + std::chrono::milliseconds(timeoutMs);
        while (Clock::now() < end) {
            if (wanted(Grab(r))) return true;
            // Every grab has the X server copy the region: a pause between
            // them leaves the program the machine it would have.
            std::this_thread::sleep_for(std::chrono::microseconds(250));
        }
        return false;
    }
    // Until the list shows `list` (its first rows `first`, then all of it).
    bool WaitForList(const std::string& first, const std::string& list, int timeoutMs) const {
        return WaitFor(
            kFirstRows, [&](const std::string& s) { return s == first && Grab(kRoomList) == list; },
            timeoutMs);
    }
    // The longest the region shows the same picture within `spanMs`.
    double LongestStill(const Rect& r, int spanMs) const {
        const auto start = Clock::now(), end = start + std::chrono::milliseconds(spanMs);
        std::string last = Grab(r);
        auto changed = start;
        double longest = 0;
        for (auto now = start; now < end; now = Clock::now()) {
            std::string seen = Grab(r);
            if (seen != last) {
                longest = std::max(longest, Ms(changed, now));
                changed = now;
                last = std::move(seen);
            }
        }
        return std::max(longest, Ms(changed, end));
    }
    // What the region settles on after `settleMs`: the same twice running.
    std::string Settled(const Rect& r, int settleMs) const {
        std::this_thread::sleep_for(std::chrono::milliseconds(settleMs));
        std::string last = Grab(r);
        for (int i = 0; i < 50; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            std::string now = Grab(r);
            if (now == last) return now;
            last = std::move(now);
        }
        return {};
    }
};

// The program's main window: titled RivanoTV, at its design size.
Window FindMainWindow(Display* d, Window w) {
    XTextProperty name{};
    XWindowAttributes a{};
    // The name as it is stored (Chromium's is compound text, the same bytes
    // as plain text for a name in ASCII).
    if (XGetWMName(d, w, &name) && name.value) {
        const bool titled = name.nitems == 8 && std::memcmp(name.value, "RivanoTV", 8) == 0;
        XFree(name.value);
        if (titled && XGetWindowAttributes(d, w, &a) && a.map_state == IsViewable &&
            a.width == kWindowWidth && a.height == kWindowHeight)
            return w;
    }
    Window rootReturn = 0, parent = 0, *children = nullptr;
    unsigned n = 0;
    if (!XQueryTree(d, w, &rootReturn, &parent, &children, &n)) return 0;
    Window found = 0;
    for (unsigned i = 0; i < n && !found; ++i) found = FindMainWindow(d, children[i]);
    if (children) XFree(children);
    return found;
}

// CLICK_PROBE_DUMP=DIR: the regions compared, as pictures, for finding out
// why a run does not see what it waits for.
void Dump(const std::string& name, const Rect& r, const std::string& pixels) {
    const char* dir = std::getenv("CLICK_PROBE_DUMP");
    if (!dir || pixels.size() < static_cast<size_t>(r.w * r.h * 4)) return;
    FILE* f = std::fopen((std::string(dir) + "/" + name + ".ppm").c_str(), "wb");
    if (!f) return;
    std::fprintf(f, "P6\n%d %d\n255\n", r.w, r.h);
    const size_t line = pixels.size() / static_cast<size_t>(r.h);
    for (int y = 0; y < r.h; ++y)
        for (int x = 0; x < r.w; ++x) {
            const char* px =
                pixels.data() + static_cast<size_t>(y) * line + 4 * static_cast<size_t>(x);
            const char rgb[3] = {px[2], px[1], px[0]};
            std::fwrite(rgb, 1, 3, f);
        }
    std::fclose(f);
}

struct Spread {
    double min, median, max;
};
Spread SpreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// The settled look of the list after each page, and its first rows.
struct Looks {
    std::map<int, std::string> lists, firsts, otherLists, otherFirsts;
};

// Each size's page and the other category's, loaded once and let settle:
// how the list then looks. Empty when a list never showed, or the two
// lists look alike.
std::optional<Looks> SettledLooks(const Probe& p, const std::vector<int>& sizes,
                                  std::atomic<int>& timedRooms) {
    Looks looks;
    for (const int rooms : sizes) {
        timedRooms = rooms;
        p.MoveTo(kTimedButton);
        p.Click();
        looks.lists[rooms] = p.Settled(kRoomList, 1500);
        looks.firsts[rooms] = p.Grab(kFirstRows);
        Dump("rooms" + std::to_string(rooms), kRoomList, looks.lists[rooms]);
        p.MoveTo(kOtherButton);
        p.Click();
        looks.otherLists[rooms] = p.Settled(kRoomList, 1500);
        looks.otherFirsts[rooms] = p.Grab(kFirstRows);
        Dump("other" + std::to_string(rooms), kRoomList, looks.otherLists[rooms]);
        if (looks.lists[rooms].empty() || looks.firsts[rooms] == looks.otherFirsts[rooms])
            return std::nullopt;
    }
    return looks;
}

// From a room's click (its release) to its own picture in the player: the
// first room after start, then rooms switched, the second and the first in
// turn.
bool TimeFirstFrames(const Probe& p, int rounds) {
    const auto open = [&p](int which, std::vector<double>& into) {
        p.MoveTo(kRoomRows[which]);
        p.Press();
        const auto t = Clock::now();
        p.Release();
        if (!p.WaitFor(
                kPlayerStrip, [&](const std::string& s) { return ShowsRoom(s, kRoomIds[which]); },
                10000))
            return false;
        into.push_back(Ms(t, Clock::now()));
        std::this_thread::sleep_for(std::chrono::milliseconds(1000));
        return true;
    };
    std::vector<double> first, switching;
    if (!open(0, first)) return false;
    for (int r = 0; r < rounds; ++r)
        if (!open(1 - r % 2, switching)) return false;
    const Spread s = SpreadOf(switching);
    std::printf(
        "first room after start: click to its first frame %.1f ms; switching rooms "
        "%.1f / %.1f / %.1f ms (min / median / max of %d)\n",
        first.front(), s.min, s.median, s.max, rounds);
    return true;
}

// A round's start: the other category's list of `rooms` shown, the pointer
// left on its button, and the timed category set to that size.
bool ShowOtherList(const Probe& p, const Looks& looks, int rooms, std::atomic<int>& timedRooms) {
    timedRooms = rooms;
    p.MoveTo(kOtherButton);
    p.Click();
    return p.WaitForList(looks.otherFirsts.at(rooms), looks.otherLists.at(rooms), 5000);
}

// A room opened and playing; then, each round and size, the longest the
// player's picture stays still over a span with no click (the anchor) and
// over the same span from a category click's release, the list then
// checked to be the new one.
bool TimeFrames(const Probe& p, const std::vector<int>& sizes, int rounds, const Looks& looks,
                std::atomic<int>& timedRooms) {
    constexpr int kSpanMs = 600;
    if (!TimeFirstFrames(p, rounds)) return false;
    std::map<int, std::vector<double>> still, idle;
    for (int r = 0; r < rounds; ++r) {
        for (const int rooms : sizes) {
            if (!ShowOtherList(p, looks, rooms, timedRooms)) return false;
            p.MoveTo(kTimedButton);
            std::this_thread::sleep_for(std::chrono::milliseconds(300));
            idle[rooms].push_back(p.LongestStill(kPlayerStrip, kSpanMs));
            p.Press();
            p.Release();
            still[rooms].push_back(p.LongestStill(kPlayerStrip, kSpanMs));
            if (!p.WaitForList(looks.firsts.at(rooms), looks.lists.at(rooms), 10000)) return false;
        }
    }
    for (const int rooms : sizes) {
        const Spread c = SpreadOf(still[rooms]), a = SpreadOf(idle[rooms]);
        std::printf(
            "%6d rooms: longest still picture after a click %.1f / %.1f / %.1f ms; "
            "anchor (no click) %.1f / %.1f / %.1f ms (min / median / max of %d, "
            "%d ms spans)\n",
            rooms, c.min, c.median, c.max, a.min, a.median, a.max, rounds, kSpanMs);
    }
    return true;
}

// Where the timed clicks' moments go, when asked for.
FILE* g_times = nullptr;

long long Nanoseconds(Clock::time_point t) {
    return std::chrono::duration_cast<std::chrono::nanoseconds>(t.time_since_epoch()).count();
}

// Each round and size: the other list first, the pointer on its button;
// the anchor, the pointer onto the timed button to its hover paint; then
// the click, from its release to the list painted as it looks when all is
// done, and to the request reaching the server's handler (`asked`).
bool TimeClicks(const Probe& p, const std::vector<int>& sizes, int rounds, const Looks& looks,
                std::atomic<int>& timedRooms, const std::atomic<Clock::rep>& asked) {
    std::map<int, std::vector<double>> painted, anchor, request;
    for (int r = 0; r < rounds; ++r) {
        for (const int rooms : sizes) {
            if (!ShowOtherList(p, looks, rooms, timedRooms)) return false;
            const std::string unhovered = p.Settled(kTimedButton, 150);
            auto t = Clock::now();
            p.MoveTo(kTimedButton);
            if (!p.WaitFor(
                    kTimedButton, [&](const std::string& s) { return s != unhovered; }, 2000))
                return false;
            anchor[rooms].push_back(Ms(t, Clock::now()));
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            p.Press();
            t = Clock::now();
            p.Release();
            if (!p.WaitForList(looks.firsts.at(rooms), looks.lists.at(rooms), 10000))
                return false;
            const auto shown = Clock::now();
            const Clock::time_point at{Clock::duration(asked.load())};
            painted[rooms].push_back(Ms(t, shown));
            request[rooms].push_back(Ms(t, at));
            if (g_times)
                std::fprintf(g_times, "%d click %lld\n%d asked %lld\n%d painted %lld\n", rooms,
                             Nanoseconds(t), rooms, Nanoseconds(at), rooms, Nanoseconds(shown));
        }
    }
    for (const int rooms : sizes) {
        const Spread c = SpreadOf(painted[rooms]), a = SpreadOf(anchor[rooms]),
                     q = SpreadOf(request[rooms]);
        std::printf("%6d rooms: click to painted %.1f / %.1f / %.1f ms; "
                    "anchor (hover to painted) %.1f / %.1f / %.1f ms; click to the "
                    "request at the server %.2f / %.2f / %.2f ms (min / median / max "
                    "of %d)\n",
                    rooms, c.min, c.median, c.max, a.min, a.median, a.max, q.min, q.median,
                    q.max, rounds);
    }
    return true;
}


// What the site holds in --latest rounds, and when the client did what.
struct Held {
    std::atomic<bool> category{false}, room{false};
    std::atomic<Clock::rep> otherAsked{0}, closed{0}, roomAsked{0}, playerAsked{0};
};

Clock::time_point At(const std::atomic<Clock::rep>& when) {
    return Clock::time_point{Clock::duration(when.load())};
}

// Until `when` has been stamped, or five seconds.
bool Stamped(const std::atomic<Clock::rep>& when) {
    for (int i = 0; i < 5000 && when.load() == 0; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    return when.load() != 0;
}

bool TimeLatestChoice(const Probe& p, int rooms, int rounds, const Looks& looks,
                      std::atomic<int>& timedRooms, const std::atomic<Clock::rep>& asked,
                      Held& held) {
    std::vector<double> request, rows, closed, lastRows, player, roomClosed;
    const auto click = [&p](const Rect& r) {
        p.MoveTo(r);
        p.Press();
        const auto t = Clock::now();
        p.Release();
        return t;
    };
    // A held category: its request in, its loading under way.
    const auto holdCategory = [&] {
        held.category = true;
        const Clock::rep before = asked.load();
        click(kTimedButton);
        for (int i = 0; i < 5000 && asked.load() == before; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        return asked.load() != before;
    };
    timedRooms = rooms;
    for (int r = 0; r < rounds; ++r) {
        // The other category while the timed one is held.
        if (!holdCategory()) return false;
        held.otherAsked = 0;
        held.closed = 0;
        auto t = click(kOtherButton);
        if (!p.WaitForList(looks.otherFirsts.at(rooms), looks.otherLists.at(rooms), 10000))
            return false;
        rows.push_back(Ms(t, Clock::now()));
        if (!Stamped(held.otherAsked) || !Stamped(held.closed)) return false;
        request.push_back(Ms(t, At(held.otherAsked)));
        closed.push_back(Ms(t, At(held.closed)));
        held.category = false;

        // Fifty clicks during a held load, between two categories, the
        // last on the other one; the list shows the third's rows before.
        click(kThirdButton);
        if (!p.WaitForList(looks.firsts.at(rooms), looks.lists.at(rooms), 10000)) return false;
        if (!holdCategory()) return false;
        for (int i = 0; i < 49; ++i) click(i % 2 ? kOtherButton : kThirdButton);
        t = click(kOtherButton);
        if (!p.WaitForList(looks.otherFirsts.at(rooms), looks.otherLists.at(rooms), 10000))
            return false;
        lastRows.push_back(Ms(t, Clock::now()));
        held.category = false;

        // The second room while the first room's page is held.
        held.room = true;
        held.roomAsked = 0;
        click(kFirstRoom);
        if (!Stamped(held.roomAsked)) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
        held.playerAsked = 0;
        held.closed = 0;
        t = click(kSecondRoom);
        if (!Stamped(held.playerAsked) || !Stamped(held.closed)) return false;
        player.push_back(Ms(t, At(held.playerAsked)));
        roomClosed.push_back(Ms(t, At(held.closed)));
        held.room = false;
    }
    const auto line = [rounds](const char* what, const std::vector<double>& v) {
        const Spread s = SpreadOf(v);
        std::printf("%s %.1f / %.1f / %.1f ms (min / median / max of %d)\n", what, s.min,
                    s.median, s.max, rounds);
    };
    std::printf("%d rooms, a category clicked while another's page is held:\n", rooms);
    line("  click to its request at the server", request);
    line("  click to its rows painted", rows);
    line("  click to the held transfer's close at the server", closed);
    line("fifty clicks during a held load: the last click to its rows painted", lastRows);
    std::printf("a room clicked while another room's page is held:\n");
    line("  click to its player page asked for", player);
    line("  click to the held room page's close at the server", roomClosed);
    return true;
}
}  // namespace

int main(int argc, char** argv) {
    const bool frames = argc > 1 && std::strcmp(argv[1], "--frames") == 0;
    const bool latest = argc > 1 && std::strcmp(argv[1], "--latest") == 0;
    if (frames || latest) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: click_probe [--frames|--latest] CLIENT [ROUNDS] [ROOMS...]\n");
        return 2;
    }
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 10;
    if (const char* times = std::getenv("CLICK_PROBE_TIMES")) g_times = std::fopen(times, "w");
    std::vector<int> sizes;
    for (int i = 3; i < argc; ++i) sizes.push_back(std::atoi(argv[i]));
    if (sizes.empty()) sizes = {120, 12000};

    std::map<int, std::string> pages;
    for (const int rooms : sizes) pages[rooms] = rivano::bench::DirectoryPage(rooms, true);
    // The other category's page is of the same size, its rooms numbered
    // another way: a user moves between categories of a kind.
    std::map<int, std::string> others;
    for (const auto& [rooms, page] : pages) {
        std::string& other = others[rooms];
        for (const char c : page) c == '#' ? other += "No." : other += c;
    }
    std::atomic<int> timedRooms = sizes.front();
    // When the timed category's request last reached its handler.
    std::atomic<Clock::rep> asked{0};
    httplib::Server server;
    Held held;
    // A page held: a byte every 100 ms until the client closes, for a
    // minute at most.
    const auto hold = [&held](httplib::Response& res) {
        res.set_chunked_content_provider(
            "text/html", [&held](size_t sent, httplib::DataSink& sink) {
                if (sent > 600) return false;
                if (sent > 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
                if (sink.write(" ", 1)) return true;
                held.closed = Clock::now().time_since_epoch().count();
                return false;
            });
    };
    // The client lists rooms only from a site that answers as the demo site.
    server.Get(std::string(rivano::kDemoSitePath), [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(rivano::kDemoSiteSignature), "text/plain");
    });
    server.Get("/directory/game/CCTV5", [&](const httplib::Request&, httplib::Response& res) {
        asked = Clock::now().time_since_epoch().count();
        if (held.category) return hold(res);
        const std::string& page = pages[timedRooms.load()];
        // Sent from the page itself, without a copy per request.
        res.set_content_provider(page.size(), "text/html; charset=utf-8",
                                 [&page](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(page.data() + offset, length);
                                 });
    });
    server.Get("/directory/columnRoom/dst", [&](const httplib::Request&, httplib::Response& res) {
        const std::string& page = pages[timedRooms.load()];
        res.set_content_provider(page.size(), "text/html; charset=utf-8",
                                 [&page](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(page.data() + offset, length);
                                 });
    });
    server.Get("/directory/game/dzh", [&](const httplib::Request&, httplib::Response& res) {
        held.otherAsked = Clock::now().time_since_epoch().count();
        const std::string& page = others[timedRooms.load()];
        res.set_content_provider(page.size(), "text/html; charset=utf-8",
                                 [&page](size_t offset, size_t length, httplib::DataSink& sink) {
                                     return sink.write(page.data() + offset, length);
                                 });
    });
    server.Get(R"(/room/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        if (held.room && req.matches[1] == std::to_string(kRoomIds[0])) {
            held.roomAsked = Clock::now().time_since_epoch().count();
            return hold(res);
        }
        res.set_content(
            "<html><body><p>iframe height=360 width=640 src=&quot;"
            "http://127.0.0.1:8917/player/" +
                std::string(req.matches[1]) + "&quot; frameborder=0</p></body></html>",
            "text/html; charset=utf-8");
    });
    server.Get(R"(/player/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.matches[1] == std::to_string(kRoomIds[1]))
            held.playerAsked = Clock::now().time_since_epoch().count();
        res.set_content(PlayerPage(std::stoi(req.matches[1])), "text/html; charset=utf-8");
    });
    // What a browser given the player alone starts on: the two rooms' links
    // where the client's list has its rows, on white.
    server.Get("/links", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(R"html(<!DOCTYPE html><html><head><title>RivanoTV</title></head>
<body style="margin:0;background:#fff">)html" +
                            std::string(kRoomLinks) + "</body></html>",
                        "text/html; charset=utf-8");
    });
    // Without SO_REUSEPORT, which cpp-httplib sets by default: another server
    // on the port makes binding fail rather than share the connections.
    server.set_socket_options([](auto sock) {
        const int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    if (!server.bind_to_port("127.0.0.1", 8917)) {
        std::fprintf(stderr, "click_probe: port 8917 is taken\n");
        return 1;
    }
    std::thread serving([&] { server.listen_after_bind(); });

    // A browser for the anchor: Chromium, given the rooms' links page alone
    // in a window of the client's size, on a profile of its own.
    const bool chromium = std::strstr(argv[1], "chromium") != nullptr;
    // Or the smallest client of the client's own engine (bench/minimal_view).
    const bool minimal = std::strstr(argv[1], "minimal_view") != nullptr;
    const bool browser = chromium || minimal;
    char profile[] = "/tmp/click-probe-chromium-XXXXXX";
    if (chromium && !mkdtemp(profile)) return 1;
    const pid_t client = fork();
    if (client == 0) {
        if (minimal) {
            execl(argv[1], argv[1], "http://127.0.0.1:8917/links", static_cast<char*>(nullptr));
        } else if (chromium) {
            const std::string dir = std::string("--user-data-dir=") + profile;
            // Chromium's sandbox will not start as root.
            execl(argv[1], argv[1], dir.c_str(), "--no-first-run", "--no-default-browser-check",
                  // No bar over the page about the switches (it would move the page).
                  "--password-store=basic", "--window-size=1064,667", "--test-type",
                  geteuid() == 0 ? "--no-sandbox" : "--no-pings",
                  "--app=http://127.0.0.1:8917/links", static_cast<char*>(nullptr));
        } else {
            execl(argv[1], argv[1], static_cast<char*>(nullptr));
        }
        _exit(127);
    }
    int status = 1;
    Probe p;
    p.display = XOpenDisplay(nullptr);
    // Windows come and go while the tree is searched: a window gone by the
    // time it is asked about is no failure.
    XSetErrorHandler([](Display*, XErrorEvent*) { return 0; });
    if (p.display) {
        p.root = DefaultRootWindow(p.display);
        Window main = 0;
        for (int i = 0; i < 300 && !main; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
            main = FindMainWindow(p.display, p.root);
        }
        // Where the window stays once the splash has gone and the window
        // manager has placed it.
        std::this_thread::sleep_for(std::chrono::milliseconds(1500));
        Window child = 0;
        if (main && XTranslateCoordinates(p.display, main, p.root, 0, 0, &p.originX, &p.originY,
                                          &child)) {
            if (browser) {
                if (TimeFirstFrames(p, rounds))
                    status = 0;
                else
                    std::fprintf(stderr, "click_probe: the browser never showed the room\n");
            } else if (const std::optional<Looks> looks = SettledLooks(p, sizes, timedRooms);
                       looks &&
                       (frames   ? TimeFrames(p, sizes, rounds, *looks, timedRooms)
                        : latest ? TimeLatestChoice(p, sizes.front(), rounds, *looks, timedRooms,
                                                    asked, held)
                                 : TimeClicks(p, sizes, rounds, *looks, timedRooms, asked))) {
                status = 0;
            } else {
                Dump("seen", kRoomList, p.Grab(kRoomList));
                Rect all{0, 0, kWindowWidth, kWindowHeight};
                Dump("window", all, p.Grab(all));
                std::fprintf(stderr, frames ? "click_probe: the player or the list never showed\n"
                                            : "click_probe: the list never showed what it should\n");
            }
        } else {
            std::fprintf(stderr, "click_probe: no main window\n");
        }
        XCloseDisplay(p.display);
    } else {
        std::fprintf(stderr, "click_probe: no display\n");
    }
    kill(client, SIGTERM);
    waitpid(client, nullptr, 0);
    if (chromium) std::filesystem::remove_all(profile);
    server.stop();
    serving.join();
    return status;
}
