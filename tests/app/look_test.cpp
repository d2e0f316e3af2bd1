// The window as a mouse user sees it, pixel for pixel as it looked before
// it took keys and screen readers in: at the start, with a menu open, with
// the list filled, and with a room playing. The pictures in
// tests/app/looks/ were taken by this test, from the screen, on the program
// of before (RIVANO_LOOKS_RECORD=folder writes them instead of comparing).
// Every pixel of the window's own drawing is compared (its layout, its
// colours, its lines), not the pixels of the fonts' glyphs, which each
// release's font and its rasteriser draw a little differently.

#include <QApplication>
#include <QDir>
#include <QHash>
#include <QImage>
#include <QMenu>
#include <QScreen>
#include <QtTest>

#include "app/main_window.h"
#include "tests/support/drag.h"
#include "tests/support/loopback_http.h"
#include "tests/support/main_window.h"
#include "tests/support/menus.h"
#include "tests/support/pictures.h"
#include "tests/support/program_state.h"
#include "tests/support/qt_test_main.h"
#include "tests/support/rooms.h"
#include "ui/window_system.h"

using namespace rivano;

class LookTest : public QObject {
    Q_OBJECT

private:
    test::ScopedProgramState state_{&QtServices()};
    test::LoopbackHttp<> http_;
    MainWindow* main_ = nullptr;

    QWidget* Control(const char* name) {
        return main_->findChild<QWidget*>(QString::fromUtf8(name));
    }

    // What the screen shows where the window is.
    QImage Shot() {
        const QRect at = main_->frameGeometry();
        return main_->screen()
            ->grabWindow(0, at.x(), at.y(), at.width(), at.height())
            .toImage()
            .convertToFormat(QImage::Format_RGB32);
    }

    // Where the expected picture has ink of a glyph, and two pixels round
    // it: the pixels of a colour that covers no area of its own (the
    // window's own colours each fill hundreds of pixels, a line across a
    // box included; a glyph's edges are shades each of a few).
    static QImage GlyphInk(const QImage& expected) {
        QHash<QRgb, int> count;
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) ++count[expected.pixel(x, y)];
        constexpr int kAreaPixels = 300;
        constexpr int kRound = 2;
        QImage ink(expected.size(), QImage::Format_Mono);
        ink.fill(0);
        for (int y = 0; y < expected.height(); ++y)
            for (int x = 0; x < expected.width(); ++x) {
                if (count.value(expected.pixel(x, y)) >= kAreaPixels) continue;
                for (int dy = -kRound; dy <= kRound; ++dy)
                    for (int dx = -kRound; dx <= kRound; ++dx)
                        if (expected.rect().contains(x + dx, y + dy)) ink.setPixel(x + dx, y + dy, 1);
            }
        return ink;
    }

    // The pixels that differ outside the glyphs' ink; -1 for another size.
    static int Differing(const QImage& a, const QImage& b, const QImage& ink) {
        if (a.size() != b.size()) return -1;
        int n = 0;
        for (int y = 0; y < a.height(); ++y)
            for (int x = 0; x < a.width(); ++x)
                n += ink.pixelIndex(x, y) == 0 && a.pixel(x, y) != b.pixel(x, y);
        return n;
    }

    // Compares the screen with the picture of `name`, once the screen has
    // settled on it; or, when recording, writes what it settles on.
    bool LooksAsBefore(const QString& name) {
        const QString record = qEnvironmentVariable("RIVANO_LOOKS_RECORD");
        if (!record.isEmpty()) {
            QImage last = Shot();
            for (int same = 0; same < 5; QTest::qWait(100)) {
                const QImage now = Shot();
                same = now == last ? same + 1 : 0;
                last = now;
            }
            return last.save(record + u'/' + name + QStringLiteral(".png"));
        }
        const QImage before(QStringLiteral(RIVANO_LOOKS) + u'/' + name + QStringLiteral(".png"));
        if (before.isNull()) return false;
        const QImage expected = before.convertToFormat(QImage::Format_RGB32);
        const QImage ink = GlyphInk(expected);
        QImage now;
        if (QTest::qWaitFor([&] { return Differing(now = Shot(), expected, ink) == 0; }, 10000))
            return true;
        const QString kept = QDir::temp().filePath(QStringLiteral("look-") + name + ".png");
        now.save(kept);
        qWarning("%s: %d pixels differ; the screen is in %s", qPrintable(name),
                 Differing(now, expected, ink), qPrintable(kept));
        return false;
    }

private slots:
    void initTestCase() {
        http_.server.Get(
            R"(/directory/.*)", [this](const httplib::Request&, httplib::Response& res) {
                res.set_content(test::RoomsPage(6, "房间 ", 1, http_.url("/cover.png")),
                                "text/html; charset=utf-8");
            });
        http_.server.Get(R"(/room/.*)", [this](const httplib::Request&, httplib::Response& res) {
            res.set_content(test::RoomPage(http_.url("/player")), "text/html");
        });
        http_.server.Get("/cover.png", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(test::Encode(test::Flat({160, 120}, QColor(200, 120, 40)), "png"),
                            "image/png");
        });
        http_.server.Get("/player", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("<html><body style=\"margin:0;background:#246\"></body></html>",
                            "text/html");
        });
        QVERIFY(http_.Start());
        SiteRoot = http_.url("/");
        // The pointer away from the window: nothing hovered at the start.
        QCursor::setPos(0, 0);
        main_ = test::OpenMainWindow();
        QVERIFY(main_);
        main_->activateWindow();
        QTRY_VERIFY(main_->isActiveWindow());
    }

    void cleanupTestCase() {
        delete main_;
        http_.Stop();
    }

    // One session, in order: each picture is the state the one before left.
    void aMouseSessionLooksAsBefore() {
        QVERIFY(LooksAsBefore(QStringLiteral("start")));

        QWidget* games = Control("按钮_游戏");
        bool menuLooked = false;
        QVERIFY(test::WhenMenuUp([games] { test::Click(games, QPoint(50, 15)); },
                                 [&](QMenu* menu) {
                                     menuLooked = LooksAsBefore(QStringLiteral("menu-open"));
                                     menu->close();
                                 }));
        QVERIFY(menuLooked);

        auto* list = qobject_cast<ui::ReportList*>(Control("超级列表框1"));
        test::Click(Control("按钮_体育频道"), QPoint(50, 15));
        QTRY_COMPARE(list->RowCount(), 6);
        QVERIFY(LooksAsBefore(QStringLiteral("list-filled")));

        list->RowCount();
        test::Click(list->viewport(), list->visualRect(list->model()->index(0, 1)).center());
        QVERIFY(LooksAsBefore(QStringLiteral("room-playing")));
    }
};

RIVANO_QTEST_MAIN(LookTest)
#include "look_test.moc"
