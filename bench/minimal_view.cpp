// The smallest client of the same web engine, for the benches' anchors
// (click_probe's first frames, playback_cpu's processor time): one window
// of the client's size, the one given or the whole screen, titled as the
// client's, with a web view filling it on the address given. Its rendering
// path is the environment's (QT_WIDGETS_RHI, QT_QUICK_BACKEND), as the
// client's would be.
//   minimal_view URL [WIDTH HEIGHT | full]

#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

#include <unistd.h>

#include <cstdlib>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QWebEngineView view;
    view.setWindowTitle(QStringLiteral("RivanoTV"));
    view.resize(argc > 3 ? QSize(std::atoi(argv[2]), std::atoi(argv[3])) : QSize(1064, 667));
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    if (argc == 3 && QByteArray(argv[2]) == "full")
        view.showFullScreen();
    else
        view.show();
    return app.exec();
}
