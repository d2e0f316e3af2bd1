// A race ThreadSanitizer must report: a button's handler on the window's
// thread and a work the program hands off its thread (StartOffThread, to
// the thread kept for its kind) write the same number with nothing between
// them. Run only in the sanitizer's build, under the suppressions the
// tests run with, where the test passes when the report comes out: were
// the suppressions to silence Qt's frames, or the hand-over to tell the
// sanitizer more than it orders, this report would go unheard, and so
// would every real race through the same path.

#include <QApplication>
#include <QPushButton>
#include <QTimer>

#include <atomic>
#include <memory>

#include "services/work.h"
#include "ui/off_thread.h"
#include "ui/window_system.h"

namespace {

volatile int g_shared = 0;  // deliberately unguarded; volatile, so every write stays
// Relaxed, so that waiting on it orders nothing: only the work's start
// does, and every write after it races.
std::atomic<bool> g_started{false};

class Racing final : public rivano::Work {
public:
    Racing() { keptThread = 1; }
    void Run() override {
        g_started.store(true, std::memory_order_relaxed);
        for (int i = 0; i < 1000; ++i) g_shared = g_shared + 1;
    }
};

}  // namespace

int main(int argc, char** argv) {
    QApplication app(argc, argv);
    QPushButton button(QStringLiteral("race"));
    QObject::connect(&button, &QPushButton::clicked, &button, [] {
        auto work = std::make_shared<Racing>();
        work->ended = [](bool) { QCoreApplication::exit(0); };
        rivano::ui::StartOffThread(work, &rivano::EndOnFailure);
        while (!g_started.load(std::memory_order_relaxed)) {
        }
        // The handler's own writes, racing the worker's.
        for (int i = 0; i < 1000; ++i) g_shared = g_shared + 2;
    });
    button.show();
    QTimer::singleShot(0, &button, &QPushButton::click);
    return app.exec();
}
