// The real main window says what happened: every load ends in rooms or in
// words of its own in the room list, and the player pane says why it shows
// no player. Servers on 127.0.0.1, real widgets, a real browser page.

#include <QScreen>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineView>
#include <QtTest>

#include <signal.h>

#include <map>
#include <memory>
#include <mutex>
#include <thread>

#include "app/main_window.h"
#include "directory/directory.h"
#include "tests/support/loads.h"
#include "tests/support/loopback_http.h"
#include "tests/support/main_window.h"
#include "tests/support/program_state.h"
#include "tests/support/qt_test_main.h"
#include "tests/support/rooms.h"
#include "tests/support/raw_server.h"
#include "tests/support/tls_certificate.h"
#include "ui/browser.h"
#include "ui/widgets.h"
#include "ui/window_system.h"
#include "web/internet.h"

using namespace rivano;
using namespace std::chrono_literals;

namespace {

const std::string& kStart = test::kPlayerStart;

std::string Rooms(int n) {
    return test::RoomsPage(n);
}

QString HeadlineOf(const QString& message) {
    return message.section(u'\n', 0, 0);
}

}  // namespace

class MessagesTest : public QObject {
    Q_OBJECT

private:
    test::ScopedProgramState state_{&QtServices(), {.connectMs = 1000, .idleMs = 1000}};
    test::LoopbackHttp<> http_;
    std::map<std::string, std::string> pages_;
    std::mutex mutex_;
    std::atomic<int> playerRequests_{0};
    std::atomic<bool> heldAsked_{false};
    test::RefusedPort refused_;
    test::RawServer badStatusLine_{"HTP/1.1 OK 200\r\nContent-Length: 2\r\n\r\nhi"};
    MainWindow* main_ = nullptr;

    void Serve(const std::string& path, std::string body) {
        std::lock_guard lock(mutex_);
        pages_[path] = std::move(body);
    }
    ui::ReportList* List() {
        return main_->findChild<ui::ReportList*>(QStringLiteral("超级列表框1"));
    }
    ui::Browser* Browser() {
        return main_->findChild<ui::Browser*>(QStringLiteral("超文本浏览框1"));
    }
    std::string HostPort() const { return "127.0.0.1:" + std::to_string(http_.port()); }

    // A list of one room whose room page is `roomPath`, clicked.
    void ClickTheOneRoom(const std::string& roomPath) {
        Serve("one", test::OneRoomPage(roomPath, ""));
        LoadDirectory(SiteRoot + "one");
        QVERIFY(test::LoadsSettle());
        QCOMPARE(List()->RowCount(), 1);
        test::ClickRow(List(), 0);
        QVERIFY(test::LoadsSettle());
    }

    // What the screen shows, the browser's own drawing included.
    void Screenshot(const QString& name) {
        const QString out = qEnvironmentVariable("RIVANO_SCREENSHOT_DIR");
        if (out.isEmpty()) return;
        QTest::qWait(300);  // let the compositor put the last frame up: only for the picture
        QVERIFY(main_->screen()->grabWindow(main_->winId()).save(out + u'/' + name));
    }

private slots:
    void initTestCase() {
        http_.server.Get("/slow", [](const httplib::Request&, httplib::Response& res) {
            // Ten pieces of a page of rooms, a tenth of a second apart.
            res.set_chunked_content_provider(
                "text/html", [](size_t sent, httplib::DataSink& sink) {
                    const std::string piece = Rooms(40);
                    if (sent >= 10 * piece.size()) {
                        sink.done();
                        return true;
                    }
                    std::this_thread::sleep_for(100ms);
                    return sink.write(piece.data(), piece.size());
                });
        });
        // A player page whose answer is a second and a half away.
        http_.server.Get("/held", [this](const httplib::Request&, httplib::Response& res) {
            heldAsked_ = true;
            std::this_thread::sleep_for(1500ms);
            res.set_content("<html><title>held</title></html>", "text/html");
        });
        // An answer with no page in it.
        http_.server.Get("/no-content", [](const httplib::Request&, httplib::Response& res) {
            res.status = 204;
        });
        http_.server.Get("/bounce", [](const httplib::Request& req, httplib::Response& res) {
            res.set_redirect(req.get_param_value("to"));
        });
        http_.server.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            if (req.matches[1] == "player") ++playerRequests_;
            std::lock_guard lock(mutex_);
            auto it = pages_.find(req.matches[1]);
            if (it == pages_.end()) {
                res.status = req.matches[1] == "fails" ? 500 : 404;
                return;
            }
            res.set_content(it->second, "text/html; charset=utf-8");
        });
        QVERIFY(http_.Start());
        QVERIFY(refused_.ok());
        SiteRoot = http_.url("/");
        // Names under .com, which the toolkit would show in their own script,
        // lead the browser to this machine, without a name server.
        qputenv("QTWEBENGINE_CHROMIUM_FLAGS", qgetenv("QTWEBENGINE_CHROMIUM_FLAGS") +
                                                  " --host-resolver-rules=\"MAP *.com 127.0.0.1\"");
        main_ = test::OpenMainWindow();
        QVERIFY(main_);
    }

    void cleanupTestCase() {
        delete main_;
        http_.Stop();
    }

    void listStates_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("detail");  // a part of the detail line
        QTest::newRow("refused port") << "refused" << "无法连接到网站" << "连接被拒绝";
        QTest::newRow("host that does not resolve")
            << "unresolvable" << "找不到网站" << "no-such-host.invalid:80";
        QTest::newRow("self-signed TLS") << "tls" << "无法建立安全连接" << "证书";
        QTest::newRow("silent server") << "silent" << "网站没有响应" << "等待超时";
        QTest::newRow("404") << "missing" << "网站返回错误 404" << "HTTP 404";
        QTest::newRow("500") << "fails" << "网站返回错误 500" << "HTTP 500";
        QTest::newRow("empty page") << "empty" << "这个分类现在没有直播" << "页面 0 字节";
        QTest::newRow("page of rooms") << "rooms" << QString() << QString();
    }

    void listStates() {
        QFETCH(QString, kind);
        QFETCH(QString, headline);
        QFETCH(QString, detail);
        Serve("empty", "");
        Serve("rooms", Rooms(3));
        test::RefusedPort refused;
        test::TlsCertificate certificate;
        std::unique_ptr<test::LoopbackHttp<httplib::SSLServer>> https;
        test::RawServer silent("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", {}, 3s);
        std::string url = SiteRoot + kind.toStdString();
        if (kind == "refused") {
            QVERIFY(refused.ok());
            url = refused.url("/directory/game/LOL");
        } else if (kind == "unresolvable") {
            url = "http://no-such-host.invalid/directory/game/LOL";
        } else if (kind == "tls") {
            QVERIFY(certificate.ok());
            https = std::make_unique<test::LoopbackHttp<httplib::SSLServer>>(
                certificate.cert().c_str(), certificate.key().c_str());
            QVERIFY(https->Start());
            url = https->url("/", "https");
        } else if (kind == "silent") {
            url = silent.url("/directory/game/LOL");
        }
        LoadDirectory(url);
        QVERIFY(test::LoadsSettle());
        QCOMPARE(HeadlineOf(List()->Message()), headline);
        QVERIFY2(List()->Message().contains(detail), qPrintable(List()->Message()));
        QCOMPARE(List()->RowCount(), kind == "rooms" ? 3 : 0);
        if (kind == "refused") Screenshot(QStringLiteral("unreachable-site.png"));
    }

    // Each failure kind, and the good load, draw differently in the list.
    void listStatesLookApart() {
        Serve("rooms", Rooms(3));
        Serve("empty", "");
        test::RefusedPort refused;
        QVERIFY(refused.ok());
        QSet<QByteArray> seen;
        for (const std::string& url :
             {SiteRoot + "rooms", SiteRoot + "empty", SiteRoot + "missing", SiteRoot + "fails",
              refused.url(), std::string("http://no-such-host.invalid/")}) {
            LoadDirectory(url);
            QVERIFY(test::LoadsSettle());
            const QImage shot = List()->grab().toImage();
            QByteArray bytes(reinterpret_cast<const char*>(shot.constBits()), shot.sizeInBytes());
            QVERIFY2(!seen.contains(bytes), url.c_str());
            seen.insert(bytes);
        }
    }

    void loadingShowsWhatHasArrived() {
        QStringList seen;
        QTimer sample;
        connect(&sample, &QTimer::timeout, this, [&] {
            const QString m = List()->Message();
            if (!m.isEmpty() && (seen.isEmpty() || seen.last() != m)) seen << m;
        });
        sample.start(20);
        LoadDirectory(SiteRoot + "slow");
        QVERIFY(test::LoadsSettle());
        sample.stop();
        QCOMPARE(List()->RowCount(), 400);
        QCOMPARE(List()->Message(), QString());
        QVERIFY2(seen.size() >= 3, qPrintable(seen.join(u'|')));
        for (const QString& m : seen) QCOMPARE(HeadlineOf(m), QStringLiteral("正在加载…"));
        QVERIFY2(seen.last().contains(QStringLiteral("已收到")), qPrintable(seen.last()));
    }

    void aNewLoadTakesTheMessageAway() {
        LoadDirectory(SiteRoot + "missing");
        QVERIFY(test::LoadsSettle());
        QVERIFY(!List()->Message().isEmpty());
        Serve("rooms", Rooms(2));
        LoadDirectory(SiteRoot + "rooms");
        QVERIFY(test::LoadsSettle());
        QCOMPARE(List()->Message(), QString());
        QCOMPARE(List()->accessibleDescription(), QString());
    }

    // Whatever the site chooses to put in an address or an answer, the pane
    // says it in the program's words: a host in ASCII and of a length the
    // pane can show, no markup of the engine's, no scheme but a known word.
    void playerStates_data() {
        QTest::addColumn<QByteArray>("roomPage");
        QTest::addColumn<QString>("headline");
        QTest::addColumn<QString>("detail");  // a part of the detail line
        QTest::addColumn<QString>("absent");  // never in the message
        auto player = [](const std::string& url) {
            return QByteArray::fromStdString(kStart + url + "&quot;");
        };
        const std::string refusedPort = std::to_string(refused_.port());
        QTest::newRow("room page 404") << QByteArray() << "网站返回错误 404"
                                       << "HTTP 404"
                                       << "";
        QTest::newRow("no snippet")
            << QByteArray("<html>no player here</html>") << "这个房间没有播放器"
            << "没有找到播放器代码"
            << "";
        QTest::newRow("javascript: player") << player("javascript:alert(1)") << "播放器地址无法打开"
                                            << "这个是 javascript:"
                                            << "";
        QTest::newRow("unknown scheme") << player("CALL-4008-123456:now") << "播放器地址无法打开"
                                        << "这个地址不是"
                                        << "CALL";
        QTest::newRow("port past 65535")
            << player("http://127.0.0.1:65536/player") << "播放器地址无法打开"
            << "端口无效"
            << "";
        QTest::newRow("control character in the host")
            << player("http://exa\x01mple.localhost/player") << "播放器地址无法打开"
            << "端口无效"
            << "";
        QTest::newRow("escaped direction mark in the host")
            << player("http://exa%E2%80%AEmple.localhost/player") << "播放器地址无法打开"
            << "端口无效"
            << "";
        QTest::newRow("player that refuses connection")
            << player(refused_.url("/player")) << "播放器页面没有打开"
            << "连接被拒绝"
            << "";
        // Cyrillic а and р before a Latin "le": shown as the ASCII form.
        QTest::newRow("lookalike host")
            << player("http://аррle.com:" + refusedPort + "/player") << "播放器页面没有打开"
            << "xn--"
            << "а";
        QTest::newRow("host of 240 characters")
            << player("http://" + std::string(60, 'a') + "." + std::string(60, 'b') + "." +
                      std::string(60, 'c') + "." + std::string(49, 'd') +
                      ".localhost:" + refusedPort + "/player")
            << "播放器页面没有打开"
            << "…" << QString(30, u'c');
        QTest::newRow("player 404 with an empty body")
            << player(SiteRoot + "no-such-player") << "播放器页面没有打开"
            << "网站返回错误 404"
            << "<";
        QTest::newRow("player on a port browsers keep shut")
            << player("http://127.0.0.1:6000/player") << "播放器页面没有打开"
            << "这个端口不允许打开"
            << "无法识别";
        QTest::newRow("player redirected to ftp:")
            << player(SiteRoot + "bounce?to=ftp://127.0.0.1/player") << "播放器页面没有打开"
            << "不能打开的地址"
            << "ftp";
        QTest::newRow("player redirected to qrc:")
            << player(SiteRoot + "bounce?to=qrc:/pictures/logo.png") << "播放器页面没有打开"
            << "不能打开的地址"
            << "qrc";
        QTest::newRow("player answered with no content")
            << player(SiteRoot + "no-content") << "播放器页面没有打开"
            << "网站没有返回页面"
            << "";
        QTest::newRow("player with a malformed status line")
            << player(badStatusLine_.url("/player")) << "播放器页面没有打开"
            << "网站的回答无法识别"
            << "";
        QTest::newRow("room page redirected to a refused port")
            << QByteArray("bounce") << "无法连接到网站"
            << ":" + QString::fromStdString(refusedPort) << QString::number(http_.port());
        QTest::newRow("room page with a malformed status line")
            << QByteArray("bounce-bad") << "网站的回答无法识别"
            << ""
            << "";
        QTest::newRow("player that plays") << player(SiteRoot + "player") << QString() << ""
                                           << "";
    }

    void playerStates() {
        QFETCH(QByteArray, roomPage);
        QFETCH(QString, headline);
        QFETCH(QString, detail);
        QFETCH(QString, absent);
        Serve("player", "<html><title>playing</title><body>live</body></html>");
        std::string roomPath = roomPage.isEmpty() ? "room/none" : "room/given";
        if (roomPage == "bounce") {
            roomPath = "bounce?to=" + refused_.url("/room");
        } else if (roomPage == "bounce-bad") {
            roomPath = "bounce?to=" + badStatusLine_.url("/room");
        } else if (!roomPage.isEmpty()) {
            Serve("room/given", roomPage.toStdString());
        }
        ClickTheOneRoom(roomPath);
        // A refused player page is the browser engine's to report, which on a
        // busy machine can take far longer than the default wait. Now and
        // then, on the virtual display, the engine's channel to its GPU
        // thread fails ("Failed to send GpuControl.CreateCommandBuffer") and
        // the load under way never reports at all: a second click, as its
        // user would give, loads the player anew.
        const auto shown = [&] { return HeadlineOf(Browser()->Message()) == headline; };
        if (!QTest::qWaitFor(shown, 30000)) ClickTheOneRoom(roomPath);
        QTRY_COMPARE_WITH_TIMEOUT(HeadlineOf(Browser()->Message()), headline, 30000);
        const QString message = Browser()->Message();
        qInfo("%s", qPrintable(QString(message).replace(u'\n', QStringLiteral(" / "))));
        QVERIFY2(message.contains(detail), qPrintable(message));
        if (!absent.isEmpty()) QVERIFY2(!message.contains(absent), qPrintable(message));
        // Short enough for the pane to show whole.
        QVERIFY2(message.size() < 80, qPrintable(message));
        if (headline.isEmpty()) QTRY_COMPARE(Browser()->title(), QStringLiteral("playing"));
        if (QTest::currentDataTag() == QByteArray("no snippet"))
            Screenshot(QStringLiteral("room-without-player.png"));
    }

    // A player page left for the next before it answered is no page that
    // failed: the pane says nothing of it.
    void aPlayerLeftForTheNextSaysNothing() {
        Serve("player", "<html><title>playing</title><body>live</body></html>");
        const QUrl held(QString::fromStdString(SiteRoot + "held"));
        const QUrl player(QString::fromStdString(SiteRoot + "player"));
        // The engine's last word on both: the next page's success (it tells
        // nothing more of the page left), after which it says no more.
        bool played = false;
        QObject watch;  // the watch ends with the test, however it ends
        connect(Browser()->Page(), &QWebEnginePage::loadingChanged, &watch,
                [&](const QWebEngineLoadingInfo& info) {
                    if (info.url() == player &&
                        info.status() == QWebEngineLoadingInfo::LoadSucceededStatus)
                        played = true;
                });
        heldAsked_ = false;
        Browser()->Navigate(held.toString());
        QTRY_VERIFY(heldAsked_);
        Browser()->Navigate(player.toString());
        QTRY_VERIFY(played);
        QTRY_COMPARE(Browser()->title(), QStringLiteral("playing"));
        QCOMPARE(Browser()->Message(), QString());
    }

    // On the screen, not only in the widgets: the message hides a page the
    // browser has drawn.
    void theMessageLiesOverADrawnPage() {
        Serve("red", "<html><body style='background:rgb(255,0,0)'></body></html>");
        Serve("room/red", kStart + SiteRoot + "red&quot;");
        ClickTheOneRoom("room/red");
        const QPoint spot = Browser()->mapTo(main_, QPoint(40, 40));  // clear of the text
        auto screenAt = [&] {
            return main_->screen()->grabWindow(main_->winId()).toImage().pixelColor(spot);
        };
        QTRY_COMPARE(screenAt(), QColor(255, 0, 0));
        Browser()->ShowMessage(QStringLiteral("标题"), QStringLiteral("细节"));
        QTRY_COMPARE(screenAt(), QColor(Qt::white));
        Browser()->Navigate(QString::fromStdString(SiteRoot + "red"));
        QTRY_COMPARE(screenAt(), QColor(255, 0, 0));
    }

    void aKilledRendererReloadsOnAClick() {
        Serve("player", "<html><title>playing</title><body>live</body></html>");
        Serve("room/live", kStart + SiteRoot + "player&quot;");
        ClickTheOneRoom("room/live");
        QTRY_COMPARE(Browser()->title(), QStringLiteral("playing"));
        const qint64 pid = Browser()->page()->renderProcessPid();
        QVERIFY(pid > 0);
        const int before = playerRequests_;
        QCOMPARE(kill(static_cast<pid_t>(pid), SIGKILL), 0);
        QTRY_COMPARE(HeadlineOf(Browser()->Message()), QStringLiteral("播放器停止了"));
        auto* cover = Browser()->parentWidget()->findChild<QWidget*>(QStringLiteral("message"));
        QVERIFY(cover && cover->isVisible());
        QTest::mouseClick(cover, Qt::LeftButton);
        QCOMPARE(Browser()->Message(), QString());
        QTRY_VERIFY(playerRequests_ > before);
        QTRY_COMPARE(Browser()->title(), QStringLiteral("playing"));
    }
};

RIVANO_QTEST_MAIN(MessagesTest)
#include "messages_test.moc"
