// The windows at a scale factor of two: device pixels doubled, every control
// where its design puts it, the program's pictures drawn from their @2x files.

#include <QApplication>
#include <QMovie>
#include <QScreen>

#include <unistd.h>

#include "app/main_window.h"
#include "tests/support/qtest.h"
#include "ui/window_system.h"

using namespace rivano;

// Runs the real windows under Qt Test at a doubled scale and checks their geometry and pictures.
// main sets the environment before the application exists, then Qt Test calls initTestCase, which
// registers the services and windows and loads the main window that most cases share. Cases with a
// _data partner run once per row.
class ScaleTest : public QObject {
    Q_OBJECT

private:
    QWidget* main_ = nullptr;

private slots:
    void initTestCase() {
        SetServices(&QtServices());
        RegisterWindows();
        main_ = LoadWindow(QStringLiteral("MainWindow"));
        QVERIFY(QTest::qWaitForWindowExposed(main_));
    }

    void windowInDevicePixels() {
        QCOMPARE(main_->devicePixelRatioF(), 2.0);
        const QPixmap shot = main_->grab();
        // Grabbed pixmaps count device pixels, while widget sizes stay logical: 1064 x 667 doubled
        // is 2128 x 1334.
        QCOMPARE(shot.size(), QSize(2128, 1334));
        QCOMPARE(main_->size(), QSize(1064, 667));
        const QString out = qEnvironmentVariable("RIVANO_SCREENSHOT_DIR");
        if (!out.isEmpty()) QVERIFY(shot.save(out + QStringLiteral("/main-window@2x.png")));
    }

    // Larger than this screen at this scale, the window still opens with
    // its top strip on it, from its top-left corner.
    void topStripOnTheScreen() {
        const QRect area = main_->screen()->availableGeometry();
        // Both widths are logical, so this case needs a screen narrower than 2128 device pixels.
        QVERIFY(main_->width() > area.width());
        QTRY_COMPARE(main_->geometry().topLeft(), area.topLeft());
    }

    void controlsWhereDesigned_data() {
        QTest::addColumn<QRect>("geometry");
        QTest::newRow("icon") << QRect(3, 3, 103, 29);
        QTest::newRow("按钮_关闭") << QRect(1029, 0, 35, 35);
        QTest::newRow("按钮_游戏") << QRect(180, 40, 100, 30);
        QTest::newRow("图片框1") << QRect(8, 84, 773, 542);
        QTest::newRow("图片框3") << QRect(800, 85, 248, 195);
        QTest::newRow("超级列表框1") << QRect(800, 280, 248, 347);
    }

    void controlsWhereDesigned() {
        QFETCH(QRect, geometry);
        // The row's tag doubles as the control's object name, so renaming a control means renaming
        // its row.
        QWidget* w = main_->findChild<QWidget*>(QString::fromUtf8(QTest::currentDataTag()));
        QVERIFY(w);
        // mapTo gives window coordinates even for a control nested in another widget.
        QCOMPARE(QRect(w->mapTo(main_, QPoint(0, 0)), w->size()), geometry);
    }

    void picturesSharp_data() {
        QTest::addColumn<QSize>("pixels");
        QTest::newRow("icon") << QSize(250, 70);
        QTest::newRow("图片框_主页") << QSize(92, 92);
        QTest::newRow("图片框1") << QSize(1782, 1020);
        QTest::newRow("图片框3") << QSize(200, 200);
    }

    void picturesSharp() {
        QFETCH(QSize, pixels);
        auto* box = main_->findChild<ui::PictureBox*>(QString::fromUtf8(QTest::currentDataTag()));
        QVERIFY(box);
        const QPixmap picture = box->CurrentPicture();
        QCOMPARE(picture.devicePixelRatio(), 2.0);
        // This is the picture's own pixel size, not its box's: 图片框3 holds 200 x 200 pixels, 100 x
        // 100 logical, in a 248 x 195 box.
        QCOMPARE(picture.size(), pixels);
    }

    void splashSharp() {
        QWidget* splash = LoadWindow(QStringLiteral("SplashWindow"));
        QVERIFY(QTest::qWaitForWindowExposed(splash));
        auto* picture = splash->findChild<ui::PictureBox*>(QStringLiteral("图片框1"));
        QTRY_VERIFY(!picture->CurrentPicture().isNull());
        QCOMPARE(picture->CurrentPicture().size(), QSize(1072, 600));
        QCOMPARE(picture->CurrentPicture().devicePixelRatio(), 2.0);
        // The window is 536 x 299 logical, one logical row shorter than its 300-row picture.
        QCOMPARE(splash->grab().size(), QSize(1072, 598));
        delete splash;
    }
};

int main(int argc, char** argv) {
    // Qt reads the scale while QApplication is constructed, so setting it later would have no
    // effect.
    qputenv("QT_SCALE_FACTOR", "2");
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    // Chromium refuses to start as root with its sandbox on.
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    app.setQuitOnLastWindowClosed(false);
    ScaleTest test;
    return QTest::qExec(&test, argc, argv);
}
#include "scale_test.moc"
