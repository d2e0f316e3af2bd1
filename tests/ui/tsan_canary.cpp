// A race ThreadSanitizer must report: an event handler on the window's
// thread and a worker write the same number with nothing between them.
// Run only in the sanitizer's build, where the test passes when the report
// comes out. The suppressions name functions of the libraries not built
// with the sanitizer; were they to silence whole libraries, every report
// with a frame of the event loop in its stack would go unheard, this one
// among them.

#include <QCoreApplication>
#include <QTimer>

#include <atomic>
#include <thread>

namespace {

volatile int g_shared = 0;  // deliberately unguarded; volatile, so every write stays
// Relaxed, so that waiting on it orders nothing: only the threads' start
// does, and every write after it races.
std::atomic<bool> g_started{false};

}  // namespace

int main(int argc, char** argv) {
    QCoreApplication app(argc, argv);
    std::thread worker;
    QTimer::singleShot(0, &app, [&] {
        worker = std::thread([] {
            g_started.store(true, std::memory_order_relaxed);
            for (int i = 0; i < 1000; ++i) g_shared = g_shared + 1;
        });
        while (!g_started.load(std::memory_order_relaxed)) {
        }
        // The handler's own write, racing the worker's.
        for (int i = 0; i < 1000; ++i) g_shared = g_shared + 2;
        worker.join();
        QCoreApplication::exit(0);
    });
    return app.exec();
}
