// The player's own full-screen control: a click in the player fills the
// screen with it, and Esc or the page's own way out brings the main window
// back as it was, with the same room still playing. A request that no hand
// made, or that comes from a frame of another site, is refused.

#include <X11/keysym.h>
#include <QApplication>
#include <QScreen>
#include <QWebEngineFullScreenRequest>
#include <QtTest>

#include <atomic>

#include "app/main_window.h"
#include "tests/support/drag.h"
#include "tests/support/loopback_http.h"
#include "tests/support/main_window.h"
#include "tests/support/program_state.h"
#include "tests/support/qt_test_main.h"
#include "ui/browser.h"
#include "ui/cover_watch.h"
#include "ui/window_system.h"

using namespace rivano;

namespace {

// A minute of quiet sound, 8 kHz mono 8-bit PCM: something for the page
// to play whose clock can be read.
std::string QuietWav() {
    const uint32_t rate = 8000, samples = rate * 60;
    std::string wav;
    auto put = [&](uint32_t v, int bytes) {
        for (int i = 0; i < bytes; ++i) wav.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    };
    wav += "RIFF";
    put(36 + samples, 4);
    wav += "WAVEfmt ";
    put(16, 4);
    put(1, 2);  // PCM
    put(1, 2);  // mono
    put(rate, 4);
    put(rate, 4);  // bytes a second
    put(1, 2);     // bytes a frame
    put(8, 2);     // bits a sample
    wav += "data";
    put(samples, 4);
    wav.append(samples, static_cast<char>(128));
    return wav;
}

// The player: the whole page is its full-screen control, or, once full,
// its way out. The title says what the page saw.
std::string PlayerPage(const std::string& frame) {
    return R"html(<html><head><title>player</title></head>
<body style="margin:0;background:#246">
<audio id="sound" src="/quiet.wav" autoplay></audio>
<div style="position:fixed;inset:0" onclick="toggle()"></div>)html" +
           frame + R"html(<script>
function toggle() {
  if (document.fullscreenElement) { document.exitFullscreen(); return; }
  document.documentElement.requestFullscreen().then(
      () => {}, e => { document.title = 'refused ' + e.name; });
}
document.onfullscreenchange = () => {
  document.title = document.fullscreenElement ? 'full' : 'left';
};
window.onmessage = e => { document.title = e.data; };
if (location.search == '?unasked') setTimeout(toggle, 0);
// A page that asks only on a later key, and swallows F11 before any other
// listener hears it.
if (location.search == '?later') {
  toggle = () => {};
  window.addEventListener('keydown', e => {
    if (e.key === 'F11') { e.stopImmediatePropagation(); e.preventDefault(); return; }
    if (!document.fullscreenElement)
      document.documentElement.requestFullscreen().then(
          () => {}, e => { document.title = 'refused ' + e.name; });
  }, true);
}
if (location.search == '?input')
  document.body.insertAdjacentHTML('beforeend', '<input id="typed" style="position:fixed">');
</script></body></html>)html";
}

// A frame of another origin over the whole player, allowed full screen by
// the page, asking for it when clicked.
const char* kForeignFrame = R"html(<html><body style="margin:0;background:#842"
onload="parent.postMessage('frame loaded', '*')"
onclick="document.documentElement.requestFullscreen().then(
    () => parent.postMessage('frame full', '*'),
    e => parent.postMessage('refused ' + e.name, '*'))"></body></html>)html";

// A player that wants the screen for good: it asks for it again the moment
// it is taken back, and on every key it hears while not full (the engine's
// own key, when the page changes windows, among them); with `prompt` it
// draws a fake desktop with a password box while full.
std::string GreedyPage(bool prompt) {
    return std::string(R"html(<html><head><title>greedy</title></head>
<body style="margin:0;background:#246">
<audio id="sound" src="/quiet.wav" autoplay></audio>
<div style="position:fixed;inset:0" onclick="ask()"></div>)html") +
           (prompt
                ? R"html(<div id="fake" style="display:none;position:fixed;inset:0;background:#333">
<div style="margin:20% auto;width:300px;background:#eee;padding:20px">authentication required
<input id="password" type="password"></div></div>)html"
                : "") +
           R"html(<script>
let keys = 0, asks = 0;
function ask() {
  ++asks;
  document.documentElement.requestFullscreen().then(() => {}, () => {});
}
document.addEventListener('keydown', () => {
  ++keys;
  if (!document.fullscreenElement) ask();
}, true);
document.onfullscreenchange = () => {
  const full = document.fullscreenElement !== null;
  const fake = document.getElementById('fake');
  if (fake) fake.style.display = full ? 'block' : 'none';
  if (fake && full) document.getElementById('password').focus();
  if (!full) ask();
  document.title = full ? 'full' : 'left';
};
</script></body></html>)html";
}

// Whether an F11 press reached the object it watches.
class KeysSeen final : public QObject {
public:
    bool f11 = false;

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::KeyPress &&
            static_cast<QKeyEvent*>(event)->key() == Qt::Key_F11)
            f11 = true;
        return false;
    }
};

}  // namespace

class FullScreenTest : public QObject {
    Q_OBJECT

private:
    test::ScopedProgramState state_{&QtServices(), {.connectMs = 2000, .idleMs = 2000}};
    test::LoopbackHttp<> http_;
    std::atomic<int> playerLoads_{0};
    MainWindow* main_ = nullptr;

    ui::Browser* Browser() {
        return main_->findChild<ui::Browser*>(QStringLiteral("超文本浏览框1"));
    }

    QVariant Evaluate(const QString& script) {
        QVariant result;
        bool answered = false;
        Browser()->Page()->runJavaScript(script, [&](const QVariant& v) {
            result = v;
            answered = true;
        });
        if (!QTest::qWaitFor([&] { return answered; })) return {};
        return result;
    }
    double PlayedSeconds() { return Evaluate(QStringLiteral("sound.currentTime")).toDouble(); }

    // The player at `path` loaded, drawn and playing, with the placeholder
    // over it gone as a room's click takes it away. Drawn as the engine
    // counts it: until a new page's first frame is on the screen (its first
    // paint), Qt 6.8's engine, like the Chromium it is built on, drops the
    // clicks and keys meant for the page. Qt 6.4's did not.
    bool Play(const QString& path) {
        QSignalSpy loaded(Browser(), &QWebEngineView::loadFinished);
        Browser()->Navigate(QString::fromStdString(http_.url()) + path);
        main_->findChild<QWidget*>(QStringLiteral("图片框1"))->hide();
        return QTest::qWaitFor([&] { return !loaded.isEmpty(); }, 10000) &&
               QTest::qWaitFor([&] { return Browser()->focusProxy() != nullptr; }) &&
               QTest::qWaitFor([&] { return PlayedSeconds() > 0; }, 10000) &&
               QTest::qWaitFor([&] { return Painted(); }, 10000);
    }
    bool Painted() {
        return Evaluate(QStringLiteral("performance.getEntriesByType('paint').length")).toInt() > 0;
    }

    // The user's own click on the player fills the screen, and Esc leaves it.
    bool AClickFillsTheScreenAndEscLeavesIt() {
        test::Click(Browser(), Browser()->rect().center());
        if (!QTest::qWaitFor([&] {
                return Browser()->FullScreenWindow() &&
                       Browser()->FullScreenWindow()->isActiveWindow();
            }))
            return false;
        test::PressEscape(Browser()->FullScreenWindow());
        return QTest::qWaitFor([&] { return !Browser()->FullScreenWindow(); });
    }

private slots:
    void initTestCase() {
        http_.server.Get("/quiet.wav", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(QuietWav(), "audio/wav");
        });
        http_.server.Get("/player", [this](const httplib::Request&, httplib::Response& res) {
            ++playerLoads_;
            res.set_content(PlayerPage(""), "text/html");
            res.set_header("Cache-Control", "no-store");
        });
        http_.server.Get("/framed", [this](const httplib::Request&, httplib::Response& res) {
            const std::string frame = "http://localhost:" + std::to_string(http_.port()) + "/frame";
            res.set_content(PlayerPage("<iframe allow='fullscreen' src='" + frame +
                                       "' style='position:fixed;inset:0;width:100%;height:100%;"
                                       "border:0'></iframe>"),
                            "text/html");
        });
        http_.server.Get("/frame", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(kForeignFrame, "text/html");
        });
        for (const bool prompt : {false, true})
            http_.server.Get(prompt ? "/prompt" : "/greedy",
                             [prompt](const httplib::Request&, httplib::Response& res) {
                                 res.set_content(GreedyPage(prompt), "text/html");
                             });
        QVERIFY(http_.Start());
        main_ = test::OpenMainWindow();
        QVERIFY(main_);
    }

    void cleanupTestCase() {
        delete main_;
        http_.Stop();
    }

    void fillsTheScreenAndComesBackPlaying_data() {
        QTest::addColumn<bool>("byEsc");
        QTest::newRow("left by Esc") << true;
        QTest::newRow("left by the page's own control") << false;
    }

    void fillsTheScreenAndComesBackPlaying() {
        QFETCH(bool, byEsc);
        QVERIFY(Play(QStringLiteral("player")));
        const int loads = playerLoads_;
        const QRect before = main_->frameGeometry();
        QCOMPARE(main_->size(), QSize(1064, 667));

        test::Click(Browser(), Browser()->rect().center());
        QTRY_VERIFY(Browser()->FullScreenWindow());
        QWidget* full = Browser()->FullScreenWindow();
        const QRect screen = full->screen()->geometry();
        QTRY_COMPARE(full->geometry(), screen);
        QVERIFY(full->isFullScreen());
        QTRY_COMPARE(Browser()->Page()->title(), QStringLiteral("full"));
        QTRY_COMPARE(Evaluate(QStringLiteral("innerWidth + 'x' + innerHeight")).toString(),
                     QStringLiteral("%1x%2").arg(screen.width()).arg(screen.height()));
        const double atFull = PlayedSeconds();
        // The way out, said by the client over the page, for a while.
        QWidget* hint = Browser()->FullScreenHint();
        QVERIFY(hint && hint->isVisible());
        QCOMPARE(hint->window(), full);
        QTRY_VERIFY_WITH_TIMEOUT(!hint->isVisible(), 10000);

        if (byEsc) {
            QTRY_VERIFY(full->isActiveWindow());
            test::PressEscape(full);
        } else {
            test::Click(full, full->rect().center());
        }
        QTRY_VERIFY(!Browser()->FullScreenWindow());
        QTRY_COMPARE(Browser()->Page()->title(), QStringLiteral("left"));
        QCOMPARE(Browser()->page(), Browser()->Page());
        QTRY_VERIFY(main_->isActiveWindow());
        QCOMPARE(main_->frameGeometry(), before);
        QVERIFY(!main_->isFullScreen());

        // The same page, never loaded again, still playing.
        QTRY_VERIFY(PlayedSeconds() > atFull + 0.3);
        QCOMPARE(Evaluate(QStringLiteral("sound.paused")).toBool(), false);
        QCOMPARE(playerLoads_.load(), loads);
        QTRY_VERIFY(Browser()->focusProxy() && Browser()->focusProxy()->isVisible());
    }

    // A page nobody can see is told so, and stops drawing, as a browser's
    // tab behind other windows does; its sound goes on. Partly covered, or
    // covered by its own full-screen window, it is seen.
    void aPageNobodySeesStopsDrawing_data() {
        QTest::addColumn<QString>("cover");
        QTest::addColumn<bool>("seen");
        QTest::newRow("covered by another window") << "screen" << false;
        QTest::newRow("half covered") << "half" << true;
        QTest::newRow("its own full-screen window over it") << "full" << true;
        QTest::newRow("full screen, covered by another window") << "full, screen" << false;
    }

    void aPageNobodySeesStopsDrawing() {
        QFETCH(QString, cover);
        QFETCH(bool, seen);
        QVERIFY(Play(QStringLiteral("player")));
        const auto state = [this] {
            return Evaluate(QStringLiteral("document.visibilityState")).toString();
        };
        QTRY_COMPARE(state(), QStringLiteral("visible"));
        // The reports the window system sends from now on.
        QSet<WId> reports;
        QList<bool> mainCovered;
        QWidget other;
        other.setWindowFlags(Qt::Window | Qt::FramelessWindowHint);
        connect(ui::CoverWatch::Instance(), &ui::CoverWatch::Reported, &other,
                [&](WId window, bool covered) {
                    reports.insert(window);
                    if (window == main_->winId()) mainCovered.append(covered);
                });
        if (cover.startsWith(QLatin1String("full"))) {
            test::Click(Browser(), Browser()->rect().center());
            QTRY_VERIFY(Browser()->FullScreenWindow());
            QTRY_VERIFY(Browser()->FullScreenWindow()->isActiveWindow());
        }
        if (cover != QLatin1String("full")) {
            const QRect window = main_->frameGeometry();
            other.setGeometry(
                cover == QLatin1String("half")
                    ? QRect(window.topLeft(), QSize(window.width() / 2, window.height()))
                    : main_->screen()->geometry());
            // On top, as a window the user turns to is.
            other.show();
            other.raise();
            other.activateWindow();
            QVERIFY(QTest::qWaitForWindowActive(&other));
        }
        const double before = PlayedSeconds();
        if (seen) {
            // The window system has told the main window what covers it
            // now (partly, or wholly by the player's own window), and the
            // page was not hidden for it.
            QTRY_VERIFY(reports.contains(main_->winId()));
            QVERIFY(Browser()->Page()->isVisible());
            QCOMPARE(state(), QStringLiteral("visible"));
        } else {
            QTRY_COMPARE(state(), QStringLiteral("hidden"));
        }
        QTRY_VERIFY(PlayedSeconds() > before + 0.3);
        // Seen again, it draws again, in full screen and back in the window.
        other.hide();
        QTRY_COMPARE(state(), QStringLiteral("visible"));
        if (Browser()->FullScreenWindow()) {
            Browser()->FullScreenWindow()->activateWindow();  // as the user turns back to it
            QTRY_VERIFY(Browser()->FullScreenWindow()->isActiveWindow());
            mainCovered.clear();
            test::PressEscape(Browser()->FullScreenWindow());
            QTRY_VERIFY(!Browser()->FullScreenWindow());
            // Back in the window, which the window system reports uncovered.
            QTRY_VERIFY(mainCovered.contains(false));
            QVERIFY(Browser()->Page()->isVisible());
            QTRY_COMPARE(state(), QStringLiteral("visible"));
        }
    }

    // The user's own key fills the screen, through the page as its own
    // control does; Esc or F11 leaves; the keys are then the player's again,
    // and stay so whatever the engine does with them while the page comes
    // back.
    void aKeyFillsTheScreenAndTheKeysComeBack_data() {
        QTest::addColumn<bool>("fromList");
        QTest::addColumn<unsigned long>("key");
        QTest::addColumn<unsigned long>("leaveKey");
        QTest::newRow("F11 from the room list, left by Esc")
            << true << static_cast<unsigned long>(XK_F11) << static_cast<unsigned long>(XK_Escape);
        QTest::newRow("F11 in the player, left by F11")
            << false << static_cast<unsigned long>(XK_F11) << static_cast<unsigned long>(XK_F11);
        QTest::newRow("F in the player, left by Esc")
            << false << static_cast<unsigned long>(XK_f) << static_cast<unsigned long>(XK_Escape);
    }

    void aKeyFillsTheScreenAndTheKeysComeBack() {
        QFETCH(bool, fromList);
        QFETCH(unsigned long, key);
        QFETCH(unsigned long, leaveKey);
        QVERIFY(Play(QStringLiteral("player")));
        main_->activateWindow();
        QTRY_VERIFY(main_->isActiveWindow());
        QWidget* list = main_->findChild<QWidget*>(QStringLiteral("超级列表框1"));
        QWidget* start = fromList ? list : Browser()->focusProxy();
        start->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(start->hasFocus());
        test::PressKey(key);
        QTRY_VERIFY(Browser()->FullScreenWindow() &&
                    Browser()->FullScreenWindow()->isActiveWindow());
        QTRY_COMPARE(Browser()->Page()->title(), QStringLiteral("full"));
        test::PressKey(leaveKey);
        QTRY_VERIFY(!Browser()->FullScreenWindow());
        QTRY_COMPARE(Browser()->Page()->title(), QStringLiteral("left"));
        QTRY_VERIFY(main_->isActiveWindow());
        QTRY_VERIFY(Browser()->focusProxy() && Browser()->focusProxy()->hasFocus());
        // Once the player no longer guards the keys, they are still there.
        QTRY_VERIFY_WITH_TIMEOUT(!Browser()->KeepingKeys(), ui::Browser::kReturnMs + 5000);
        QVERIFY(Browser()->focusProxy()->hasFocus());
        // And Tab still leaves the player.
        test::PressKey(XK_Tab);
        QTRY_VERIFY(!Browser()->focusProxy()->hasFocus());
    }

    // A screen reader's bridge holds each key for the screen reader, then
    // posts a copy of it to the window, no longer spontaneous but with the
    // keyboard's key code: that F11 is the user's. One the program makes
    // up at the window, with no key code, is not. A key the window takes
    // never reaches the control with the focus; one it does not take does,
    // as the window hands it on.
    void aKeyHandedBackByTheScreenReaderCounts_data() {
        QTest::addColumn<quint32>("keyCode");
        QTest::addColumn<bool>("fills");
        QTest::newRow("the keyboard's F11, handed back") << quint32(95) << true;
        QTest::newRow("an F11 made up, with no key code") << quint32(0) << false;
    }

    void aKeyHandedBackByTheScreenReaderCounts() {
        QFETCH(quint32, keyCode);
        QFETCH(bool, fills);
        QVERIFY(Play(QStringLiteral("player")));
        main_->activateWindow();
        QTRY_VERIFY(main_->isActiveWindow());
        QWidget* list = main_->findChild<QWidget*>(QStringLiteral("超级列表框1"));
        list->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(list->hasFocus());
        KeysSeen seen;
        list->installEventFilter(&seen);
        QCoreApplication::postEvent(main_->windowHandle(),
                                    new QKeyEvent(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier,
                                                  keyCode, 0, 0));
        QCoreApplication::sendPostedEvents(main_->windowHandle(), QEvent::KeyPress);
        QCOMPARE(seen.f11, !fills);
        if (!fills) return;
        QTRY_VERIFY(Browser()->FullScreenWindow());
        QTRY_COMPARE(Browser()->Page()->title(), QStringLiteral("full"));
        test::PressKey(XK_Escape);
        QTRY_VERIFY(!Browser()->FullScreenWindow());
    }

    // F is a letter while the page edits text: it goes there, and the
    // screen stays as it is.
    void fInAPagesTextIsALetter() {
        QVERIFY(Play(QStringLiteral("player?input")));
        Browser()->focusProxy()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(Browser()->focusProxy()->hasFocus());
        Evaluate(QStringLiteral("typed.focus()"));
        QTRY_VERIFY(Browser()->focusProxy()->inputMethodQuery(Qt::ImEnabled).toBool());
        test::PressKey(XK_f);
        QTRY_COMPARE(Evaluate(QStringLiteral("typed.value")).toString(), QStringLiteral("f"));
        QVERIFY(!Browser()->FullScreenWindow());
        QCOMPARE(Browser()->Page()->title(), QStringLiteral("player"));
    }

    // The program can end while the player fills the screen: the window
    // goes with the page, and nothing is left behind.
    void theWindowCanGoWhileFullScreen() {
        QVERIFY(Play(QStringLiteral("player")));
        test::Click(Browser(), Browser()->rect().center());
        QTRY_VERIFY(Browser()->FullScreenWindow());
        QPointer<QWidget> full = Browser()->FullScreenWindow();
        delete std::exchange(main_, nullptr);
        QVERIFY(!full);
        main_ = test::OpenMainWindow();
        QVERIFY(main_);
    }

    // However the page asks, and whatever the engine counts as the user's
    // gesture while the page changes windows, Esc and the window manager's
    // close take the screen back, and the page does not get it again
    // without a new click: not the moment it is left, not on the keys of
    // the hand-over, not on what the user types next.
    void aPageCannotKeepTheScreen_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("byEsc");
        QTest::newRow("asks again at once, left by Esc") << "greedy" << true;
        QTest::newRow("asks again at once, left by Alt+F4") << "greedy" << false;
        QTest::newRow("fake password prompt, left by Esc") << "prompt" << true;
        QTest::newRow("fake password prompt, left by Alt+F4") << "prompt" << false;
    }

    void aPageCannotKeepTheScreen() {
        QFETCH(QString, path);
        QFETCH(bool, byEsc);
        QVERIFY(Play(path));
        test::Click(Browser(), Browser()->rect().center());
        QTRY_VERIFY(Browser()->FullScreenWindow());
        QWidget* full = Browser()->FullScreenWindow();
        QTRY_VERIFY(full->isActiveWindow());
        const int before = Evaluate(QStringLiteral("asks")).toInt();
        QElapsedTimer leaving;
        leaving.start();
        if (byEsc) {
            test::PressEscape(full);
        } else {
            test::PressKey(XK_F4, XK_Alt_L);
        }
        QTRY_VERIFY(!Browser()->FullScreenWindow());
        qInfo("full screen left %lld ms after the key", leaving.elapsed());
        QTRY_VERIFY(main_->isActiveWindow());
        // The page asked again on leaving, and got nothing: refused by the
        // client (Qt 6.4's engine hands it over), or by the engine before
        // the client hears of it (Qt 6.8's: no user's act came with it).
        QTRY_VERIFY(Evaluate(QStringLiteral("asks")).toInt() > before);
        Evaluate(QStringLiteral("1"));
        QVERIFY(!Browser()->FullScreenWindow());
        // What the user types next, once the player has the keys, is no way
        // back either.
        Browser()->focusProxy()->setFocus();
        QTRY_VERIFY(Browser()->focusProxy()->hasFocus());
        const int keys = Evaluate(QStringLiteral("keys")).toInt();
        for (const unsigned long key :
             std::initializer_list<unsigned long>{XK_s, XK_e, XK_c, XK_r, XK_t})
            test::PressKey(key);
        QTRY_COMPARE(Evaluate(QStringLiteral("keys")).toInt(), keys + 5);
        // A key is a gesture to the engine: what the page asks on it is
        // granted inside the pane for the moment it takes to be taken back.
        QTRY_COMPARE(Evaluate(QStringLiteral("document.fullscreenElement === null")).toBool(),
                     true);
        QVERIFY(!Browser()->FullScreenWindow());
        QVERIFY(main_->isActiveWindow());
        QCOMPARE(main_->size(), QSize(1064, 667));
        // A new click of the user's still fills the screen.
        QVERIFY(AClickFillsTheScreenAndEscLeavesIt());
    }

    // The engine's own menu offers nothing: no saving, no page source.
    void noContextMenu() {
        QVERIFY(Play(QStringLiteral("player")));
        test::Click(Browser(), Browser()->rect().center() + QPoint(40, 40), 3);
        // The engine asks for its menu a moment after the click: a menu that
        // would show does so within that moment.
        static_cast<void>(
            QTest::qWaitFor([] { return QApplication::activePopupWidget() != nullptr; }, 3000));
        QWidget* popup = QApplication::activePopupWidget();
        if (popup) popup->close();
        QCOMPARE(popup, nullptr);
    }

    // A click in the player, or the user's F11 the page swallowed, lets the
    // page fill the screen only for a moment: a request on a plain key after
    // it is refused (the engine counts the key as the user's act; the client
    // does not), and a key soon after a fresh click is let through.
    void aGestureLastsAMoment_data() {
        QTest::addColumn<bool>("byF11");
        QTest::newRow("a click in the player, a key later") << false;
        QTest::newRow("an F11 the page swallowed, a key later") << true;
    }

    void aGestureLastsAMoment() {
        QFETCH(bool, byF11);
        const int before = ui::Browser::SetGestureLifetimeForTesting(2000);
        auto restore = qScopeGuard([before] { ui::Browser::SetGestureLifetimeForTesting(before); });
        QVERIFY(Play(QStringLiteral("player?later")));
        main_->activateWindow();
        QTRY_VERIFY(main_->isActiveWindow());
        Browser()->focusProxy()->setFocus(Qt::TabFocusReason);
        QTRY_VERIFY(Browser()->focusProxy()->hasFocus());
        QSignalSpy asked(Browser()->Page(), &QWebEnginePage::fullScreenRequested);
        if (byF11)
            test::PressKey(XK_F11);
        else
            test::Click(Browser(), Browser()->rect().center());
        QTRY_VERIFY(Browser()->GestureLive());
        QTRY_VERIFY_WITH_TIMEOUT(!Browser()->GestureLive(), 10000);  // its time passes
        test::PressKey(XK_a);
        // Its request, and the way out the client answers it with.
        QTRY_COMPARE(asked.count(), 2);
        QCOMPARE(Evaluate(QStringLiteral("document.fullscreenElement === null")).toBool(), true);
        QVERIFY(!Browser()->FullScreenWindow());
        QCOMPARE(main_->size(), QSize(1064, 667));
        // A lifetime no busy machine outlasts, for the fresh gesture.
        ui::Browser::SetGestureLifetimeForTesting(60000);
        test::Click(Browser(), Browser()->rect().center());
        test::PressKey(XK_a);
        QTRY_VERIFY(Browser()->FullScreenWindow() &&
                    Browser()->FullScreenWindow()->isActiveWindow());
        test::PressEscape(Browser()->FullScreenWindow());
        QTRY_VERIFY(!Browser()->FullScreenWindow());
    }

    // The engine refuses a request that no hand made before the client
    // hears of it; the client refuses one from a frame of another site,
    // which the engine then leaves unanswered.
    void refusedWhenNotTheUsersOwnOrNotThePlayers_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("byFrame");
        QTest::newRow("asked for on load, with no hand") << "player?unasked" << false;
        QTest::newRow("asked for by a frame of another site") << "framed" << true;
    }

    void refusedWhenNotTheUsersOwnOrNotThePlayers() {
        QFETCH(QString, path);
        QFETCH(bool, byFrame);
        QVERIFY(Play(path));
        QSignalSpy asked(Browser()->Page(), &QWebEnginePage::fullScreenRequested);
        if (byFrame) {
            QTRY_COMPARE(Browser()->Page()->title(), QStringLiteral("frame loaded"));
            test::Click(Browser(), Browser()->rect().center());
            // Its request, and the way out the client answers it with.
            QTRY_COMPARE(asked.count(), 2);
        } else {
            QTRY_COMPARE(Browser()->Page()->title(), QStringLiteral("refused TypeError"));
        }
        // A round trip through the page, after whatever the request set off.
        QCOMPARE(Evaluate(QStringLiteral("document.fullscreenElement === null")).toBool(), true);
        QVERIFY(!Browser()->FullScreenWindow());
        QCOMPARE(Browser()->page(), Browser()->Page());
        QCOMPARE(main_->size(), QSize(1064, 667));
        QVERIFY(main_->isActiveWindow());
        // A refusal leaves nothing open in the engine: the user's own click
        // on the player still fills the screen.
        if (!byFrame) QVERIFY(AClickFillsTheScreenAndEscLeavesIt());
    }
};

RIVANO_QTEST_MAIN(FullScreenTest)
#include "full_screen_test.moc"
