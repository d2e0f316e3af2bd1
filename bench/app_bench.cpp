// The whole program under a display (xvfb-run -a build/bench/app_bench):
// start-up times, a category load of 120 rooms on loopback, and the
// resident memory idle, after playing a room and after a soak of 200
// category loads and 50 room clicks against the demo site.

#include <httplib.h>

#include <QApplication>
#include <QTableWidget>
#include <QTimer>
#include <QWindow>

#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>

#include "catalogue.h"
#include "demo_site.h"
#include "directory.h"
#include "pages.h"
#include "rss.h"
#include "startup.h"
#include "window_system.h"

using namespace rivano;
using Clock = std::chrono::steady_clock;

namespace {

const Clock::time_point g_start = Clock::now();

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

void Settle(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) {
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

void ClickRoom(int row) {
    auto* list = FindWindow(QStringLiteral("MainWindow"))
                     ->findChild<QTableWidget*>(QStringLiteral("超级列表框1"));
    if (list->rowCount() == 0) return;
    list->selectRow(row % list->rowCount());
    ShowRoom();
}

}  // namespace

int main() {
    demo::DemoSite site;
    if (site.Start(0) < 0) return 1;
    httplib::Server pages;
    const std::string page120 = bench::DirectoryPage(120);
    pages.Get("/directory/game/DOTA2", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(page120, "text/html; charset=utf-8");
    });
    const int pagesPort = pages.bind_to_any_port("127.0.0.1");
    std::thread pagesThread([&] { pages.listen_after_bind(); });
    SiteRoot = site.root();

    static Clock::time_point splashShown, mainShown;
    SetStartupHookForTesting([&] {
        auto* poll = new QTimer(qApp);
        QObject::connect(poll, &QTimer::timeout, [poll, &pages, &pagesThread, &site, pagesPort] {
            QWidget* splash = FindWindow(QStringLiteral("SplashWindow"));
            if (splashShown == Clock::time_point() && splash && splash->windowHandle() &&
                splash->windowHandle()->isExposed())
                splashShown = Clock::now();
            QWidget* main = FindWindow(QStringLiteral("MainWindow"));
            if (!main || !main->windowHandle() || !main->windowHandle()->isExposed()) return;
            poll->stop();
            mainShown = Clock::now();
            QTimer::singleShot(0, [&] {
                Settle(1500);
                const long idle = rivano::test::RssKb();

                const std::string url =
                    "http://127.0.0.1:" + std::to_string(pagesPort) + "/directory/game/DOTA2";
                double best = 1e9;
                for (int i = 0; i < 20; ++i) {
                    const auto t = Clock::now();
                    LoadDirectory(url);
                    best = std::min(best, Ms(t, Clock::now()));
                }
                const int rows = QtServices().ListRowCount("超级列表框1");

                ChooseCategory(3);
                ClickRoom(0);
                Settle(4000);
                const long playing = rivano::test::RssKb();

                for (int i = 0; i < 200; ++i) {
                    ChooseCategory(1 + i % 41);
                    QCoreApplication::processEvents();
                }
                Settle(2000);
                const long loaded = rivano::test::RssKb();
                for (int i = 0; i < 50; ++i) {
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
                std::printf("%-46s %9.2f ms\n", "category load, 120 rooms on loopback (best of 20)",
                            best);
                std::printf("%-46s %9d\n", "  rows listed", rows);
                std::printf("%-46s %9ld MB\n", "RSS, main window idle", idle / 1024);
                std::printf("%-46s %9ld MB\n", "RSS, after playing one room", playing / 1024);
                std::printf("%-46s %9ld MB\n", "RSS, after 200 category loads", loaded / 1024);
                std::printf("%-46s %9ld MB\n", "RSS, after 50 room clicks more", soaked / 1024);
                std::printf("%-46s %+9ld MB\n", "growth over the soak", (soaked - playing) / 1024);
                std::fflush(stdout);
                pages.stop();
                pagesThread.join();
                site.Stop();
                ExitProgram(0);
            });
        });
        poll->start(2);
    });
    return ProgramEntry();
}
