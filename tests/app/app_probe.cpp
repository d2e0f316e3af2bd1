// The real program with a scenario played into it, for the tests of how the
// process ends: app_probe SCENARIO. It prints "released" when PageRegex is
// released and "box" when the fatal-error box is up; the "session" scenario
// also prints "listed" and "playing" as a user's visit gets that far. The
// "no-code-page" scenario plays a system without the GBK converter. The
// "*-during-load" scenarios close the program while a category page is still
// trickling in from a loopback server that would take minutes to finish.

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>
#include "ui/widgets.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "app/startup.h"
#include "demo-site/demo_site.h"
#include "directory/directory.h"
#include "tests/support/loopback_http.h"
#include "tests/support/menus.h"
#include "tests/support/pictures.h"
#include "ui/window_system.h"
#include "web/codepage.h"

namespace {

void Say(const char* what) {
    std::printf("%s\n", what);
    std::fflush(stdout);
}

// Runs `action` once `name` is a loaded window.
void WhenLoaded(const char* name, std::function<void(QWidget*)> action) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, name, action] {
        if (QWidget* w = rivano::FindWindow(QString::fromLatin1(name))) {
            timer->stop();
            timer->deleteLater();
            action(w);
        }
    });
    timer->start(50);
}

template <typename T>
T* Child(QWidget* window, const char* name) {
    return window->findChild<T*>(QString::fromUtf8(name));
}

// Runs `action` once `ready` holds, polling as a user's eye would.
void When(std::function<bool()> ready, std::function<void()> action) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ready, action] {
        if (!ready()) return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start(50);
}

// Watches the main window's native window from its first sight to the
// first list filled: a second native window (a new id, or the first one
// destroyed) is a window that vanished and came back.
class SurfaceWatch : public QObject {
public:
    explicit SurfaceWatch(QWidget* main)
        : QObject(main), main_(main), window_(main->windowHandle()), id_(main->winId()) {
        window_->installEventFilter(this);
    }
    bool Once() const {
        return destroyed_ == 0 && main_->windowHandle() == window_ && main_->winId() == id_;
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::PlatformSurface &&
            static_cast<QPlatformSurfaceEvent*>(event)->surfaceEventType() ==
                QPlatformSurfaceEvent::SurfaceAboutToBeDestroyed)
            ++destroyed_;
        return false;
    }

private:
    QWidget* main_;
    QPointer<QWindow> window_;
    WId id_;
    int destroyed_ = 0;
};

// A visit as a user makes it, with real input events: the games menu, its
// third category, the first room, the player, then the close button.
void PlaySession(QWidget* main) {
    auto* surface = new SurfaceWatch(main);
    auto* games = Child<QPushButton>(main, "按钮_游戏");
    auto* rooms = Child<rivano::ui::ReportList>(main, "超级列表框1");
    auto* browser = Child<QWebEngineView>(main, "超文本浏览框1");
    When([browser] { return browser->isVisible(); },
         [games] { rivano::test::ChooseFromMenu(games, 2); });
    When([=] { return rooms->rowCount() > 0; },
         [=] {
             Say("listed");
             Say(surface->Once() ? "one native window" : "native window made again");
             bool* loaded = new bool(false);
             QObject::connect(browser, &QWebEngineView::loadFinished, browser, [loaded](bool ok) {
                 if (ok) *loaded = true;
             });
             QTest::mouseClick(rooms->viewport(), Qt::LeftButton, {},
                               rooms->visualRect(rooms->model()->index(0, 1)).center());
             When([loaded] { return *loaded; },
                  [=] {
                      Say("playing");
                      delete loaded;
                      // Lets the player run a little before the window goes.
                      QTimer::singleShot(
                          1500, main, [main] { Child<QPushButton>(main, "按钮_关闭")->click(); });
                  });
         });
}

// Closes the fatal-error box as a user would, once it is up.
void CloseTheBoxWhenUp() {
    auto* closer = new QTimer(qApp);
    QObject::connect(closer, &QTimer::timeout, closer, [] {
        if (auto* box = qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
            Say("box");
            box->accept();
        }
    });
    closer->start(100);
}

// A directory page that sends a byte every 100 ms for ten minutes.
bool ServeEndlessPage(rivano::test::LoopbackHttp<>& http, const std::atomic<bool>& stopping) {
    http.server.Get(R"(/directory/.*)",
                    [&stopping](const httplib::Request&, httplib::Response& res) {
                        res.set_chunked_content_provider(
                            "text/html", [&stopping](size_t sent, httplib::DataSink& sink) {
                                if (stopping || sent > 6000) return false;
                                std::this_thread::sleep_for(std::chrono::milliseconds(100));
                                return sink.write(" ", 1);
                            });
                    });
    return http.Start();
}

// The main window is up with its browser joined.
bool Ready(QWidget* main) {
    return Child<QWebEngineView>(main, "超文本浏览框1")->isVisible();
}

// Work runs off the window's thread while the window waits (its busy
// pointer is up).
bool Waiting() {
    return QGuiApplication::overrideCursor() != nullptr;
}

// Chooses a category, then closes the program the way `close` does once
// the load is under way.
void CloseDuringLoad(QWidget* main, std::function<void(QWidget*)> close) {
    When([main] { return Ready(main); },
         [main, close] {
             When(Waiting, [main, close] { close(main); });
             QTest::mouseClick(Child<QPushButton>(main, "按钮_体育频道"), Qt::LeftButton, {},
                               QPoint(20, 10));
         });
}

// One room whose cover keeps a decoder busy for seconds: 90 scans (under
// the bound on scans) of a big progressive JPEG.
std::atomic<bool> g_coverServed{false};

bool ServeSlowCover(rivano::test::LoopbackHttp<>& http) {
    static const std::string cover = rivano::test::ScanRepeatJpeg(5600, 90).toStdString();
    http.server.Get("/cover", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(cover, "image/jpeg");
        g_coverServed = true;
    });
    http.server.Get(R"(/directory/.*)", [&http](const httplib::Request&, httplib::Response& res) {
        res.set_content("<a href=\"/room/1\" class=\"list\" title=\"t\"><img data-original=\"" +
                            http.url("/cover") + "\"><b class=\"title\">slow cover</b></a>",
                        "text/html");
    });
    return http.Start();
}

// Chooses a category, clicks its room, then the close button once the
// cover is being decoded.
void CloseDuringCover(QWidget* main) {
    auto* rooms = Child<rivano::ui::ReportList>(main, "超级列表框1");
    When([main] { return Ready(main); },
         [main] {
             QTest::mouseClick(Child<QPushButton>(main, "按钮_体育频道"), Qt::LeftButton, {},
                               QPoint(20, 10));
         });
    When([rooms] { return rooms->rowCount() > 0; },
         [main, rooms] {
             // Once the cover has arrived and the window waits for its decoding.
             When([] { return g_coverServed && Waiting(); }, [main] {
                 QTest::mouseClick(Child<QPushButton>(main, "按钮_关闭"), Qt::LeftButton);
             });
             QTest::mouseClick(rooms->viewport(), Qt::LeftButton, {},
                               rooms->visualRect(rooms->model()->index(0, 1)).center());
         });
}

}  // namespace

int main(int argc, char** argv) {
    const std::string scenario = argc > 1 ? argv[1] : "";
    rivano::demo::DemoSite site;
    if (scenario == "session") {
        if (site.Start(0) <= 0) return 2;
        rivano::SiteRoot = site.root();
    }
    if (scenario == "no-code-page") {
        // A system without the converter; the box comes before any window.
        rivano::UseCodePageForTesting("NO-SUCH-CODE-PAGE");
        qAddPreRoutine(CloseTheBoxWhenUp);
    }
    std::atomic<bool> stopping{false};
    rivano::test::LoopbackHttp<> endless;
    if (scenario.ends_with("-during-load")) {
        if (!ServeEndlessPage(endless, stopping)) return 2;
        rivano::SiteRoot = endless.url("/");
    }
    rivano::test::LoopbackHttp<> covers;
    if (scenario == "close-button-during-cover") {
        if (!ServeSlowCover(covers)) return 2;
        rivano::SiteRoot = covers.url("/");
    }
    rivano::SetReleaseObserverForTesting([] { Say("released"); });
    rivano::SetStartupHookForTesting([scenario] {
        if (scenario == "splash-esc" || scenario == "splash-esc-late") {
            // Late: once the browser engine is up for the main window.
            const int after = scenario == "splash-esc" ? 0 : 1200;
            WhenLoaded("SplashWindow", [after](QWidget* splash) {
                QTimer::singleShot(after, splash, [splash] {
                    QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                    QApplication::sendEvent(splash, &press);
                });
            });
            WhenLoaded("MainWindow", [](QWidget*) { Say("main shown"); });
        } else if (scenario == "close-button" || scenario == "platform") {
            WhenLoaded("MainWindow", [scenario](QWidget* main) {
                if (scenario == "platform")
                    Say(QGuiApplication::platformName().toUtf8().constData());
                When([main] { return Ready(main); }, [main] {
                    main->findChild<QPushButton*>(QStringLiteral("按钮_关闭"))->click();
                });
            });
        } else if (scenario == "ctrl-q" || scenario == "ctrl-w") {
            WhenLoaded("MainWindow", [scenario](QWidget* main) {
                When([main] { return Ready(main); }, [main, scenario] {
                    QTest::keyClick(main, scenario == "ctrl-q" ? Qt::Key_Q : Qt::Key_W,
                                    Qt::ControlModifier);
                });
            });
        } else if (scenario == "system-close") {
            WhenLoaded("MainWindow", [](QWidget* main) {
                When([main] { return Ready(main); }, [main] { main->close(); });
            });
        } else if (scenario == "session") {
            WhenLoaded("MainWindow", PlaySession);
        } else if (scenario == "close-button-during-load") {
            WhenLoaded("MainWindow", [](QWidget* main) {
                CloseDuringLoad(main, [](QWidget* w) {
                    QTest::mouseClick(Child<QPushButton>(w, "按钮_关闭"), Qt::LeftButton);
                });
            });
        } else if (scenario == "close-button-during-cover") {
            WhenLoaded("MainWindow", [](QWidget* main) { CloseDuringCover(main); });
        } else if (scenario == "system-close-during-load") {
            WhenLoaded("MainWindow", [](QWidget* main) {
                CloseDuringLoad(main, [](QWidget* w) { w->close(); });
            });
        } else if (scenario == "out-of-memory") {
            WhenLoaded("MainWindow", [](QWidget* main) {
                When([main] { return Ready(main); }, [] {
                    CloseTheBoxWhenUp();
                    volatile size_t huge = size_t(1) << 60;
                    void* p = ::operator new(huge);
                    static_cast<char*>(p)[0] = 1;
                    Say("allocated?");
                });
            });
        }
    });
    const int code = rivano::ProgramEntry();
    stopping = true;
    return code;
}
