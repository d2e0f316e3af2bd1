// The rendering path: in software where OpenGL is itself drawn by the
// processor (as on this virtual display), so that no window composes
// through it; a user's own settings stand.

#include <QProcess>
#include <QWindow>
#include <QtTest>

#include "tests/support/qt_test_main.h"
#include "ui/browser.h"
#include "ui/rendering_path.h"

using namespace rivano;

class RenderingPathTest : public QObject {
    Q_OBJECT

private slots:
    void knowsARasterizerOnTheProcessor_data() {
        QTest::addColumn<QString>("renderer");
        QTest::addColumn<bool>("software");
        QTest::newRow("llvmpipe") << "llvmpipe (LLVM 15.0.6, 256 bits)" << true;
        QTest::newRow("softpipe") << "softpipe" << true;
        QTest::newRow("swrast") << "Mesa X11 swrast" << true;
        QTest::newRow("no OpenGL at all") << "" << true;
        QTest::newRow("Intel") << "Mesa Intel(R) UHD Graphics 620 (KBL GT2)" << false;
        QTest::newRow("AMD, built with LLVM")
            << "AMD Radeon RX 580 Series (polaris10, LLVM 15.0.6, DRM 3.49, 6.1.0-18-amd64)"
            << false;
        QTest::newRow("NVIDIA") << "NVIDIA GeForce GTX 1080/PCIe/SSE2" << false;
        QTest::newRow("a virtual machine's, drawn by the host's card")
            << "virgl (Mesa Intel(R) UHD Graphics 620)" << false;
    }

    void knowsARasterizerOnTheProcessor() {
        QFETCH(QString, renderer);
        QFETCH(bool, software);
        QCOMPARE(ui::IsSoftwareRenderer(renderer), software);
    }

    // A window with the player's view in it, on the chosen path: drawn in
    // software unless the user asked for OpenGL (the child run below).
    void composedAsChosen() {
        const bool usersOpenGL = ui::ChooseRenderingPath() == ui::RenderingPath::Users;
        if (!usersOpenGL) {
            QCOMPARE(ui::ChooseRenderingPath(), ui::RenderingPath::Software);
            QVERIFY2(ui::IsSoftwareRenderer(ui::AskedRenderer()), qPrintable(ui::AskedRenderer()));
        } else {
            QCOMPARE(ui::ChooseRenderingPath(), ui::RenderingPath::Users);
        }
        QWidget window;
        window.resize(400, 300);
        auto* browser = new ui::Browser(QStringLiteral("browser"), &window, QRect(0, 0, 400, 300));
        window.show();
        QVERIFY(QTest::qWaitForWindowExposed(&window));
        QSignalSpy loaded(browser, &QWebEngineView::loadFinished);
        browser->setHtml(QStringLiteral("<body style='background:#246'>page</body>"));
        QTRY_VERIFY_WITH_TIMEOUT(!loaded.isEmpty(), 10000);
        QCOMPARE(window.windowHandle()->surfaceType(),
                 usersOpenGL ? QSurface::OpenGLSurface : QSurface::RasterSurface);
    }

    void usersSettingsStand() {
        QProcess child;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_WIDGETS_RHI"), QStringLiteral("1"));
        child.setProcessEnvironment(env);
        child.setProcessChannelMode(QProcess::MergedChannels);
        child.start(QCoreApplication::applicationFilePath(), {QStringLiteral("composedAsChosen")});
        QVERIFY(child.waitForFinished(60000));
        QVERIFY2(child.exitCode() == 0, child.readAll().constData());
    }
};

RIVANO_QTEST_MAIN(RenderingPathTest)
#include "rendering_path_test.moc"
