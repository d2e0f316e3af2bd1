// The real main window while pages arrive slowly, or not at all, from a
// loopback server: it stays alive, and the user's latest choice is answered
// at once, the load it replaces cut.

#include <QHeaderView>
#include <QPushButton>
#include <QtTest>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "app/main_window.h"
#include "directory/directory.h"
#include "services/controls.h"
#include "tests/support/drag.h"
#include "tests/support/loads.h"
#include "tests/support/loopback_http.h"
#include "tests/support/main_window.h"
#include "tests/support/program_state.h"
#include "tests/support/qt_test_main.h"
#include "tests/support/rooms.h"
#include "ui/widgets.h"
#include "ui/window_system.h"
#include "web/internet.h"

using namespace rivano;
using namespace std::chrono_literals;

class ResponsiveTest : public QObject {
    Q_OBJECT

private:
    test::ScopedProgramState state_{&QtServices()};
    test::LoopbackHttp<> http_;
    std::mutex mutex_;
    std::vector<std::string> events_;  // "start PATH" and "end PATH", as the server saw them
    std::vector<std::string> ports_;   // the client's, at each request for /port
    std::set<std::string> held_;       // paths whose pages never end: a byte every 100 ms
    std::atomic<bool> stopping_{false};
    MainWindow* main_ = nullptr;

    QWidget* Control(const char* name) {
        return main_->findChild<QWidget*>(QString::fromUtf8(name));
    }
    ui::ReportList* List() { return qobject_cast<ui::ReportList*>(Control("超级列表框1")); }
    void Click(const char* name) {
        QTest::mouseClick(Control(name), Qt::LeftButton, {}, QPoint(20, 10));
    }
    void Log(const std::string& e) {
        std::lock_guard lock(mutex_);
        events_.push_back(e);
    }
    // Runs `action` from the event loop once the server has seen a load
    // begin: what it does then happens while the window waits for the page.
    void WhenLoadStarts(std::function<void()> action) {
        auto* poll = new QTimer(this);
        connect(poll, &QTimer::timeout, this, [this, poll, action] {
            if (Events().empty()) return;
            poll->stop();
            poll->deleteLater();
            action();
        });
        poll->start(10);
    }
    std::vector<std::string> Events() {
        std::lock_guard lock(mutex_);
        return events_;
    }
    void ClearEvents() {
        std::lock_guard lock(mutex_);
        events_.clear();
    }
    bool Seen(const std::string& e) {
        const auto events = Events();
        return std::find(events.begin(), events.end(), e) != events.end();
    }
    void Hold(std::set<std::string> paths) {
        std::lock_guard lock(mutex_);
        held_ = std::move(paths);
    }
    bool Held(const std::string& path) {
        std::lock_guard lock(mutex_);
        return held_.count(path) > 0;
    }
    // A page that never ends, a byte every 100 ms, until the client closes
    // its connection ("closed PATH") or the test ends.
    void Trickle(const std::string& path, httplib::Response& res) {
        res.set_chunked_content_provider(
            "text/html", [this, path](size_t sent, httplib::DataSink& sink) {
                if (stopping_ || sent > 600) {
                    sink.done();
                    return true;
                }
                if (sent > 0) std::this_thread::sleep_for(100ms);
                if (!sink.write("<", 1)) {
                    Log("closed " + path);
                    return false;
                }
                return true;
            });
    }

private slots:
    void initTestCase() {
        // Every directory page takes a second and a half to arrive, in two
        // pieces; room pages come at once.
        http_.server.Get(
            R"(/directory/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
                const std::string path = req.path;
                Log("start " + path);
                if (Held(path)) {
                    Trickle(path, res);
                    return;
                }
                const std::string body =
                    test::RoomsPage(3, req.matches[1].str().substr(req.matches[1].str().rfind('/') + 1), 1, "", "\r\n");
                res.set_chunked_content_provider(
                    "text/html",
                    [this, path, body, sent = false](size_t, httplib::DataSink& sink) mutable {
                        if (sent) {
                            Log("end " + path);
                            sink.done();
                            return true;
                        }
                        sink.write(body.data(), 20);
                        std::this_thread::sleep_for(1500ms);
                        sink.write(body.data() + 20, body.size() - 20);
                        sent = true;
                        return true;
                    });
            });
        http_.server.Get(
            R"(/room/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
                Log("room " + req.matches[1].str());
                if (Held(req.path)) {
                    Trickle(req.path, res);
                    return;
                }
                res.set_content("iframe height=360 width=640 src=&quot;http://127.0.0.1:1/p/" +
                                    req.matches[1].str() + "&quot;",
                                "text/html");
            });
        // The client's port of each request, at once.
        http_.server.Get("/port", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            ports_.push_back(req.get_header_value("REMOTE_PORT"));
            res.set_content("", "text/html");
        });
        // A page of many rooms, at once.
        http_.server.Get(R"(/bulk/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
            res.set_content(test::RoomsPage(std::stoi(req.matches[1]), "bulk"), "text/html");
        });
        // Connections are kept three seconds, far longer than a test's
        // requests take to follow each other.
        http_.server.set_keep_alive_timeout(3);
        QVERIFY(http_.Start());
        SiteRoot = http_.url("/");
        InitInternet();
        RegisterWindows();
        main_ = qobject_cast<MainWindow*>(LoadWindow(QStringLiteral("MainWindow")));
        QVERIFY(main_);
        QVERIFY(QTest::qWaitForWindowExposed(main_));
    }

    void cleanupTestCase() {
        stopping_ = true;
        delete main_;
    }

    void init() {
        Hold({});
        ClearEvents();
    }

    void windowStaysAliveDuringALoad() {
        // A 5 ms timer on this thread, and repaints asked for as it ticks.
        int ticks = 0, paints = 0;
        QTimer timer;
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [&] {
            ++ticks;
            main_->update();
        });
        struct PaintCounter : QObject {
            int* paints;
            bool eventFilter(QObject*, QEvent* e) override {
                if (e->type() == QEvent::Paint) ++*paints;
                return false;
            }
        } counter;
        counter.paints = &paints;
        main_->installEventFilter(&counter);
        const QPoint at = main_->pos();
        QPoint before, during;
        bool busyPointer = false;
        WhenLoadStarts([&] {
            busyPointer = QGuiApplication::overrideCursor() &&
                          QGuiApplication::overrideCursor()->shape() == Qt::BusyCursor;
            // Dragging by a picture moves the window while the page arrives,
            // by the drag from wherever the window manager had put it; the
            // manager moves it in its own time.
            before = main_->pos();
            test::Drag(qobject_cast<QWidget*>(Control("背景框")), QPoint(5, 5), QPoint(30, 20));
            static_cast<void>(QTest::qWaitFor([&] { return main_->pos() != before; }, 5000));
            during = main_->pos();
        });
        timer.start();
        Click("按钮_体育频道");
        QVERIFY(test::LoadsSettle());
        timer.stop();
        main_->removeEventFilter(&counter);

        QCOMPARE(List()->RowCount(), 3);
        // A window that stopped would tick once; a slow build (the thread
        // sanitizer's) still ticks dozens of times.
        QVERIFY2(ticks > 10, qPrintable(QString::number(ticks)));
        QVERIFY2(paints > 5, qPrintable(QString::number(paints)));
        QVERIFY(busyPointer);
        QVERIFY(!QGuiApplication::overrideCursor());
        QCOMPARE(during, before + QPoint(30, 20));
        main_->move(at);
    }

    void minimiseWorksDuringALoad() {
        bool minimisedDuring = false;
        WhenLoadStarts([&] {
            Click("按钮_最小化");
            QTRY_VERIFY_WITH_TIMEOUT(main_->isMinimized(), 500);
            minimisedDuring = main_->isMinimized();
        });
        Click("按钮_大杂烩");
        QVERIFY(test::LoadsSettle());
        QVERIFY(minimisedDuring);
        main_->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(main_));
    }

    // A category chosen while another's page is held is asked for at once
    // and listed; the held transfer is closed by the client, and nothing of
    // it ever shows. Fifty clicks during a held load: the last one's rows.
    void aNewerCategoryCutsTheHeldOne_data() {
        QTest::addColumn<int>("clicks");
        QTest::newRow("one click") << 1;
        QTest::newRow("fifty clicks") << 50;
    }
    void aNewerCategoryCutsTheHeldOne() {
        QFETCH(int, clicks);
        Hold({"/directory/game/CCTV5"});
        const char* const buttons[] = {"按钮_大杂烩", "按钮_电视台"};
        WhenLoadStarts([&] {
            // Alternately, the last on 电视台.
            for (int i = 0; i < clicks; ++i) Click(buttons[(clicks - i) % 2]);
        });
        Click("按钮_体育频道");
        QTRY_VERIFY_WITH_TIMEOUT(Seen("closed /directory/game/CCTV5"), 20000);
        QVERIFY(test::LoadsSettle());
        // The last click was on 电视台.
        QCOMPARE(List()->RowCount(), 3);
        QCOMPARE(List()->Text(0, 1), QStringLiteral("dst1"));
        QVERIFY(Seen("end /directory/columnRoom/dst"));
        QVERIFY(!Seen("end /directory/game/CCTV5"));
    }

    // While a room's page never comes, the next room clicked is asked for
    // at once and plays; the held one's transfer is closed.
    void aNewerRoomCutsTheHeldOne() {
        Hold({"/room/CCTV51"});
        Click("按钮_体育频道");
        QVERIFY(test::LoadsSettle());
        QCOMPARE(List()->RowCount(), 3);
        ClearEvents();
        test::ClickRow(List(), 0);
        QTRY_VERIFY_WITH_TIMEOUT(Seen("room CCTV51"), 20000);
        test::ClickRow(List(), 1);
        QTRY_VERIFY_WITH_TIMEOUT(Seen("room CCTV52"), 20000);
        QVERIFY(test::LoadsSettle());
        QCOMPARE(PlayerUrl, TextValue("http://127.0.0.1:1/p/CCTV52"));
        QTRY_VERIFY_WITH_TIMEOUT(Seen("closed /room/CCTV51"), 20000);
    }

    // The rows of a big page are made off the window's thread and taken by
    // the list in one step: the window turns meanwhile and never shows part
    // of the list, and a click on the first row as the rows come, before
    // the view has been told of them all, opens that row.
    void aBigListComesInOneStep() {
        const int n = 300000;
        int turnsDuringLoad = 0;
        std::set<int> rowsSeen;
        QTimer timer;
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [&] {
            if (!LoadsInFlight()) return;
            ++turnsDuringLoad;
            rowsSeen.insert(List()->model()->rowCount());
        });
        int rowsWhenClicked = -1;
        auto seen = connect(List(), &ui::ReportList::RowClicked, this, [&] {
            rowsWhenClicked = QtServices().ListRowCount(controls::main_window::kRoomList);
        });
        timer.start();
        LoadDirectory(SiteRoot + "bulk/" + std::to_string(n));
        QVERIFY(test::LoadsSettle());
        timer.stop();
        QCOMPARE(rowsSeen, std::set<int>{0});
        QVERIFY(turnsDuringLoad > 0);
        const QPoint firstRow(List()->viewport()->width() / 2,
                              List()->verticalHeader()->defaultSectionSize() / 2);
        QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, firstRow);
        QCOMPARE(QtServices().ListRowCount(controls::main_window::kRoomList), n);
        QTRY_COMPARE(List()->model()->rowCount(), n);
        QTRY_VERIFY(rowsWhenClicked >= 0);
        disconnect(seen);
        QCOMPARE(rowsWhenClicked, n);
        QTRY_VERIFY(!Events().empty() && Events().back() == "room bulk0");
        QVERIFY(test::LoadsSettle());
        QtServices().ListClear(controls::main_window::kRoomList);
    }

    // A load after another goes out on the connection the last came in on,
    // as a browser's next page does: none is made for it.
    void aLoadAfterAnotherUsesItsConnection() {
        LoadDirectory(SiteRoot + "port");
        QVERIFY(test::LoadsSettle());
        LoadDirectory(SiteRoot + "port");
        QVERIFY(test::LoadsSettle());
        std::lock_guard lock(mutex_);
        QCOMPARE(ports_.size(), size_t(2));
        QVERIFY(!ports_[0].empty());
        QCOMPARE(ports_[1], ports_[0]);
    }

};

RIVANO_QTEST_MAIN(ResponsiveTest)
#include "responsive_test.moc"
