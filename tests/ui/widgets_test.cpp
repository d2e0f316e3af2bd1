#include <QBuffer>
#include <QImage>
#include <QScrollBar>
#include <QSignalSpy>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QtTest>

#include "tests/support/drag.h"
#include "tests/support/pictures.h"
#include "tests/support/loopback_http.h"
#include "tests/support/qt_test_main.h"
#include "ui/browser.h"
#include "ui/widgets.h"
#include "ui/window_system.h"

using namespace rivano;
using namespace rivano::ui;

namespace {

ByteSet Encode(const QImage& image, const char* format) {
    const QByteArray bytes = test::EncodeImage(image, format);
    return ByteSet(bytes.begin(), bytes.end());
}

// A PNG whose header claims 30000 x 30000 pixels and carries no data.
ByteSet HugePngHeader() {
    ByteSet png = Encode(QImage(1, 1, QImage::Format_RGB32), "PNG");
    auto put = [&](size_t at, uint32_t v) {
        for (size_t i = 0; i < 4; ++i) png[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
    };
    put(16, 30000);
    put(20, 30000);
    return png;
}

ByteSet TwoFrameGif() {
    // GIF89a, 2 x 1 pixels, two frames with a looping extension.
    const unsigned char gif[] = {
        'G', 'I',  'F',  '8',  '9',  'a',  2,    0,    1,    0,    0x80, 0,   0,   0xFF, 0,
        0,   0,    0,    0xFF, 0x21, 0xFF, 0x0B, 'N',  'E',  'T',  'S',  'C', 'A', 'P',  'E',
        '2', '.',  '0',  3,    1,    0,    0,    0,    0x21, 0xF9, 4,    0,   10,  0,    0,
        0,   0x2C, 0,    0,    0,    0,    2,    0,    1,    0,    0,    2,   2,   0x44, 0x01,
        0,   0x21, 0xF9, 4,    0,    10,   0,    0,    0,    0x2C, 0,    0,   0,   0,    2,
        0,   1,    0,    0,    2,    2,    0x4C, 0x01, 0,    0x3B};
    return ByteSet(std::begin(gif), std::end(gif));
}

}  // namespace

class WidgetsTest : public QObject {
    Q_OBJECT

private:
    QWidget* window_ = nullptr;
    ReportList* list_ = nullptr;
    PictureBox* box_ = nullptr;
    Browser* browser_ = nullptr;
    FlatButton* button_ = nullptr;

private slots:
    void initTestCase() {
        RegisterWindowDesign(QStringLiteral("TestWindow"), [this] {
            auto* w = new DesignWindow(QStringLiteral("TestWindow"), QStringLiteral("t"),
                                       QSize(600, 400), false);
            list_ = new ReportList(QStringLiteral("list"), w, {10, 10, 248, 200});
            box_ = new PictureBox(QStringLiteral("box"), w, {300, 10, 248, 194}, Qt::white);
            browser_ = new Browser(QStringLiteral("browser"), w, {300, 210, 200, 150});
            button_ = new FlatButton(QStringLiteral("button"), QStringLiteral("按钮"), w,
                                     {300, 365, 100, 30}, 12, Qt::gray);
            return w;
        });
        window_ = LoadWindow(QStringLiteral("TestWindow"));
        QVERIFY(QTest::qWaitForWindowExposed(window_));
    }

    void cleanupTestCase() { delete window_; }

    void listServices() {
        WindowServices& s = QtServices();
        s.ListClear("list");
        QCOMPARE(s.ListInsertRow("list"), 0);
        QCOMPARE(s.ListInsertRow("list"), 1);
        s.ListSetCell("list", 1, 3, "\xD6\xD0");  // GBK for 中
        QCOMPARE(list_->Text(1, 3), QStringLiteral("中"));
        QCOMPARE(s.ListGetCell("list", 1, 3), TextValue("\xD6\xD0"));
        QCOMPARE(s.ListGetCell("list", -1, 3), TextValue());
        QCOMPARE(s.ListGetCell("list", 9, 3), TextValue());
        QCOMPARE(s.ListGetCell("list", 0, 3), TextValue());
        QCOMPARE(s.ListRowCount("list"), 2);
        QCOMPARE(s.ListCurrentRow("list"), -1);
        s.ListClear("list");
        QCOMPARE(s.ListRowCount("list"), 0);
    }

    // A list's texts and rows grow past the heap's blocks into memory of
    // their own, and then where they are: every cell reads back as written,
    // and a list emptied and filled again holds only the new rows.
    void aLargeListKeepsEveryCell() {
        WindowServices& s = QtServices();
        auto text = [](int row, int column) {
            return "http://img.example.com/c/" + std::to_string(row) + "-" + std::to_string(column);
        };
        for (const int rows : {300000, 1000}) {
            s.ListClear("list");
            for (int i = 0; i < rows; ++i) {
                QCOMPARE(s.ListInsertRow("list"), i);
                for (int c = 1; c <= 3; ++c)
                    if (c != 2 || i % 7 != 0) s.ListSetCell("list", i, c, text(i, c));
            }
            QCOMPARE(s.ListRowCount("list"), rows);
            QCoreApplication::processEvents();  // the fill is over
            for (const int i : {0, 1, 7, rows / 3, rows / 2 + 1, rows - 2, rows - 1}) {
                QCOMPARE(s.ListGetCell("list", i, 1), text(i, 1));
                QCOMPARE(s.ListGetCell("list", i, 2), i % 7 ? text(i, 2) : TextValue());
                QCOMPARE(s.ListGetCell("list", i, 3), text(i, 3));
                QCOMPARE(s.ListGetCell("list", i, 0), TextValue());
            }
        }
        s.ListClear("list");
    }

    // A fill shown or a list emptied is laid out before anything paints: the
    // first frame after it has the scroll bar it needs.
    void listLaysOutAtOnce() {
        WindowServices& s = QtServices();
        s.ListClear("list");
        QCoreApplication::processEvents();
        QVERIFY(!list_->verticalScrollBar()->isVisible());
        for (int i = 0; i < 100; ++i) {
            s.ListInsertRow("list");
            s.ListSetCell("list", i, 1, "row" + std::to_string(i));
        }
        list_->Rooms().Publish();
        QVERIFY(list_->verticalScrollBar()->isVisible());
        QVERIFY(list_->verticalScrollBar()->maximum() > 0);
        QCOMPARE(list_->viewport()->width(),
                 list_->contentsRect().width() - list_->verticalScrollBar()->width());
        s.ListClear("list");
        QVERIFY(!list_->verticalScrollBar()->isVisible());
    }

    void event4OnClicksOnly() {
        WindowServices& s = QtServices();
        s.ListClear("list");
        for (int i = 0; i < 3; ++i) {
            s.ListInsertRow("list");
            s.ListSetCell("list", i, 1, "row" + std::to_string(i));
        }
        QSignalSpy spy(list_, &ReportList::RowClicked);
        int rowAtClick = -2;
        auto conn = connect(list_, &ReportList::RowClicked, this,
                            [&] { rowAtClick = s.ListCurrentRow("list"); });
        QCOMPARE(list_->RowCount(), 3);
        const QRect second = list_->visualRect(list_->model()->index(1, 1));
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, second.center());
        QCOMPARE(spy.count(), 1);
        QCOMPARE(rowAtClick, 1);  // the selection follows the click first
        QTest::keyClick(list_, Qt::Key_Down);
        QCOMPARE(spy.count(), 1);
        QCOMPARE(s.ListCurrentRow("list"), 2);
        QTest::mouseClick(list_->viewport(), Qt::RightButton, {}, second.center());
        QCOMPARE(spy.count(), 1);
        QTest::mouseClick(list_->viewport(), Qt::LeftButton, {}, QPoint(20, 180));
        QCOMPARE(spy.count(), 2);
        QCOMPARE(rowAtClick, -1);  // a click below the rows clears the selection
        disconnect(conn);
    }

    void pictures_data() {
        QTest::addColumn<QByteArray>("bytes");
        QTest::addColumn<bool>("shown");
        QTest::addColumn<bool>("animated");
        auto row = [](const char* name, const ByteSet& b, bool shown, bool animated) {
            QTest::newRow(name) << QByteArray(reinterpret_cast<const char*>(b.data()), static_cast<qsizetype>(b.size()))
                                << shown << animated;
        };
        QImage image(248, 194, QImage::Format_RGB32);
        image.fill(Qt::red);
        row("png", Encode(image, "PNG"), true, false);
        row("jpeg", Encode(image, "JPG"), true, false);
        row("bmp", Encode(image, "BMP"), true, false);
        ByteSet truncated = Encode(image, "JPG");
        truncated.resize(truncated.size() / 3);
        row("truncated jpeg", truncated, false, false);
        ByteSet truncatedPng = Encode(image, "PNG");
        truncatedPng.resize(truncatedPng.size() / 2);
        row("truncated png", truncatedPng, false, false);
        row("not a picture", ByteSet{'<', 'h', 't', 'm', 'l', '>'}, false, false);
        row("empty", ByteSet{}, false, false);
        row("png claiming 30000 x 30000", HugePngHeader(), false, false);
        row("animated gif", TwoFrameGif(), true, true);
        // A vector picture the toolkit's own plugin reads (checked below),
        // which a picture box never shows.
        const std::string svg =
            "<svg xmlns=\"http://www.w3.org/2000/svg\" width=\"100\" height=\"100\">"
            "<rect width=\"100\" height=\"100\" fill=\"red\"/></svg>";
        row("svg", ByteSet(svg.begin(), svg.end()), false, false);
    }

    void pictures() {
        QFETCH(QByteArray, bytes);
        QFETCH(bool, shown);
        QFETCH(bool, animated);
        if (QTest::currentDataTag() == QByteArray("svg"))
            QVERIFY2(!QImage::fromData(bytes).isNull(), "the toolkit's SVG plugin is missing");
        // Decoded off the window's thread, as a load awaits it.
        const auto decoding = QtServices().DecodePicture("box", ByteSet(bytes.begin(), bytes.end()));
        bool ended = false;
        decoding->ended = [&ended](bool) { ended = true; };
        QtServices().StartWork(decoding);
        QTRY_VERIFY(ended);
        QCOMPARE(QtServices().SetPicture("box", *decoding), shown);
        QCOMPARE(box_->HasPicture(), shown);
        if (shown) QVERIFY(!box_->CurrentPicture().isNull() || animated);
        QCOMPARE(box_->findChild<QMovie*>() != nullptr, animated);
    }

    void browserOpensOnlyWebAddresses_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("loaded");
        QTest::newRow("javascript") << "javascript:alert(1)"
                                    << "about:blank";
        QTest::newRow("file") << "file:///etc/passwd"
                              << "about:blank";
        QTest::newRow("data") << "data:text/html,<b>x</b>"
                              << "about:blank";
        QTest::newRow("empty") << ""
                               << "about:blank";
        QTest::newRow("http") << "http://127.0.0.1:1/player"
                              << "http://127.0.0.1:1/player";
        // Checked as the engine parses it: a backslash that another parse
        // ends the host at makes the part before it a user here.
        QTest::newRow("backslash then a user part")
            << "http://127.0.0.1:1\\@127.0.0.2:1/player"
            << "about:blank";
        QTest::newRow("a user part") << "http://me:pw@127.0.0.1:1/player"
                                     << "about:blank";
        QTest::newRow("an interface's zone") << "http://[fe80::1%25eth0]:1/player"
                                             << "about:blank";
        QTest::newRow("IPv6") << "http://[::1]:1/player"
                              << "http://[::1]:1/player";
    }

    void browserOpensOnlyWebAddresses() {
        QFETCH(QString, url);
        QFETCH(QString, loaded);
        QtServices().BrowserNavigate("browser", ui::FromQt(url));
        QCOMPARE(browser_->url().toString(), loaded);
    }

    void browserKeepsNothing() {
        QVERIFY(browser_->Profile()->isOffTheRecord());
        QVERIFY(!browser_->page()->settings()->testAttribute(QWebEngineSettings::PluginsEnabled));
    }

    // A player page that asks for every kind of window the engine can show.
    // A real drag, through the X server, before the page test's clicks sent
    // straight to the view leave the view holding the mouse.
    void dragMovesWindow() {
        const QPoint before = window_->pos();
        test::Drag(box_, QPoint(5, 5), QPoint(40, 25));
        QTRY_COMPARE(window_->pos(), before + QPoint(40, 25));
    }

    void pageOpensNoWindows() {
        test::LoopbackHttp<> http;
        auto page = [](const char* body) {
            return [body](const httplib::Request&, httplib::Response& res) {
                res.set_content(body, "text/html");
            };
        };
        http.server.Get("/hostile", page(R"(<html><body style="margin:0">
            <input type="color" id="colour" style="width:200px;height:150px"
                   onclick="document.title = 'picking'">
            <script>
              for (var i = 0; i < 1000; i++) alert(i);
              var c = confirm("ok?"), p = prompt("name?", "x");
              window.print();
              window.onbeforeunload = function (e) { e.preventDefault(); return "stay"; };
              document.title = "asked " + c + " " + p;
            </script></body></html>)"));
        http.server.Get("/file", page(R"(<html><body style="margin:0">
            <input type="file" id="f" style="width:200px;height:150px"
                   onclick="document.title = 'choosing'">
            <script>document.title = "file";</script></body></html>)"));
        http.server.Get("/after", page("<title>after</title>"));
        http.server.Get("/auth", [](const httplib::Request&, httplib::Response& res) {
            res.status = 401;
            res.set_header("WWW-Authenticate", "Basic realm=\"r\"");
            res.set_content("<title>denied</title>", "text/html");
        });
        QVERIFY(http.Start());

        QSet<QWidget*> before;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible()) before.insert(w);
        // Any window that reaches the screen is caught as it is shown.
        int shown = 0;
        struct ShowCatcher : QObject {
            int* count;
            QWidget* own;
            bool eventFilter(QObject* o, QEvent* e) override {
                if (e->type() == QEvent::Show && o->isWidgetType()) {
                    auto* w = static_cast<QWidget*>(o);
                    if (w->isWindow() && w != own && !w->testAttribute(Qt::WA_DontShowOnScreen))
                        ++*count;
                }
                return false;
            }
        } catcher;
        catcher.count = &shown;
        catcher.own = window_;
        qApp->installEventFilter(&catcher);

        auto clickInPage = [this] {
            QWidget* surface = browser_->focusProxy() ? browser_->focusProxy() : browser_;
            QTest::mouseClick(surface, Qt::LeftButton, {}, QPoint(100, 75));
        };
        browser_->Navigate(QString::fromStdString(http.url("/hostile")));
        QTRY_COMPARE_WITH_TIMEOUT(browser_->title(), QStringLiteral("asked false null"), 20000);
        // Clicked until the page has taken a click (it may still be laying
        // itself out): opens the colour picker, and lets the page ask about
        // leaving.
        QTRY_VERIFY_WITH_TIMEOUT((clickInPage(), browser_->title() == QStringLiteral("picking")),
                                 15000);
        browser_->Navigate(QString::fromStdString(http.url("/file")));
        QTRY_COMPARE_WITH_TIMEOUT(browser_->title(), QStringLiteral("file"), 15000);
        QTRY_VERIFY_WITH_TIMEOUT((clickInPage(), browser_->title() == QStringLiteral("choosing")),
                                 15000);  // the file chooser
        browser_->Navigate(QString::fromStdString(http.url("/auth")));
        QTRY_COMPARE_WITH_TIMEOUT(browser_->title(), QStringLiteral("denied"), 15000);
        browser_->Navigate(QString::fromStdString(http.url("/after")));
        QTRY_COMPARE_WITH_TIMEOUT(browser_->title(), QStringLiteral("after"), 15000);
        qApp->removeEventFilter(&catcher);

        QCOMPARE(shown, 0);
        for (QWidget* w : QApplication::topLevelWidgets())
            if (w->isVisible() && !before.contains(w))
                QFAIL(qPrintable(QStringLiteral("a window is up: ") +
                                 QString::fromLatin1(w->metaObject()->className())));
        browser_->Navigate(QString());
    }

    // Focus shows only where the keyboard put it: a frame at least 3:1
    // against what lies beneath, on a button, and on a list with no room
    // to show it by; the focus a window hands its first control, or a
    // program's own, shows nothing.
    void focusShowsWhereTheKeyboardPutIt_data() {
        QTest::addColumn<bool>("onList");
        QTest::addColumn<int>("reason");
        QTest::addColumn<bool>("shown");
        QTest::newRow("button, by Tab") << false << int(Qt::TabFocusReason) << true;
        QTest::newRow("button, by Shift+Tab") << false << int(Qt::BacktabFocusReason) << true;
        QTest::newRow("button, by the window's activation")
            << false << int(Qt::ActiveWindowFocusReason) << false;
        QTest::newRow("empty list, by Tab") << true << int(Qt::TabFocusReason) << true;
        QTest::newRow("empty list, by the program") << true << int(Qt::OtherFocusReason) << false;
    }

    void focusShowsWhereTheKeyboardPutIt() {
        QFETCH(bool, onList);
        QFETCH(int, reason);
        QFETCH(bool, shown);
        QtServices().ListClear("list");
        window_->activateWindow();
        QTRY_VERIFY(window_->isActiveWindow());
        QWidget* target = onList ? static_cast<QWidget*>(list_) : button_;
        box_->setFocus(Qt::OtherFocusReason);  // from elsewhere, whatever ran before
        target->setFocus(static_cast<Qt::FocusReason>(reason));
        QTRY_VERIFY(target->hasFocus());
        const QImage look = target->grab().toImage();
        bool framed = false;
        for (int y = 0; y < look.height() && !framed; ++y)
            for (int x = 0; x < look.width() && !framed; ++x)
                framed = look.pixelColor(x, y) == QColor(0, 102, 204);
        QCOMPARE(framed, shown);
    }

    void exitRoutinesRegisterOnce() {
        static int runs = 0;
        ClearExitRoutines();
        auto routine = [] { ++runs; };
        RegisterExitRoutine(routine);
        RegisterExitRoutine(routine);
        QCOMPARE(ExitRoutineCount(), 1);
        RunExitRoutines();
        RunExitRoutines();
        QCOMPARE(runs, 1);
    }
};

RIVANO_QTEST_MAIN(WidgetsTest)
#include "widgets_test.moc"
