// Whatever a server sends, the real LoadDirectory and ShowRoom on the real
// widgets end as their failure rules say, and the window stays usable.

#include <QBuffer>
#include <QImage>
#include <QWebEngineView>
#include <QtTest>

#include <QFile>

#include <fstream>
#include <map>
#include <mutex>

#include "app/main_window.h"
#include "directory/directory.h"
#include "tests/support/loads.h"
#include "tests/support/loopback_http.h"
#include "tests/support/main_window.h"
#include "tests/support/pictures.h"
#include "tests/support/program_state.h"
#include "tests/support/qt_test_main.h"
#include "tests/support/rooms.h"
#include "tests/support/raw_server.h"
#include "ui/widgets.h"
#include "ui/window_system.h"
#include "web/codepage.h"
#include "web/internet.h"

using namespace rivano;
using namespace std::chrono_literals;
using rivano::test::Encode;

namespace {

std::string Room(int i, const std::string& cover = "http://c/x.jpg",
                 const std::string& title = "") {
    return test::RoomAnchor("room/" + std::to_string(i), cover,
                            title.empty() ? "room " + std::to_string(i) : title);
}

std::string Rooms(int n) {
    return test::RoomsPage(n, "room ", 0, "http://c/x.jpg");
}

const std::string& kStart = test::kPlayerStart;

}  // namespace

// One window and one loopback server last through the run. A slot puts pages on the server with
// Serve, calls LoadDirectory or ShowRoom directly, waits with LoadsSettle, and reads the outcome
// off the list, the cover box, the browser and PlayerUrl. StillUsable, where a slot calls it, then
// shows that the next load works. Pages stay served from one slot to the next, so a slot has to
// serve again any path whose content matters to it.
class HostileTest : public QObject {
    Q_OBJECT

private:
    // One second for each limit lets the stalling rows end quickly, and is shorter than the four
    // seconds for which RawServer is told to pause.
    test::ScopedProgramState state_{&QtServices(), {.connectMs = 1000, .idleMs = 1000}};
    test::LoopbackHttp<> http_;
    std::map<std::string, std::pair<std::string, std::string>> pages_;  // path -> (type, body)
    // Guards pages_, which the test's thread fills in Serve while the server's threads read it in
    // their handlers.
    std::mutex mutex_;
    MainWindow* main_ = nullptr;

    void Serve(const std::string& path, std::string body, const std::string& type = "text/html") {
        std::lock_guard lock(mutex_);
        pages_[path] = {type, std::move(body)};
    }
    ui::ReportList* List() {
        return main_->findChild<ui::ReportList*>(QStringLiteral("超级列表框1"));
    }
    ui::PictureBox* Cover() { return main_->findChild<ui::PictureBox*>(QStringLiteral("图片框2")); }
    QWebEngineView* Browser() {
        return main_->findChild<QWebEngineView*>(QStringLiteral("超文本浏览框1"));
    }
    std::string Url(const std::string& path) { return http_.url("/" + path); }

    // One room whose cover and room page are the given paths, selected.
    void ShowOneRoom(const std::string& coverPath, const std::string& roomPath) {
        SiteRoot = http_.url("/");
        Serve("one", test::OneRoomPage(roomPath, Url(coverPath)));
        LoadDirectory(SiteRoot + "one");
        QVERIFY(test::LoadsSettle());
        QCOMPARE(List()->RowCount(), 1);
        // ShowRoom takes no argument, so the row has to be selected before the call.
        List()->SelectRow(0);
        ShowRoom();
        QVERIFY(test::LoadsSettle());
    }

    // The window still loads and lists a good page afterwards.
    void StillUsable() {
        // Three rooms, because the cases before it leave another number of rows: the tables expect
        // 0, 1, 2 or 5, and ShowOneRoom leaves 1. A list that was not refreshed therefore fails
        // here.
        Serve("good", Rooms(3));
        LoadDirectory(Url("good"));
        QVERIFY(test::LoadsSettle());
        QCOMPARE(List()->RowCount(), 3);
        QVERIFY(main_->isVisible());
    }

private slots:
    void initTestCase() {
        http_.server.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            auto it = pages_.find(req.matches[1]);
            if (it == pages_.end()) {
                res.status = 404;
                return;
            }
            res.set_content(it->second.second, it->second.first);
        });
        http_.server.Get("/redirect-loop", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("/redirect-loop");
        });
        http_.server.Get("/to-passwd", [](const httplib::Request&, httplib::Response& res) {
            res.set_redirect("file:///etc/passwd");
        });
        QVERIFY(http_.Start());
        SiteRoot = http_.url("/");
        InitInternet();
        RegisterWindows();
        main_ = qobject_cast<MainWindow*>(LoadWindow(QStringLiteral("MainWindow")));
        QVERIFY(QTest::qWaitForWindowExposed(main_));
    }

    void cleanupTestCase() {
        delete main_;
        http_.Stop();
    }

    void directoryPages_data() {
        QTest::addColumn<QByteArray>("body");
        QTest::addColumn<int>("rows");
        QTest::addColumn<QString>("firstTitle");
        auto row = [](const char* name, const std::string& body, int rows,
                      const QString& first = {}) {
            QTest::newRow(name) << QByteArray::fromStdString(body) << rows << first;
        };
        // The five rooms come first and about 231,000 filler lines of 227 bytes follow, up to 50 x
        // 2^20 = 52,428,800 bytes. Five rows mean that the rooms were read and the filler added
        // none. Reserving up front spares repeated copying as the string grows.
        std::string big = Rooms(5);
        big.reserve(50u << 20);
        while (big.size() < (50u << 20))
            big += "<div class=\"filler\">" + std::string(200, 'x') + "</div>\n";
        row("50 MB page", big, 5, "room 0");
        std::string anchors;
        for (int i = 0; i < 20000; ++i)
            anchors += "<a href=\"/r" + std::to_string(i) +
                       "\" class=\"list\" title=\"t\"><b class=\"title\">x</b></a>\n";
        row("20000 anchors without covers", anchors, 0);
        // The length 1 is needed: from a bare "\0" std::string would make an empty string. This
        // row and the next fix the rule that a page ends at its first zero byte: rooms before it
        // are listed, rooms after it are not.
        row("zero byte first", std::string("\0", 1) + Rooms(3), 0);
        row("zero byte after a room", Room(1) + std::string("\0", 1) + Room(2), 1, "room 1");
        row("invalid UTF-8", Room(1, "c", "bad \xFF\xFE title"), 1, "bad ?? title");
        row("emoji outside GBK", Room(1, "c", "fire \xF0\x9F\x94\xA5"), 1, "fire ?");
        std::string crlf = Rooms(2);
        // Steps past both characters of the new line end; a step of one would find the same
        // newline again without end.
        for (size_t p = 0; (p = crlf.find('\n', p)) != std::string::npos; p += 2)
            crlf.replace(p, 1, "\r\n");
        row("CRLF line ends", crlf, 2, "room 0");
        std::string cr = Rooms(2);
        std::replace(cr.begin(), cr.end(), '\n', '\r');
        row("lone CR line ends", cr, 2, "room 0");
        row("not HTML at all", std::string(4096, '\x01'), 0);
        row("empty", "", 0);
    }

    void directoryPages() {
        QFETCH(QByteArray, body);
        QFETCH(int, rows);
        QFETCH(QString, firstTitle);
        Serve("page", body.toStdString());
        LoadDirectory(Url("page"));
        QVERIFY(test::LoadsSettle());
        QCOMPARE(List()->RowCount(), rows);
        if (rows > 0) QCOMPARE(List()->Text(0, 1), firstTitle);
        StillUsable();
    }

    void brokenServers_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<int>("rows");
        QTest::newRow("stalls before headers") << "stall-before" << 0;
        // Both rooms are complete in what arrives before the break, so they are listed: a body cut
        // short is used as far as it goes.
        QTest::newRow("stalls mid-body") << "stall-mid" << 2;
        QTest::newRow("closes mid-body") << "close-mid" << 2;
        QTest::newRow("Content-Length larger than the body") << "short" << 2;
        QTest::newRow("redirect loop") << "loop" << 0;
        QTest::newRow("redirect to file:///etc/passwd") << "passwd" << 0;
        QTest::newRow("refused port") << "refused" << 0;
        QTest::newRow("host name that does not resolve") << "unresolvable" << 0;
    }

    void brokenServers() {
        QFETCH(QString, kind);
        QFETCH(int, rows);
        const std::string partial = Rooms(2);
        // Promises 5000 bytes more than are sent, so the client cannot take the body as finished:
        // it waits on, or sees the connection close early.
        const std::string head =
            "HTTP/1.1 200 OK\r\nContent-Length: " + std::to_string(partial.size() + 5000) +
            "\r\n\r\n";
        // Declared out here so that the server lives through the load and the StillUsable check,
        // not just through its own branch.
        std::unique_ptr<test::RawServer> raw;
        std::string url;
        if (kind == "stall-before") {
            // The pause here and the one in the next branch last four seconds, past the client's
            // one-second limits, so it is the client that ends these loads.
            raw = std::make_unique<test::RawServer>(head + partial, 0ms, 4s);
        } else if (kind == "stall-mid") {
            raw = std::make_unique<test::RawServer>(head + partial, 4s);
        } else if (kind == "close-mid" || kind == "short") {
            raw = std::make_unique<test::RawServer>(head + partial);
        } else if (kind == "loop") {
            url = Url("redirect-loop");
        } else if (kind == "passwd") {
            url = Url("to-passwd");
        } else if (kind == "refused") {
            // Static because the address is used after this block ends, when a plain local would
            // already be gone.
            static const test::RefusedPort refused;
            url = refused.url();
        } else {
            // The .invalid top-level domain is reserved and never resolves, whatever network the
            // test runs on.
            url = "http://no-such-host.invalid/directory/game/LOL";
        }
        if (raw) url = raw->url("/directory/game/LOL");
        QElapsedTimer clock;
        clock.start();
        LoadDirectory(url);
        QVERIFY(test::LoadsSettle());
        QCOMPARE(List()->RowCount(), rows);
        // Ended by the layer's short test time-outs, not a hang: a figure
        // only, as a busy machine may take longer.
        qInfo("ended after %lld ms", clock.elapsed());
        StillUsable();
    }

    void covers_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("shown");
        QImage image(248, 194, QImage::Format_RGB32);
        image.fill(QColor(10, 120, 200));
        const std::string jpeg = Encode(image, "JPG"), png = Encode(image, "PNG");
        // A whole picture of 7000 x 7000 pixels, 196 MB decoded (four bytes
        // a pixel, as the toolkit decodes it): past the program's bound on a
        // picture, refused before it is decoded. Qt 6.8's own default bound
        // (256 MB) would let it through.
        QImage mono(7000, 7000, QImage::Format_Mono);
        // At one bit a pixel the image takes 876 bytes a row, about 6 MB for 7000 rows, and a
        // single even colour packs into a small file. The great size arises only when a reader
        // decodes it.
        mono.fill(0);
        const std::string huge = Encode(mono, "PNG");
        QTest::newRow("jpeg") << QByteArray::fromStdString(jpeg) << true;
        QTest::newRow("html instead of a picture") << QByteArray("<html>404</html>") << false;
        QTest::newRow("truncated jpeg")
            << QByteArray::fromStdString(jpeg.substr(0, jpeg.size() / 3)) << false;
        QTest::newRow("truncated png")
            << QByteArray::fromStdString(png.substr(0, png.size() / 2)) << false;
        QTest::newRow("png of 7000 x 7000") << QByteArray::fromStdString(huge) << false;
        QFile gif(QStringLiteral(":/pictures/splash.gif"));
        QVERIFY(gif.open(QIODevice::ReadOnly));
        QTest::newRow("animated gif") << gif.readAll() << true;
    }

    void covers() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, shown);
        // Each row goes out as image/jpeg, and the GIF must show all the same, so the outcome
        // depends on the bytes and not on the declared type.
        Serve("cover", bytes.toStdString(), "image/jpeg");
        Serve("room", kStart + Url("player") + "&quot;");
        // Whether a cover shows is the bounds' outcome, never the machine's
        // speed: no time limit cuts its download or decoding here.
        const CoverLimits before = SetCoverLimitsForTesting({std::chrono::minutes(2),
                                                             std::chrono::minutes(2)});
        // Puts the old limits back on each way out, as a failed QCOMPARE returns at once and the
        // changed limits would outlast the slot.
        auto restore = qScopeGuard([before] { SetCoverLimitsForTesting(before); });
        ShowOneRoom("cover", "room");
        QCOMPARE(Cover()->HasPicture(), shown);
        QCOMPARE(Browser()->url().toString(), QString::fromStdString(Url("player")));
    }

    void roomPages_data() {
        QTest::addColumn<QByteArray>("page");
        QTest::addColumn<QString>("playerUrl");
        QTest::addColumn<QString>("browserUrl");
        // QtTest runs data functions after initTestCase, so the server is already up and Url can
        // give its real address.
        const QString player = QString::fromStdString(Url("player"));
        // The first start marker wins and the address ends at the first end marker after it, so
        // the second address is not used.
        QTest::newRow("start marker twice")
            << QByteArray::fromStdString(kStart + Url("player") + "&quot; " + kStart +
                                         "http://other/&quot;")
            << player << player;
        QTest::newRow("no end marker")
            << QByteArray::fromStdString(kStart + Url("player")) << QString() << "about:blank";
        // PlayerUrl keeps the address as the page gave it; the refusal shows in the browser, which
        // is at about:blank. The file: row follows the same rule.
        QTest::newRow("javascript: player")
            << QByteArray::fromStdString(kStart + "javascript:alert(document.cookie)&quot;")
            << "javascript:alert(document.cookie)"
            << "about:blank";
        QTest::newRow("file: player")
            << QByteArray::fromStdString(kStart + "file:///etc/passwd&quot;")
            << "file:///etc/passwd"
            << "about:blank";
        // 10 x 2^20 bytes without a marker come first, so the address is found only if the search
        // goes on to the very end of the page.
        std::string big(10u << 20, 'y');
        big += kStart + Url("player") + "&quot;";
        QTest::newRow("10 MB room page") << QByteArray::fromStdString(big) << player << player;
    }

    void roomPages() {
        QFETCH(QByteArray, page);
        QFETCH(QString, playerUrl);
        QFETCH(QString, browserUrl);
        Serve("player", "<html><title>p</title></html>");
        Serve("room", page.toStdString());
        // This cover path is not served and gets a 404, so each row also shows that the room page
        // is read when no cover can be had.
        ShowOneRoom("nothing-here", "room");
        QCOMPARE(ui::ToQt(PlayerUrl), playerUrl);
        QCOMPARE(Browser()->url().toString(), browserUrl);
        StillUsable();
    }

    // Round after round of a category and a room leave the window as the
    // first did (what they cost in memory is bench/hostile-memory's).
    void repetitionsLeaveTheWindowAsItWas() {
        Serve("cover", Encode(QImage(248, 194, QImage::Format_RGB32), "PNG"), "image/png");
        Serve("room", kStart + "about:blank&quot;");
        Serve("list", Rooms(120));
        // Each round swaps a list of 120 rows for one of a single row, so a row kept from the
        // round before would show up as a count of 121.
        for (int i = 0; i < 20; ++i) {
            LoadDirectory(Url("list"));
            QVERIFY(test::LoadsSettle());
            QCOMPARE(List()->RowCount(), 120);
            ShowOneRoom("cover", "room");
            QVERIFY(Cover()->HasPicture());
        }
        StillUsable();
    }
};

RIVANO_QTEST_MAIN(HostileTest)
#include "hostile_test.moc"
