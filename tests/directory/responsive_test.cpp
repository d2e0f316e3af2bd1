// The real main window while pages arrive slowly from a loopback server:
// it stays alive, and what the user does meanwhile happens afterwards, in
// the order it was done.

#include <QHeaderView>
#include <QPushButton>
#include <QtTest>

#include <chrono>
#include <mutex>
#include <set>
#include <thread>

#include "app/main_window.h"
#include "directory/directory.h"
#include "services/controls.h"
#include "tests/support/drag.h"
#include "tests/support/loopback_http.h"
#include "tests/support/program_state.h"
#include "tests/support/qt_test_main.h"
#include "tests/support/rooms.h"
#include "ui/widgets.h"
#include "ui/window_system.h"
#include "web/internet.h"

using namespace rivano;
using namespace std::chrono_literals;

namespace {

}  // namespace

class ResponsiveTest : public QObject {
    Q_OBJECT

private:
    test::ScopedProgramState state_{&QtServices()};
    test::LoopbackHttp<> http_;
    std::mutex mutex_;
    std::vector<std::string> events_;  // "start PATH" and "end PATH", as the server saw them
    std::vector<std::string> ports_;   // the client's, at each request for /port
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

private slots:
    void initTestCase() {
        // Every directory page takes a second and a half to arrive, in two
        // pieces; room pages come at once.
        http_.server.Get(
            R"(/directory/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
                const std::string path = req.path;
                Log("start " + path);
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

    void cleanupTestCase() { delete main_; }

    void init() { ClearEvents(); }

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
        timer.stop();
        main_->removeEventFilter(&counter);

        QCOMPARE(List()->rowCount(), 3);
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
        QVERIFY(minimisedDuring);
        main_->showNormal();
        QVERIFY(QTest::qWaitForWindowExposed(main_));
    }

    void categoriesClickedDuringALoadRunAfterItInOrder() {
        WhenLoadStarts([this] {
            Click("按钮_大杂烩");
            Click("按钮_电视台");
        });
        Click("按钮_体育频道");
        // The two held clicks are delivered once the first load is over.
        QTRY_COMPARE_WITH_TIMEOUT(Events().size(), size_t(6), 10000);
        QCOMPARE(Events(),
                 (std::vector<std::string>{
                     "start /directory/game/CCTV5", "end /directory/game/CCTV5",
                     "start /directory/game/dzh", "end /directory/game/dzh",
                     "start /directory/columnRoom/dst", "end /directory/columnRoom/dst"}));
        QTRY_COMPARE(List()->Text(0, 1), QStringLiteral("dst1"));
    }

    // What lets the user move the window while a page loads lets no command
    // through: neither a drag the window manager carries out, nor a press
    // whose release never came back from it.
    void aDragDuringALoadLetsNoClickThrough_data() {
        QTest::addColumn<bool>("releaseLost");
        QTest::newRow("drag by the background, then a category") << false;
        QTest::newRow("press on the background without its release, then a category") << true;
    }

    void aDragDuringALoadLetsNoClickThrough() {
        QFETCH(bool, releaseLost);
        const QPoint at = main_->pos();
        WhenLoadStarts([&] {
            auto* background = qobject_cast<QWidget*>(Control("背景框"));
            if (releaseLost) {
                QTest::mousePress(background, Qt::LeftButton, {}, QPoint(5, 5));
            } else {
                test::Drag(background, QPoint(5, 5), QPoint(30, 20));
            }
            Click("按钮_大杂烩");
        });
        Click("按钮_体育频道");
        QTRY_COMPARE_WITH_TIMEOUT(Events().size(), size_t(4), 10000);
        if (releaseLost) test::ClickInPlace();
        QCOMPARE(Events(), (std::vector<std::string>{
                               "start /directory/game/CCTV5", "end /directory/game/CCTV5",
                               "start /directory/game/dzh", "end /directory/game/dzh"}));
        main_->move(at);
        QTRY_COMPARE(main_->pos(), at);
    }

    // The rows of a big page are made off the window's thread and taken by
    // the list in one step: the window turns meanwhile and never shows part
    // of the list, the list holds every row as the load returns (the view
    // learns of them a lot a turn), and a click made meanwhile where the
    // first row will be waits for the whole list and opens that row.
    void aBigListComesInOneStepAndHoldsClicks() {
        const int n = 300000;
        int turnsDuringLoad = 0;
        std::set<int> rowsSeen;
        int rowsWhenClicked = -1;
        bool clicked = false;
        const QPoint firstRow(List()->viewport()->width() / 2,
                              List()->verticalHeader()->defaultSectionSize() / 2);
        QTimer timer;
        timer.setInterval(5);
        connect(&timer, &QTimer::timeout, this, [&] {
            ++turnsDuringLoad;
            rowsSeen.insert(List()->model()->rowCount());
            if (clicked) return;
            clicked = true;
            QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, firstRow);
        });
        auto seen = connect(List(), &ui::ReportList::rowClicked, this, [&] {
            rowsWhenClicked = QtServices().ListRowCount(controls::main_window::kRoomList);
        });
        timer.start();
        LoadDirectory(SiteRoot + "bulk/" + std::to_string(n));
        timer.stop();
        QCOMPARE(QtServices().ListRowCount(controls::main_window::kRoomList), n);
        QTRY_COMPARE(List()->model()->rowCount(), n);
        QVERIFY(turnsDuringLoad > 0);
        QCOMPARE(rowsSeen, std::set<int>{0});
        QVERIFY(clicked);
        QTRY_VERIFY(rowsWhenClicked >= 0);
        disconnect(seen);
        QCOMPARE(rowsWhenClicked, n);
        QTRY_VERIFY(!Events().empty() && Events().back() == "room bulk0");
        QtServices().ListClear(controls::main_window::kRoomList);
    }

    // A load after another goes out on the connection the last came in on,
    // as a browser's next page does: none is made for it.
    void aLoadAfterAnotherUsesItsConnection() {
        LoadDirectory(SiteRoot + "port");
        LoadDirectory(SiteRoot + "port");
        std::lock_guard lock(mutex_);
        QCOMPARE(ports_.size(), size_t(2));
        QVERIFY(!ports_[0].empty());
        QCOMPARE(ports_[1], ports_[0]);
    }

    void roomClickedDuringALoadOpensAfterIt() {
        if (List()->rowCount() == 0) Click("按钮_体育频道");
        QCOMPARE(List()->rowCount(), 3);
        ClearEvents();
        // The list is emptied as the load starts; the user clicks where the
        // second room was.
        const QPoint second = List()->visualRect(List()->model()->index(1, 1)).center();
        WhenLoadStarts([this, second] {
            QTest::mouseClick(List()->viewport(), Qt::LeftButton, {}, second);
        });
        Click("按钮_体育频道");
        QTRY_COMPARE_WITH_TIMEOUT(Events().size(), size_t(3), 10000);
        // The click lands on the list the load left: its second room.
        QCOMPARE(Events(), (std::vector<std::string>{"start /directory/game/CCTV5",
                                                     "end /directory/game/CCTV5", "room CCTV52"}));
        QCOMPARE(PlayerUrl, TextValue("http://127.0.0.1:1/p/CCTV52"));
    }
};

RIVANO_QTEST_MAIN(ResponsiveTest)
#include "responsive_test.moc"
