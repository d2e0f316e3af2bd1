// The smallest client of the same web engine, for click_probe's anchor: one
// window of the client's size, titled as it is, with a web view filling it
// on the address given. Its rendering path is the environment's
// (QT_WIDGETS_RHI, QT_QUICK_BACKEND), as the client's would be.
//   minimal_view URL

#include <QApplication>
#include <QUrl>
#include <QWebEngineView>

#include <unistd.h>

int main(int argc, char** argv) {
    if (argc < 2) return 2;
    QCoreApplication::setAttribute(Qt::AA_ShareOpenGLContexts);
    if (geteuid() == 0) qputenv("QTWEBENGINE_DISABLE_SANDBOX", "1");
    QApplication app(argc, argv);
    QWebEngineView view;
    view.setWindowTitle(QStringLiteral("RivanoTV"));
    view.resize(1064, 667);
    view.load(QUrl(QString::fromLocal8Bit(argv[1])));
    view.show();
    return app.exec();
}
