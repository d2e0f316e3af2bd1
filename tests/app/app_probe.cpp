// The real program with a scenario played into it, for the tests of how the
// process ends: app_probe SCENARIO. It prints "released" when PageRegex is
// released and "box" when the fatal-error box is up; the "session" scenario
// also prints "listed" and "playing" as a user's visit gets that far. The
// "no-code-page" scenario plays a system without the GBK converter. The
// "close-MOMENT-by-HOW" scenarios close the program at one moment of a
// visit (see CloseAt) by the close button, the window manager's close,
// Ctrl+Q, Ctrl+W or Alt+F4 (the window manager's key), and
// say whether work was under way off the window's thread as the close came.

#include <QApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMessageBox>
#include <QPlatformSurfaceEvent>
#include <QPointer>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QTimer>
#include <QWebEngineView>
#include <QWindow>
#include "ui/widgets.h"

#include <X11/keysym.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstring>
#include <new>
#include <thread>

#include "app/startup.h"
#include "demo-site/demo_site.h"
#include "directory/directory.h"
#include "tests/support/drag.h"
#include "tests/support/loopback_http.h"
#include "tests/support/menus.h"
#include "tests/support/pictures.h"
#include "tests/support/rooms.h"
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

// Runs `action` once `ready` holds, polling as a user's eye would, or
// every `everyMs` for moments that last well under a second.
void When(std::function<bool()> ready, std::function<void()> action, int everyMs = 50) {
    auto* timer = new QTimer(qApp);
    timer->setTimerType(Qt::PreciseTimer);
    QObject::connect(timer, &QTimer::timeout, timer, [timer, ready, action] {
        if (!ready()) return;
        timer->stop();
        timer->deleteLater();
        action();
    });
    timer->start(everyMs);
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
    When([=] { return rooms->RowCount() > 0; },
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

// The main window is up with its browser joined.
bool Ready(QWidget* main) {
    return Child<QWebEngineView>(main, "超文本浏览框1")->isVisible();
}

// Work runs off the window's thread while the window waits (its busy
// pointer is up).
bool Waiting() {
    return QGuiApplication::overrideCursor() != nullptr;
}

// Pages that keep the window waiting at each moment of a visit: a
// directory page or a room page trickling in (a byte every 100 ms for ten
// minutes), a directory page big enough that its match and rows take a
// good part of a second once it is all in, a room whose cover keeps a
// decoder busy for seconds (90 scans, under the bound on scans, of a big
// progressive JPEG), and a player that fills the screen when clicked.
struct Moments {
    rivano::test::LoopbackHttp<> http;
    std::atomic<bool> stopping{false};
    std::atomic<bool> pageSent{false};
    std::atomic<bool> coverServed{false};
    std::atomic<bool> trickleAsked{false};

    void Trickle(const std::string& route) {
        http.server.Get(route, [this](const httplib::Request&, httplib::Response& res) {
            trickleAsked = true;
            res.set_chunked_content_provider(
                "text/html", [this](size_t sent, httplib::DataSink& sink) {
                    if (stopping || sent > 6000) return false;
                    std::this_thread::sleep_for(std::chrono::milliseconds(100));
                    return sink.write(" ", 1);
                });
        });
    }
    void OneRoom(const std::string& cover) {
        http.server.Get(
            R"(/directory/.*)", [this, cover](const httplib::Request&, httplib::Response& res) {
                res.set_content(rivano::test::RoomAnchor(
                                    "room/1", cover.empty() ? "" : http.url(cover), "one room"),
                                "text/html");
            });
    }
    bool Start(const std::string& moment) {
        if (moment == "transfer") {
            Trickle(R"(/directory/.*)");
        } else if (moment == "match") {
            static const std::string page = rivano::test::RoomsPage(600000);
            http.server.Get(R"(/directory/.*)",
                            [this](const httplib::Request&, httplib::Response& res) {
                                res.set_content_provider(
                                    page.size(), "text/html",
                                    [this](size_t offset, size_t length, httplib::DataSink& sink) {
                                        const size_t n = std::min<size_t>(length, 1 << 20);
                                        if (!sink.write(page.data() + offset, n)) return false;
                                        if (offset + n == page.size()) pageSent = true;
                                        return true;
                                    });
                            });
        } else if (moment == "cover") {
            static const std::string cover = rivano::test::ScanRepeatJpeg(5600, 90).toStdString();
            http.server.Get("/cover", [this](const httplib::Request&, httplib::Response& res) {
                res.set_content(cover, "image/jpeg");
                coverServed = true;
            });
            OneRoom("/cover");
        } else if (moment == "room-page") {
            OneRoom("");
            Trickle("/room/1");
        } else if (moment == "full-screen") {
            OneRoom("");
            http.server.Get("/room/1", [this](const httplib::Request&, httplib::Response& res) {
                res.set_content(rivano::test::RoomPage(http.url("/player")), "text/html");
            });
            http.server.Get("/player", [](const httplib::Request&, httplib::Response& res) {
                res.set_content(R"html(<html><body style="margin:0;background:#248"
onclick="document.documentElement.requestFullscreen()"></body></html>)html",
                                "text/html");
            });
        }
        return http.Start();
    }
};

// Says, as the close comes, whether work runs off the window's thread.
class CloseWatch : public QObject {
public:
    explicit CloseWatch(QWidget* main) : QObject(main), main_(main) {
        qApp->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const bool button = event->type() == QEvent::MouseButtonRelease &&
                            watched->objectName() == QStringLiteral("按钮_关闭");
        const bool system = event->type() == QEvent::Close && watched == main_;
        bool keys = false;
        if (event->type() == QEvent::ShortcutOverride) {
            const auto* key = static_cast<QKeyEvent*>(event);
            keys = key->modifiers() == Qt::ControlModifier &&
                   (key->key() == Qt::Key_Q || key->key() == Qt::Key_W);
        }
        if ((button || system || keys) && !said_) {
            said_ = true;
            Say(Waiting() ? "closed while work runs" : "closed with nothing running");
        }
        return false;
    }

private:
    QWidget* main_;
    bool said_ = false;
};

// Plays a visit up to `moment`, then closes the program `how`.
void CloseAt(QWidget* main, Moments& at, const std::string& moment, const std::string& how) {
    new CloseWatch(main);
    auto close = [main, how] {
        if (how == "button")
            QTest::mouseClick(Child<QPushButton>(main, "按钮_关闭"), Qt::LeftButton);
        else if (how == "ctrl-q")
            rivano::test::PressKey(XK_q, XK_Control_L);
        else if (how == "ctrl-w")
            rivano::test::PressKey(XK_w, XK_Control_L);
        else if (how == "alt-f4")
            rivano::test::PressKey(XK_F4, XK_Alt_L);  // the window manager's binding
        else
            rivano::test::CloseByWindowManager(main);
    };
    auto* rooms = Child<rivano::ui::ReportList>(main, "超级列表框1");
    auto* browser = Child<QWebEngineView>(main, "超文本浏览框1");
    auto chooseCategory = [main] {
        QTest::mouseClick(Child<QPushButton>(main, "按钮_体育频道"), Qt::LeftButton, {},
                          QPoint(20, 10));
    };
    auto openRoom = [rooms] {
        QTest::mouseClick(rooms->viewport(), Qt::LeftButton, {},
                          rooms->visualRect(rooms->model()->index(0, 1)).center());
    };
    When([main] { return Ready(main); },
         [=, &at] {
             if (moment == "idle") return close();
             if (moment == "transfer") When(Waiting, close, 1);
             if (moment == "match") When([&at] { return at.pageSent && Waiting(); }, close, 1);
             chooseCategory();
             if (moment == "transfer" || moment == "match") return;
             When([rooms] { return rooms->RowCount() > 0; },
                  [=, &at] {
                      if (moment == "cover")
                          When([&at] { return at.coverServed && Waiting(); }, close, 1);
                      if (moment == "room-page")
                          When([&at] { return at.trickleAsked && Waiting(); }, close, 1);
                      if (moment == "full-screen") {
                          // The user clicks the player until it fills the screen: a
                          // click before its first frame may find no page to take it.
                          auto fullScreen = [main] {
                              auto* player =
                                  main->findChild<QWidget*>(QStringLiteral("fullScreenPlayer"));
                              return player && player->isVisible() && player->isFullScreen();
                          };
                          When([browser] { return browser->focusProxy() != nullptr; },
                               [=] {
                                   auto* clicker = new QTimer(browser);
                                   QObject::connect(clicker, &QTimer::timeout, browser, [=] {
                                       if (fullScreen()) {
                                           clicker->stop();
                                           close();
                                       } else {
                                           rivano::test::Click(browser, browser->rect().center());
                                       }
                                   });
                                   clicker->start(500);
                               });
                      }
                      openRoom();
                  });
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
    Moments moments;
    std::string moment, how;
    if (scenario.starts_with("close-") && scenario.find("-by-") != std::string::npos) {
        const size_t by = scenario.find("-by-");
        moment = scenario.substr(6, by - 6);
        how = scenario.substr(by + 4);
        if (!moments.Start(moment)) return 2;
        rivano::SiteRoot = moments.http.url("/");
    }
    rivano::SetReleaseObserverForTesting([] { Say("released"); });
    rivano::SetStartupHookForTesting([&moments, scenario, moment, how] {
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
        } else if (scenario == "placement") {
            // Where the window opens, and the area of the screen it opens on
            // (the one the pointer is on), in the desktop's coordinates.
            const QByteArray pointer = qgetenv("RIVANO_PROBE_POINTER");
            if (!pointer.isEmpty()) {
                const QList<QByteArray> xy = pointer.split(',');
                QCursor::setPos(xy.value(0).toInt(), xy.value(1).toInt());
            }
            WhenLoaded("MainWindow", [](QWidget* main) {
                When([main] { return Ready(main); },
                     [main] {
                         const QRect w = main->frameGeometry();
                         QScreen* screen = QGuiApplication::screenAt(QCursor::pos());
                         const QRect a = (screen ? screen : main->screen())->availableGeometry();
                         Say(QStringLiteral("window %1 %2 %3 %4 area %5 %6 %7 %8")
                                 .arg(w.x())
                                 .arg(w.y())
                                 .arg(w.width())
                                 .arg(w.height())
                                 .arg(a.x())
                                 .arg(a.y())
                                 .arg(a.width())
                                 .arg(a.height())
                                 .toUtf8()
                                 .constData());
                         main->findChild<QPushButton*>(QStringLiteral("按钮_关闭"))->click();
                     });
            });
        } else if (scenario == "system-close") {
            WhenLoaded("MainWindow", [](QWidget* main) {
                When([main] { return Ready(main); }, [main] { main->close(); });
            });
        } else if (scenario == "session") {
            WhenLoaded("MainWindow", PlaySession);
        } else if (!moment.empty()) {
            WhenLoaded("MainWindow", [&moments, moment, how](QWidget* main) {
                CloseAt(main, moments, moment, how);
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
    moments.stopping = true;
    return code;
}
