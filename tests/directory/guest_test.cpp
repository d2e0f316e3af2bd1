// The player page and the covers are guests of the window: whatever a site
// serves, no URL reaches the desktop's opener, the program's own resources
// stay out of web content, WebRTC shares no local address, and a cover
// neither stalls the window nor keeps the room from opening.

#include <QDir>
#include <QElapsedTimer>
#include <QTemporaryDir>
#include <QWebEngineLoadingInfo>
#include <QtTest>

#include <map>
#include <mutex>
#include <thread>

#include "app/main_window.h"
#include "directory/directory.h"
#include "tests/support/loads.h"
#include "tests/support/loopback_http.h"
#include "tests/support/main_window.h"
#include "tests/support/pictures.h"
#include "tests/support/program_state.h"
#include "tests/support/qt_test_main.h"
#include "tests/support/rooms.h"
#include "ui/browser.h"
#include "ui/widgets.h"
#include "ui/window_system.h"
#include "web/internet.h"

using namespace rivano;
using namespace std::chrono_literals;

namespace {

const std::string& kStart = test::kPlayerStart;

}  // namespace

class GuestTest : public QObject {
    Q_OBJECT

private:
    test::ScopedProgramState state_{&QtServices(), {.connectMs = 2000, .idleMs = 2000}};
    test::LoopbackHttp<> http_;
    std::map<std::string, std::pair<std::string, std::string>> pages_;  // path -> (type, body)
    std::vector<std::pair<std::string, qint64>> requests_;  // path, ms on the test's clock
    std::mutex mutex_;
    QElapsedTimer clock_;
    QTemporaryDir openers_;  // desktop openers that only write down their calls
    MainWindow* main_ = nullptr;
    // A cover sent a byte a second, for this long unless the test is over.
    static constexpr int kCoverSeconds = 30;
    std::atomic<bool> trickleOver_{false};
    std::atomic<bool> trickleSent_{false};  // the trickling cover's last byte went out

    void Serve(const std::string& path, std::string body, const std::string& type = "text/html") {
        std::lock_guard lock(mutex_);
        pages_[path] = {type, std::move(body)};
    }
    qint64 RequestedAt(const std::string& path) {
        std::lock_guard lock(mutex_);
        for (const auto& [p, at] : requests_)
            if (p == path) return at;
        return -1;
    }
    QStringList OpenerCalls() {
        QFile log(openers_.filePath(QStringLiteral("calls")));
        if (!log.open(QIODevice::ReadOnly)) return {};
        return QString::fromUtf8(log.readAll()).split(u'\n', Qt::SkipEmptyParts);
    }
    ui::Browser* Browser() {
        return main_->findChild<ui::Browser*>(QStringLiteral("超文本浏览框1"));
    }
    ui::ReportList* List() {
        return main_->findChild<ui::ReportList*>(QStringLiteral("超级列表框1"));
    }
    std::string Url(const std::string& path) { return http_.url("/" + path); }

    // A list of one room, its cover and room page as given, clicked.
    void ClickTheOneRoom(const std::string& coverPath, const std::string& roomPath) {
        Serve("one", test::OneRoomPage(roomPath, Url(coverPath)));
        LoadDirectory(SiteRoot + "one");
        QVERIFY(test::LoadsSettle());
        QCOMPARE(List()->RowCount(), 1);
        test::ClickRow(List(), 0);
        QVERIFY(test::LoadsSettle());
    }

    // The player page at `path` loaded and drawn.
    void Play(const std::string& path) {
        QSignalSpy loaded(Browser(), &QWebEngineView::loadFinished);
        Browser()->Navigate(QString::fromStdString(Url(path)));
        QTRY_VERIFY(!loaded.isEmpty());
        QTRY_VERIFY(Browser()->focusProxy());
    }

private slots:
    void initTestCase() {
        clock_.start();
        http_.server.Get("/bounce", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect(req.get_param_value("to"));
        });
        http_.server.Get("/trickle", [this](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("image/png",
                                             [this](size_t sent, httplib::DataSink& sink) {
                                                 if (sent >= kCoverSeconds) trickleSent_ = true;
                                                 if (trickleOver_ || sent >= kCoverSeconds)
                                                     return false;
                                                 std::this_thread::sleep_for(1s);
                                                 return sink.write("\x89", 1);
                                             });
        });
        http_.server.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            requests_.emplace_back(req.matches[1], clock_.elapsed());
            auto it = pages_.find(req.matches[1]);
            if (it == pages_.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second.second, it->second.first);
        });
        QVERIFY(http_.Start());
        SiteRoot = http_.url("/");

        // Every opener a desktop might use, first in PATH, each writing
        // down what it was asked to open.
        QVERIFY(openers_.isValid());
        for (const char* name : {"xdg-open", "gio", "kde-open", "kde-open5", "exo-open",
                                 "gnome-open", "gvfs-open", "sensible-browser", "x-www-browser"}) {
            QFile script(openers_.filePath(QString::fromLatin1(name)));
            QVERIFY(script.open(QIODevice::WriteOnly));
            script.write("#!/bin/sh\necho \"$0 $*\" >> '" +
                         openers_.filePath(QStringLiteral("calls")).toUtf8() + "'\n");
            script.close();
            script.setPermissions(QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        }
        qputenv("PATH", openers_.path().toUtf8() + ':' + qgetenv("PATH"));

        main_ = test::OpenMainWindow();
        QVERIFY(main_);
    }

    void cleanupTestCase() {
        delete main_;
        http_.Stop();
    }

    void nothingGoesToTheDesktop_data() {
        QTest::addColumn<QString>("how");
        QTest::addColumn<QString>("target");
        for (const char* target :
             {"mailto:someone@example.com", "steam://run/440", "magnet:?xt=urn:btih:0123",
              "rivano-invented-scheme://x"})
            for (const char* how :
                 {"link", "script", "form", "iframe", "redirect", "window.open"})
                QTest::newRow(qPrintable(QStringLiteral("%1 %2").arg(how, target)))
                    << how << target;
    }

    void nothingGoesToTheDesktop() {
        QFETCH(QString, how);
        QFETCH(QString, target);
        QFile::remove(openers_.filePath(QStringLiteral("calls")));
        const std::string t = target.toStdString();
        const std::string bounce = Url("bounce?to=") + QUrl::toPercentEncoding(target).toStdString();
        // The whole page is one target; a press on it says so in the title.
        const std::string press =
            "<body style='margin:0' onmousedown=\"setTimeout(()=>document.title='pressed',0)\">";
        const std::string fill = "style='display:block;width:100vw;height:100vh'";
        std::string page = "<html><head><title>player</title></head>" + press;
        if (how == "link") page += "<a " + fill + " href='" + t + "'>x</a>";
        if (how == "script")
            page += "<div " + fill + " onclick=\"location.href='" + t + "'\">x</div>";
        if (how == "form")
            page += "<form action='" + t + "'><button " + fill + ">x</button></form>";
        if (how == "iframe") page += "<iframe src='" + t + "'></iframe><div " + fill + ">x</div>";
        if (how == "redirect") page += "<a " + fill + " href='" + bounce + "'>x</a>";
        if (how == "window.open")
            page += "<div " + fill + " onclick=\"window.open('" + t + "')\">x</div>";
        Serve("player", page + "</body></html>");
        Play("player");
        // Clicked until the page has taken a click (it may still be laying
        // itself out).
        QTRY_VERIFY((QTest::mouseClick(Browser()->focusProxy(), Qt::LeftButton, {},
                                       Browser()->rect().center()),
                     Browser()->title() == QStringLiteral("pressed")));
        // A round trip through the page and back, after the click's work.
        bool answered = false;
        Browser()->page()->runJavaScript(QStringLiteral("1"), [&](const QVariant&) { answered = true; });
        QTRY_VERIFY(answered);
        QCOMPARE(OpenerCalls(), QStringList());
        QCOMPARE(Browser()->url().toString(), QString::fromStdString(Url("player")));
    }

    void ownResourcesAreNotWebContent_data() {
        QTest::addColumn<QString>("how");
        QTest::newRow("as the player address") << "player";
        QTest::newRow("as a redirect's target") << "redirect";
        QTest::newRow("as a picture in a page") << "img";
    }

    void ownResourcesAreNotWebContent() {
        QFETCH(QString, how);
        const std::string logo = "qrc:/pictures/logo.png";
        if (how == "img") {
            Serve("player", "<html><title>player</title><img src='" + logo +
                                "' onload=\"document.title='loaded'\" "
                                "onerror=\"document.title='blocked'\"></html>");
            Play("player");
            QTRY_COMPARE(Browser()->title(), QStringLiteral("blocked"));
            return;
        }
        const std::string player = how == "player" ? logo : Url("bounce?to=") + logo;
        Serve("room/qrc", kStart + player + "&quot;");
        Serve("cover", "");
        QSignalSpy loaded(Browser(), &QWebEngineView::loadFinished);
        ClickTheOneRoom("cover", "room/qrc");
        QTRY_VERIFY(!loaded.isEmpty());
        QVERIFY(Browser()->url().scheme() != QLatin1String("qrc"));
        QVERIFY2(!Browser()->title().contains(QStringLiteral("logo")), qPrintable(Browser()->title()));
        bool answered = false;
        QString text;
        Browser()->page()->toPlainText([&](const QString& t) {
            text = t;
            answered = true;
        });
        QTRY_VERIFY(answered);
        QCOMPARE(text, QString());
    }

    void webRtcSharesNoLocalAddress() {
        Serve("rtc", R"(<html><title>gathering</title><script>
            const found = [];
            const pc = new RTCPeerConnection({iceServers: []});
            pc.createDataChannel('x');
            pc.onicecandidate = e => {
                if (e.candidate) { found.push(e.candidate.candidate); return; }
                document.title = 'ice:' + found.join('|');
            };
            pc.createOffer().then(o => pc.setLocalDescription(o));
            </script></html>)");
        Play("rtc");
        QTRY_VERIFY_WITH_TIMEOUT(Browser()->title().startsWith(QStringLiteral("ice:")), 15000);
        // No host candidate at all: not even one behind an mDNS name, which
        // still tells a peer on the local network where to knock.
        const QString candidates = Browser()->title();
        QVERIFY2(!candidates.contains(QStringLiteral("typ host")), qPrintable(candidates));
    }

    // What the page asks for that the program never grants is refused at
    // once, every time: nothing of a flood of requests waits unanswered.
    void everyRequestIsAnsweredAtOnce_data() {
        QTest::addColumn<QString>("ask");
        QTest::newRow("notifications") << "Notification.requestPermission()"
                                          ".then(p => p === 'denied')";
        QTest::newRow("microphone")
            << "navigator.mediaDevices.getUserMedia({audio: true})"
               ".then(() => false, e => e.name === 'NotAllowedError')";
    }

    void everyRequestIsAnsweredAtOnce() {
        QFETCH(QString, ask);
        Serve("asker", "<html><title>asking</title><script>let n = 0;"
                       "for (let i = 0; i < 300; ++i) (" +
                           ask.toStdString() +
                           ").then(refused => { if (refused) ++n;"
                           " if (n === 300) document.title = 'refused 300'; });"
                           "</script></html>");
        Serve("room/asker", kStart + Url("asker") + "&quot;");
        Serve("cover", "");
        ClickTheOneRoom("cover", "room/asker");
        QTRY_COMPARE_WITH_TIMEOUT(Browser()->title(), QStringLiteral("refused 300"), 30000);
        QCOMPARE(Browser()->Message(), QString());
    }

    // A page's memory has a bound, however it is shared out among the
    // engine's processes: one that keeps taking memory, itself or in a frame
    // of another site, is ended past it, the pane says so in the program's
    // words and offers no reload, and the next room opens as usual.
    void aPageThatTakesMemoryIsStopped_data() {
        QTest::addColumn<bool>("inFrame");
        QTest::newRow("the page itself") << false;
        QTest::newRow("a frame of another site") << true;
    }

    void aPageThatTakesMemoryIsStopped() {
        QFETCH(bool, inFrame);
        const qint64 before = ui::Browser::SetPageMemoryLimitForTesting(qint64(400) << 20);
        auto restore = qScopeGuard([before] { ui::Browser::SetPageMemoryLimitForTesting(before); });
        Serve("calm", "<html><title>calm</title></html>");
        Serve("room/calm", kStart + Url("calm") + "&quot;");
        Serve("greedy", "<html><title>greedy</title><script>const kept = [];"
                        "setInterval(() => kept.push(new Uint8Array(32 << 20).fill(7)), 20);"
                        "</script></html>");
        // localhost is another site than 127.0.0.1: its frame may have a
        // process of its own.
        Serve("framing", "<html><title>framing</title><iframe src=\"http://localhost:" +
                             std::to_string(http_.port()) + "/greedy\"></iframe></html>");
        Serve("room/greedy", kStart + Url(inFrame ? "framing" : "greedy") + "&quot;");
        Serve("cover", "");
        ClickTheOneRoom("cover", "room/greedy");
        QTRY_COMPARE_WITH_TIMEOUT(Browser()->Message(),
                                  QStringLiteral("播放器停止了\n这个播放器页面占用的内存太多，已经停止"),
                                  30000);
        ClickTheOneRoom("cover", "room/calm");
        QTRY_COMPARE(Browser()->title(), QStringLiteral("calm"));
        QCOMPARE(Browser()->Message(), QString());
    }

    // A page may say only so much to the window: one that floods it with
    // titles or console lines, from one endless loop or from a timer, is
    // stopped, the pane says so, and the next room opens as usual. What
    // the flood costs the client in memory is bench/hostile-memory's.
    void aFloodingPageIsStopped_data() {
        QTest::addColumn<QString>("script");
        QTest::newRow("endless titles")
            << "for (let i = 0;; ++i) document.title = 'title number ' + i;";
        QTest::newRow("titles from a timer")
            << "setInterval(() => { for (let i = 0; i < 2000; ++i) "
               "document.title = 't' + Math.random(); }, 0);";
        QTest::newRow("endless console lines") << "for (let i = 0;; ++i) console.log('line ' + i);";
    }

    void aFloodingPageIsStopped() {
        QFETCH(QString, script);
        Serve("calm", "<html><title>calm</title></html>");
        Serve("room/calm", kStart + Url("calm") + "&quot;");
        Serve("flood",
              "<html><title>flood</title><script>" + script.toStdString() + "</script></html>");
        Serve("room/flood", kStart + Url("flood") + "&quot;");
        Serve("cover", "");
        ClickTheOneRoom("cover", "room/calm");
        QTRY_COMPARE(Browser()->title(), QStringLiteral("calm"));
        ClickTheOneRoom("cover", "room/flood");
        QTRY_COMPARE_WITH_TIMEOUT(Browser()->Message().section(u'\n', 0, 0),
                                  QStringLiteral("播放器停止了"), 30000);
        ClickTheOneRoom("cover", "room/calm");
        QTRY_COMPARE(Browser()->title(), QStringLiteral("calm"));
        QCOMPARE(Browser()->Message(), QString());
    }

    // A cover that trickles in holds neither the room nor the window: the
    // room's page is asked for before the cover's last byte goes out, and
    // the preview keeps its placeholder.
    void aTricklingCoverIsGivenUp() {
        Serve("room/t", kStart + Url("player") + "&quot;");
        Serve("player", "<html><title>player</title></html>");
        {
            std::lock_guard lock(mutex_);
            requests_.clear();
        }
        const qint64 clicked = clock_.elapsed();
        ClickTheOneRoom("trickle", "room/t");
        const qint64 roomAt = RequestedAt("room/t");
        const bool coverWasOver = trickleSent_;
        trickleOver_ = true;
        QVERIFY(roomAt >= 0);
        qInfo("room page %lld ms after the click", roomAt - clicked);
        QVERIFY(!coverWasOver);
        QCOMPARE(Browser()->url().toString(), QString::fromStdString(Url("player")));
        QVERIFY(main_->findChild<QWidget*>(QStringLiteral("图片框3"))->isVisible());
    }

    // A cover that decodes past its limit is given up and the room opens
    // all the same; one within it shows. The limits are the test's, so
    // that which it is never depends on the machine's speed: a decode
    // given up in a millisecond ran off the window's thread, where the
    // window went on meanwhile.
    void coversNeitherStallNorHoldTheRoom_data() {
        QTest::addColumn<QByteArray>("cover");
        QTest::addColumn<int>("decodeLimitMs");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("plays");
        constexpr int kAtOnce = 1, kAnyTime = 600000;
        QTest::newRow("progressive JPEG with its last scan 3000 times, given up")
            << test::ScanRepeatJpeg(2000, 3000) << kAtOnce << false << false;
        QTest::newRow("30-megapixel progressive JPEG, given up")
            << test::EncodeImage(test::Flat({6000, 5000}, QColor(30, 160, 90)), "jpeg", true)
            << kAtOnce << false << false;
        // 5600 x 5600 x 4 bytes: just under the bound on decoded pixels.
        const QByteArray underBound =
            test::EncodeImage(test::Flat({5600, 5600}, QColor(200, 40, 40)), "png");
        QTest::newRow("PNG just under the decode bound, given up")
            << underBound << kAtOnce << false << false;
        QTest::newRow("PNG just under the decode bound, in time")
            << underBound << kAnyTime << true << false;
        // Two frames on a screen of 5600 x 5600: far past what plays on the
        // window's thread, so shown as its first frame.
        QTest::newRow("two-frame GIF on a huge screen, in time")
            << test::HugeScreenGif(5600, 2) << kAnyTime << true << false;
        // Small covers decode where they are, at once, whatever the limit.
        QTest::newRow("small animated GIF")
            << test::HugeScreenGif(200, 2) << kAtOnce << true << true;
        QTest::newRow("ordinary cover")
            << test::EncodeImage(test::Flat({248, 194}, QColor(200, 40, 40)), "png") << kAtOnce
            << true << false;
    }

    void coversNeitherStallNorHoldTheRoom() {
        QFETCH(QByteArray, cover);
        QFETCH(int, decodeLimitMs);
        QFETCH(bool, shown);
        QFETCH(bool, plays);
        CoverLimits limits;
        limits.decode = std::chrono::milliseconds(decodeLimitMs);
        const CoverLimits before = SetCoverLimitsForTesting(limits);
        auto restore = qScopeGuard([before] { SetCoverLimitsForTesting(before); });
        Serve("cover", cover.toStdString(), "image/jpeg");
        Serve("room/c", kStart + Url("player") + "&quot;");
        Serve("player", "<html><title>player</title></html>");
        {
            std::lock_guard lock(mutex_);
            requests_.clear();
        }
        const qint64 clicked = clock_.elapsed();
        ClickTheOneRoom("cover", "room/c");
        const qint64 roomAt = RequestedAt("room/c");
        QVERIFY(roomAt >= 0);
        qInfo("room page %lld ms after the click", roomAt - clicked);
        auto* box = main_->findChild<ui::PictureBox*>(QStringLiteral("图片框2"));
        QCOMPARE(box->HasPicture(), shown);
        QCOMPARE(box->Animated(), plays);
        QCOMPARE(main_->findChild<QWidget*>(QStringLiteral("图片框3"))->isVisible(), !shown);
        QCOMPARE(Browser()->url().toString(), QString::fromStdString(Url("player")));
    }
};

RIVANO_QTEST_MAIN(GuestTest)
#include "guest_test.moc"
