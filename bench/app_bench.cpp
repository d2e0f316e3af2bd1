// The whole program under a display (xvfb-run -a build/bench/app_bench):
// start-up times, a category load of 120 rooms on loopback, click to list
// painted for 120 and 12,000 rooms, how long the
// window's thread goes without turning while a 1.7 MB page arrives at
// 100 KB/s, and the resident memory idle, after playing a room and after a
// soak of 200 category loads and 50 room clicks against the demo site.

#include <httplib.h>

#include <QApplication>
#include <QProcess>
#include <QTimer>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "app/startup.h"
#include "bench/pages.h"
#include "demo-site/demo_site.h"
#include "directory/catalogue.h"
#include "directory/directory.h"
#include "regex/room_pattern.h"
#include "services/controls.h"
#include "tests/support/rss.h"
#include "ui/widgets.h"
#include "ui/window_system.h"
#include "web/codepage.h"
#include "web/http.h"
#include "web/page_buffer.h"

using namespace rivano;
using Clock = std::chrono::steady_clock;

namespace {

// Set during static initialisation, before main runs, so it stands for the start of the process.
// The pages and servers that main prepares before ProgramEntry therefore count in "process start
// to splash shown".
const Clock::time_point g_start = Clock::now();

// Takes the earlier time first; the result keeps its fractions, and is negative if the two are
// swapped.
double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

// Unlike a plain sleep this keeps timers, paints and network results coming while it waits. The 5
// ms sleep keeps the loop from spinning, so the wait can overrun `ms` by a few milliseconds.
void Settle(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

// Until the loads started have shown their results, the loop turning.
void AwaitLoads() {
    while (LoadsInFlight()) QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
}

// Selects the row and calls ShowRoom directly, then waits for what that started. The main window
// must already be loaded, as the result of FindWindow is used at once.
void ClickRoom(int row) {
    auto* list = FindWindow(ui::FromUtf8(controls::main_window::kWindow))
                     ->findChild<ui::ReportList*>(ui::FromUtf8(controls::main_window::kRoomList));
    // Also guards the remainder below, which would divide by zero on an empty list.
    if (list->RowCount() == 0) return;
    // Wraps round, so callers may count past the end: with 20 rows, row 43 selects row 3.
    list->SelectRow(row % list->RowCount());
    ShowRoom();
    AwaitLoads();
}

// The longest the main window left a window manager's ping unanswered
// while `work` ran, timed by ping_probe from a connection of its own.
double LongestUnanswered(const std::function<void()>& work) {
    // The probe is another process and knows the window only by its native id, passed as a decimal
    // argument.
    QWidget* main = FindWindow(ui::FromUtf8(controls::main_window::kWindow));
    QProcess probe;
    probe.start(QStringLiteral(PING_PROBE), {QString::number(main->winId())});
    // A negative result is no time at all: `work` has not run in that case.
    if (!probe.waitForStarted()) return -1;
    // The loop turns before and after the work, so pings sent just before it or still open at its
    // end can be answered, and a pause that lasts to the end of the work is seen whole.
    Settle(100);
    work();
    Settle(100);
    // Closing its standard input is what tells the probe to stop; its output, read once it has
    // finished, is the one number wanted.
    probe.closeWriteChannel();
    probe.waitForFinished();
    return probe.readAllStandardOutput().trimmed().toDouble();
}

struct Spread {
    double min, median, max;
};
// Takes a copy, so sorting leaves the caller's order of runs alone. The vector must not be empty.
// Five values give the third as the median; an even number gives the upper of the middle two.
Spread SpreadOf(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return {v.front(), v[v.size() / 2], v.back()};
}

// Loads of 12,000 to 4,500,000 rooms, each beside the idle window for as
// long, five times over, interleaved: the longest ping unanswered, the
// load's time, and what it kept (at once, and once the memory kept for
// the next page's units has gone back) and took at its peak.
void Pauses(int pagesPort) {
    std::printf("\n%-10s %-28s %-28s %-10s %-8s %-10s %-12s %s\n", "rooms",
                "longest pause ms (min/med/max)", "idle beside it ms", "load ms", "page MB",
                "kept MB", "kept, later", "peak over idle MB");
    // RIVANO_BENCH_ROOMS=120000 (say) measures that size alone.
    std::vector<int> sizes = {12000, 120000, 1000000, 4500000};
    if (const char* only = std::getenv("RIVANO_BENCH_ROOMS")) sizes = {std::atoi(only)};
    for (const int rooms : sizes) {
        // The room count travels in the path, and the /directory/big handler in main reads it back
        // to choose the page.
        const std::string url = "http://127.0.0.1:" + std::to_string(pagesPort) +
                                "/directory/big/" + std::to_string(rooms);
        std::vector<double> pauses, idles, loads, kept, later, peaks;
        double pageMb = 0;
        for (int run = 0; run < 5; ++run) {
            ChooseCategory(3);  // a small list first
            AwaitLoads();
            Settle(200);
            // The idle window is watched for as long as the previous load took, so both figures
            // have the same time in which to catch a stray pause. The first run has no load to
            // copy and takes one second.
            const double idleFor = loads.empty() ? 1000 : loads.back();
            idles.push_back(LongestUnanswered([&] { Settle(static_cast<int>(idleFor)); }));
            // The small list and its text go before the baseline is read, or their memory would be
            // subtracted from what the large load keeps. Clearing the text alone would leave its
            // capacity allocated.
            QtServices().ListClear(controls::main_window::kRoomList);
            PageText.clear();
            PageText.shrink_to_fit();
            Settle(100);
            // The baseline, in KB, for all three memory figures of this run; each is a difference
            // from it, divided by 1024 for MB.
            const long before = rivano::test::RssKb();
            rivano::test::ResetPeak();  // the peak starts from here
            double loadMs = 0;
            pauses.push_back(LongestUnanswered([&] {
                const auto t = Clock::now();
                // LoadDirectory only starts the load, and AwaitLoads turns the loop until the rows
                // are in. The clock runs inside the work, so the probe's two 100 ms margins stay
                // out of the load's time.
                LoadDirectory(url);
                AwaitLoads();
                loadMs = Ms(t, Clock::now());
            }));
            loads.push_back(loadMs);
            const int listed = QtServices().ListRowCount(controls::main_window::kRoomList);
            // Any other count means the load failed or was cut short, and its times and memory
            // would describe some other amount of work; the run ends with 1 instead of printing
            // them.
            if (listed != rooms) {
                std::printf("%d rooms listed of %d; page %zu bytes, %d matches\n", listed, rooms,
                            PageText.size(), PageRegex->MatchCount());
                ExitProgram(1);
            }
            pageMb = static_cast<double>(PageText.size()) / (1 << 20);
            kept.push_back(static_cast<double>(rivano::test::RssKb() - before) / 1024);
            peaks.push_back(static_cast<double>(rivano::test::StatusKb("VmHWM:") - before) / 1024);
            // Same baseline, second reading: the difference between "kept" and "kept, later" is
            // what was given back in these 2.5 seconds.
            Settle(2500);
            later.push_back(static_cast<double>(rivano::test::RssKb() - before) / 1024);
        }
        // The pauses are printed with their extremes, since the worst one matters; the other
        // columns give only the median, which a single odd run of the five cannot move far.
        const Spread p = SpreadOf(pauses), i = SpreadOf(idles), l = SpreadOf(loads);
        std::printf(
            "%-10d %6.1f / %6.1f / %6.1f      %6.1f / %6.1f / %6.1f      %-10.0f %-8.1f %-10.0f "
            "%-12.0f %.0f\n",
            rooms, p.min, p.median, p.max, i.min, i.median, i.max, l.median, pageMb,
            SpreadOf(kept).median, SpreadOf(later).median, SpreadOf(peaks).median);
        std::fflush(stdout);
    }
}

}  // namespace

// Starts the demo site and a page server of its own, leaves a hook for the measurements, and then
// runs the real program. The servers and pages are locals that the lambdas below hold by
// reference; this works because main stays inside ProgramEntry while they run. Only the first
// argument is looked at.
int main(int argc, char** argv) {
    // --handover: only the start-up figures, then out (bench/handover runs
    // this ten times over).
    const bool handoverOnly = argc > 1 && std::string(argv[1]) == "--handover";
    // --pauses: only the longest pauses of large loads (see Pauses).
    const bool pausesOnly = argc > 1 && std::string(argv[1]) == "--pauses";
    demo::DemoSite site;
    if (site.Start(0) < 0) return 1;
    httplib::Server pages;
    const std::string page120 = bench::DirectoryPage(120);
    pages.Get("/directory/game/DOTA2", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(page120, "text/html; charset=utf-8");
    });
    // 1.7 MB at 100 KB/s: 10 KB every 100 ms, some 17 s in all.
    std::string slowPage = bench::DirectoryPage(120);
    // Padding with spaces makes the page long without adding rooms: 1,740,800 bytes but still 120
    // to match, so the slow load is nearly all arrival.
    slowPage.resize(1700 * 1024, ' ');
    pages.Get("/directory/slow", [&](const httplib::Request&, httplib::Response& res) {
        // The server calls the provider again and again, after this handler has returned, until
        // the whole length is sent. It may therefore use only what outlives the request, here
        // slowPage.
        res.set_content_provider(slowPage.size(), "text/html; charset=utf-8",
                                 [&](size_t offset, size_t, httplib::DataSink& sink) {
                                     // Sleeps on a thread of the server, not on the window's.
                                     std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                     // Never reads past the end. At the present size the page is
                                     // exactly 170 pieces of 10 KB, so the shorter last piece
                                     // arises only if the size is changed.
                                     const size_t n =
                                         std::min<size_t>(10 * 1024, slowPage.size() - offset);
                                     return sink.write(slowPage.data() + offset, n);
                                 });
    });
    // Directory pages of 120 and 12,000 rooms with a real footer, for the
    // click-to-painted figures.
    const std::string page120Footer = bench::DirectoryPage(120, true);
    const std::string page12000 = bench::DirectoryPage(12000, true);
    pages.Get(R"(/directory/rooms/(\d+))",
              [&](const httplib::Request& req, httplib::Response& res) {
                  // Any number but 120 gets the 12,000-room page.
                  res.set_content(req.matches[1] == "120" ? page120Footer : page12000,
                                  "text/html; charset=utf-8");
              });
    std::map<std::string, std::string> bigPages;
    std::mutex bigMutex;
    pages.Get(R"(/directory/big/(\d+))", [&](const httplib::Request& req, httplib::Response& res) {
        // The server may answer requests on several threads at once, and the map is filled on
        // demand; the lock covers both the building and the copy into the response.
        std::lock_guard lock(bigMutex);
        std::string& page = bigPages[req.matches[1]];
        // Up to 120,000 rooms of the real shape; past that, as lean as a
        // million rooms under the body cap can be, and then the smallest.
        const int n = std::stoi(req.matches[1]);
        // An empty string marks a size not asked for yet. The page is built within the first
        // request, so the first of the five loads in Pauses also bears its building time and
        // memory, which the medians leave out. For 1,000,000 rooms the second argument is true,
        // for 4,500,000 false.
        if (page.empty())
            page = n <= 120000 ? bench::DirectoryPage(n, true) : bench::BarePage(n, n <= 1000000);
        res.set_content(page, "text/html; charset=utf-8");
    });
    // Bound before the thread starts, so the port is already known for the addresses made from it.
    const int pagesPort = pages.bind_to_any_port("127.0.0.1");
    std::thread pagesThread([&] { pages.listen_after_bind(); });
    SiteRoot = site.root();

    // Static, so the lambdas reach them without capturing them. A default time point means "not
    // seen yet".
    static Clock::time_point splashShown, mainShown;
    // ProgramEntry calls this after the splash is loaded and before the loop starts, when the
    // application object exists to own the timer.
    SetStartupHookForTesting([&] {
        auto* poll = new QTimer(qApp);
        QObject::connect(
            poll, &QTimer::timeout, poll,
            [poll, &pages, &pagesThread, &site, pagesPort, handoverOnly, pausesOnly] {
                QWidget* splash = FindWindow(ui::FromUtf8(controls::splash::kWindow));
                // The first tick that finds the splash exposed sets the time and later ticks leave
                // it. The window handle is null until the native window exists.
                if (splashShown == Clock::time_point() && splash && splash->windowHandle() &&
                    splash->windowHandle()->isExposed())
                    splashShown = Clock::now();
                QWidget* main = FindWindow(ui::FromUtf8(controls::main_window::kWindow));
                if (!main || !main->windowHandle() || !main->windowHandle()->isExposed()) return;
                // Must come first: the work below turns the event loop, and a running timer would
                // enter this handler again. The timer is stopped but not deleted, because the full
                // run refers to the copy of pagesPort held in this lambda.
                poll->stop();
                mainShown = Clock::now();
                if (handoverOnly) {
                    std::printf("splash shown to main window shown %.0f ms\n",
                                Ms(splashShown, mainShown));
                    std::fflush(stdout);
                    // The order matters: stop() makes listen_after_bind return, and only then can
                    // join() come back.
                    pages.stop();
                    pagesThread.join();
                    site.Stop();
                    ExitProgram(0);
                }
                if (pausesOnly) {
                    // A zero timer lets this handler return first, so the long work starts from
                    // the event loop and not from inside a timer's tick.
                    QTimer::singleShot(0, [&, pagesPort] {
                        Settle(1500);
                        Pauses(pagesPort);
                        pages.stop();
                        pagesThread.join();
                        site.Stop();
                        ExitProgram(0);
                    });
                    // Without this the full set of measurements would be queued as well.
                    return;
                }
                QTimer::singleShot(0, [&] {
                    // Lets the work of start-up die down, so that it counts neither in the idle
                    // memory nor in the first loads.
                    Settle(1500);
                    const long idle = rivano::test::RssKb();

                    const std::string url =
                        "http://127.0.0.1:" + std::to_string(pagesPort) + "/directory/game/DOTA2";
                    // The best run is kept because other activity on the machine can only add
                    // time.
                    double best = 1e9;
                    for (int i = 0; i < 20; ++i) {
                        const auto t = Clock::now();
                        LoadDirectory(url);
                        AwaitLoads();
                        best = std::min(best, Ms(t, Clock::now()));
                    }
                    const int rows = QtServices().ListRowCount(controls::main_window::kRoomList);

                    // A 5 ms timer on the window's thread during the slow load.
                    QTimer ticker;
                    // A tick can arrive only when the window's thread turns its loop, so a gap
                    // well over 5 ms is time the thread was held. Ticks at 100, 105 and 140 ms
                    // give a longest gap of 35.
                    ticker.setInterval(5);
                    Clock::time_point lastTick = Clock::now();
                    double longestGap = 0;
                    QObject::connect(&ticker, &QTimer::timeout, &ticker, [&] {
                        const auto now = Clock::now();
                        longestGap = std::max(longestGap, Ms(lastTick, now));
                        lastTick = now;
                    });
                    const auto slowStart = Clock::now();
                    // Starts the first gap here, leaving out the time spent setting up the ticker.
                    lastTick = slowStart;
                    ticker.start();
                    LoadDirectory("http://127.0.0.1:" + std::to_string(pagesPort) +
                                  "/directory/slow");
                    AwaitLoads();
                    ticker.stop();
                    // The page's matching and listing after the last byte, on
                    // this thread, counts too.
                    const double tail = Ms(lastTick, Clock::now());
                    // No tick will close this last stretch, so it is compared by hand. If the last
                    // tick came at 17,010 ms and the load ended at 17,048, the tail is 38 ms.
                    longestGap = std::max(longestGap, tail);
                    const double slowLoad = Ms(slowStart, Clock::now());
                    // Its parts on this thread, again: the match over the page the
                    // load left, and the 120 rows.
                    const auto matchStart = Clock::now();
                    PageRegex->CreateAndMatch(RoomPattern, PageText);
                    const double match = Ms(matchStart, Clock::now());

                    // From the click to the list painted with its rows: the
                    // load on its own, then the paint that follows it.
                    auto* list = FindWindow(ui::FromUtf8(controls::main_window::kWindow))
                                     ->findChild<ui::ReportList*>(
                                         ui::FromUtf8(controls::main_window::kRoomList));
                    // Each time is the best of five taken on its own, so the four in one Fill may
                    // come from different runs.
                    struct Fill {
                        int rooms;
                        double load, painted, fetch, match;
                    };
                    std::vector<Fill> fills;
                    for (const int rooms : {120, 12000}) {
                        const std::string roomsUrl =
                            "http://127.0.0.1:" + std::to_string(pagesPort) + "/directory/rooms/" +
                            std::to_string(rooms);
                        double bestLoad = 1e9, bestPainted = 1e9, bestFetch = 1e9, bestMatch = 1e9;
                        for (int i = 0; i < 5; ++i) {
                            // Its parts alone: the page fetched and decoded, and matched.
                            auto t0 = Clock::now();
                            // Runs on this thread from start to finish, without the event loop,
                            // which leaves the cost of fetching and decoding alone.
                            const TextValue text = Utf8ToGbk(BytesToText(HttpFetch(roomsUrl)));
                            bestFetch = std::min(bestFetch, Ms(t0, Clock::now()));
                            t0 = Clock::now();
                            PageRegex->CreateAndMatch(RoomPattern, text);
                            bestMatch = std::min(bestMatch, Ms(t0, Clock::now()));
                            LoadDirectory(url);  // another list first
                            AwaitLoads();
                            // Gives the other list time to be painted, so that its paint does not
                            // fall into the time measured next.
                            Settle(50);
                            const auto t = Clock::now();
                            LoadDirectory(roomsUrl);
                            AwaitLoads();
                            const auto loaded = Clock::now();
                            // The paint the load asked for, done now and waited for.
                            list->viewport()->repaint();
                            // Both times count from the same start, so "painted" includes the
                            // load.
                            bestLoad = std::min(bestLoad, Ms(t, loaded));
                            bestPainted = std::min(bestPainted, Ms(t, Clock::now()));
                            if (list->RowCount() != rooms) ExitProgram(1);
                        }
                        fills.push_back({rooms, bestLoad, bestPainted, bestFetch, bestMatch});
                    }

                    ChooseCategory(3);
                    AwaitLoads();
                    ClickRoom(0);
                    Settle(4000);
                    const long playing = rivano::test::RssKb();

                    for (int i = 0; i < 200; ++i) {
                        // Goes through categories 1 to 41 in turn: i = 40 gives 41 and i = 41
                        // gives 1 again. 200 loads make four full rounds and 36 more, ending on
                        // category 36.
                        ChooseCategory(1 + i % 41);
                        AwaitLoads();
                    }
                    Settle(2000);
                    const long loaded = rivano::test::RssKb();
                    for (int i = 0; i < 50; ++i) {
                        // The 50 clicks fall on the list the last load left; ClickRoom wraps round
                        // if it has fewer rows.
                        ClickRoom(i);
                        Settle(100);
                    }
                    Settle(3000);
                    const long soaked = rivano::test::RssKb();

                    std::printf("\n%-46s %12s\n", "figure", "value");
                    std::printf("%-46s %9.0f ms\n", "process start to splash shown",
                                Ms(g_start, splashShown));
                    std::printf("%-46s %9.0f ms\n", "splash shown to main window shown",
                                Ms(splashShown, mainShown));
                    std::printf("%-46s %9.2f ms\n",
                                "category load, 120 rooms on loopback (best of 20)", best);
                    std::printf("%-46s %9d\n", "  rows listed", rows);
                    for (const Fill& f : fills) {
                        std::printf("%-46s %9.2f ms\n",
                                    ("click to list painted, " + std::to_string(f.rooms) +
                                     " rooms (best of 5)")
                                        .c_str(),
                                    f.painted);
                        std::printf("%-46s %9.2f ms\n", "  of which the load", f.load);
                        std::printf("%-46s %9.2f ms\n", "    fetch and decode alone", f.fetch);
                        std::printf("%-46s %9.2f ms\n", "    match alone", f.match);
                        // An estimate by subtraction: a load of 40 ms, with 12 for the fetch and 8
                        // for the match, leaves 20 for the rows. As the bests may come from
                        // different runs, a small result can even fall below zero.
                        std::printf("%-46s %9.2f ms\n", "    so the rows, about",
                                    f.load - f.fetch - f.match);
                    }
                    std::printf("%-46s %9.0f ms\n", "1.7 MB page at 100 KB/s: the load", slowLoad);
                    std::printf("%-46s %9.1f ms\n", "  longest gap between 5 ms timer ticks",
                                longestGap);
                    std::printf("%-46s %9.1f ms\n", "  of which: after the last tick (match, list)",
                                tail);
                    std::printf("%-46s %9.1f ms\n", "  the match alone, again", match);
                    // Whole megabytes, rounded down: 210,900 KB prints as 205.
                    std::printf("%-46s %9ld MB\n", "RSS, main window idle", idle / 1024);
                    std::printf("%-46s %9ld MB\n", "RSS, after playing one room", playing / 1024);
                    std::printf("%-46s %9ld MB\n", "RSS, after 200 category loads", loaded / 1024);
                    std::printf("%-46s %9ld MB\n", "RSS, after 50 room clicks more", soaked / 1024);
                    // Measured from the figure after playing a room, so what the first playing
                    // took is not counted as growth. The difference is taken in KB before
                    // dividing, so it can be 1 MB off the difference of the printed rows.
                    std::printf("%-46s %+9ld MB\n", "growth over the soak",
                                (soaked - playing) / 1024);
                    std::fflush(stdout);
                    pages.stop();
                    pagesThread.join();
                    site.Stop();
                    ExitProgram(0);
                });
            });
        // Looks every 2 ms, which is about how late the two "shown" times can be while the loop is
        // turning.
        poll->start(2);
    });
    // A full run ends in one of the ExitProgram calls above, within the message loop.
    return ProgramEntry();
}
