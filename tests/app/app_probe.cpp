// The real program with a scenario played into it, for the tests of how the
// process ends: app_probe SCENARIO. It prints "released" when PageRegex is
// released and "box" when the fatal-error box is up.

#include <QApplication>
#include <QKeyEvent>
#include <QMessageBox>
#include <QPushButton>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <new>

#include "startup.h"
#include "window_system.h"

namespace {

void Say(const char* what) {
    std::printf("%s\n", what);
    std::fflush(stdout);
}

// Runs `action` once `name` is a loaded window.
void WhenLoaded(const char* name, std::function<void(QWidget*)> action) {
    auto* timer = new QTimer(qApp);
    QObject::connect(timer, &QTimer::timeout, [timer, name, action] {
        if (QWidget* w = rivano::FindWindow(QString::fromLatin1(name))) {
            timer->stop();
            timer->deleteLater();
            action(w);
        }
    });
    timer->start(50);
}

}  // namespace

int main(int argc, char** argv) {
    const std::string scenario = argc > 1 ? argv[1] : "";
    rivano::SetReleaseObserverForTesting([] { Say("released"); });
    rivano::SetStartupHookForTesting([scenario] {
        if (scenario == "splash-esc") {
            WhenLoaded("SplashWindow", [](QWidget* splash) {
                QKeyEvent press(QEvent::KeyPress, Qt::Key_Escape, Qt::NoModifier);
                QApplication::sendEvent(splash, &press);
            });
            WhenLoaded("MainWindow", [](QWidget*) { Say("main shown"); });
        } else if (scenario == "close-button" || scenario == "platform") {
            WhenLoaded("MainWindow", [scenario](QWidget* main) {
                if (scenario == "platform")
                    Say(QGuiApplication::platformName().toUtf8().constData());
                QTimer::singleShot(200, main, [main] {
                    main->findChild<QPushButton*>(QStringLiteral("按钮_关闭"))->click();
                });
            });
        } else if (scenario == "system-close") {
            WhenLoaded("MainWindow", [](QWidget* main) {
                QTimer::singleShot(200, main, [main] { main->close(); });
            });
        } else if (scenario == "out-of-memory") {
            WhenLoaded("MainWindow", [](QWidget* main) {
                QTimer::singleShot(200, main, [] {
                    // Closes the box as a user would, once it is up.
                    auto* closer = new QTimer(qApp);
                    QObject::connect(closer, &QTimer::timeout, [] {
                        if (auto* box =
                                qobject_cast<QMessageBox*>(QApplication::activeModalWidget())) {
                            Say("box");
                            box->accept();
                        }
                    });
                    closer->start(100);
                    volatile size_t huge = size_t(1) << 60;
                    void* p = ::operator new(huge);
                    static_cast<char*>(p)[0] = 1;
                    Say("allocated?");
                });
            });
        }
    });
    return rivano::ProgramEntry();
}
