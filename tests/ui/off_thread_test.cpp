// Work handed off the windows' thread: where it runs, how its end comes
// back, and what a limit does to it.

#include <QApplication>
#include <QCursor>
#include <QtTest>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "services/window_services.h"
#include "tests/support/qt_test_main.h"
#include "ui/off_thread.h"
#include "ui/window_system.h"

using namespace rivano;

namespace {

// A gate the test opens: work that waits at it is under way until then.
struct Gate {
    std::mutex mutex;
    std::condition_variable opened;
    bool open = false;
    void Wait() {
        std::unique_lock lock(mutex);
        opened.wait(lock, [this] { return open; });
    }
    void Open() {
        std::lock_guard lock(mutex);
        open = true;
        opened.notify_all();
    }
};

// Notes on the windows' thread what happened to it, in order.
class NotedWork final : public Work {
public:
    explicit NotedWork(std::vector<std::string>& notes, Gate* gate = nullptr)
        : notes_(notes), gate_(gate) {}
    void Run() override {
        ranOn = std::this_thread::get_id();
        if (gate_) gate_->Wait();
        abortedAtEnd = abort && *abort;
    }
    void Returned() override { notes_.push_back("returned"); }

    std::thread::id ranOn;
    std::atomic<bool> abortedAtEnd{false};

private:
    std::vector<std::string>& notes_;
    Gate* gate_;
};

void Await(const std::shared_ptr<Work>& work, std::vector<std::string>& notes) {
    work->ended = [&notes](bool returned) { notes.push_back(returned ? "ended" : "given up"); };
}

}  // namespace

class OffThreadTest : public QObject {
    Q_OBJECT

private slots:
    // Its end comes on the windows' thread in a turn of its own, the work's
    // own hand-back first; it ran elsewhere, and a busy pointer shows while
    // it is awaited.
    void endsInALaterTurn_data() {
        QTest::addColumn<int>("keptThread");
        QTest::newRow("the pool") << 0;
        QTest::newRow("a kept thread") << 5;
    }
    void endsInALaterTurn() {
        QFETCH(int, keptThread);
        std::vector<std::string> notes;
        auto work = std::make_shared<NotedWork>(notes);
        work->keptThread = keptThread;
        Await(work, notes);
        QtServices().StartWork(work);
        QVERIFY(notes.empty());
        QVERIFY(QGuiApplication::overrideCursor());
        QCOMPARE(QGuiApplication::overrideCursor()->shape(), Qt::BusyCursor);
        QTRY_COMPARE(notes, (std::vector<std::string>{"returned", "ended"}));
        QVERIFY(work->returned);
        QVERIFY(work->ranOn != std::this_thread::get_id());
        QTRY_VERIFY(!QGuiApplication::overrideCursor());
    }

    // Past its limit the load hears it was given up while the work still
    // runs, its abort token set; the work's hand-back still comes once it
    // returns, and the load hears nothing more.
    void aLimitGivesUp() {
        std::vector<std::string> notes;
        Gate gate;
        auto work = std::make_shared<NotedWork>(notes, &gate);
        work->limit = std::chrono::milliseconds(10);
        Await(work, notes);
        QtServices().StartWork(work);
        QTRY_COMPARE(notes, std::vector<std::string>{"given up"});
        QVERIFY(*work->abort);
        QVERIFY(!work->returned);
        gate.Open();
        QTRY_COMPARE(notes, (std::vector<std::string>{"given up", "returned"}));
        QVERIFY(work->abortedAtEnd);
    }

    // Waiting calls come while the work is awaited, and stop once a load
    // lets go of them (as a cut load's await does).
    void waitingIsCalledWhileAwaited() {
        std::vector<std::string> notes;
        Gate gate;
        auto work = std::make_shared<NotedWork>(notes, &gate);
        int calls = 0, lastMs = -1;
        bool growing = true;
        work->waiting = [&](int elapsedMs) {
            growing = growing && elapsedMs > lastMs;
            lastMs = elapsedMs;
            ++calls;
        };
        Await(work, notes);
        QtServices().StartWork(work);
        QTRY_VERIFY(calls >= 2);
        QVERIFY(growing);
        work->waiting = nullptr;
        gate.Open();
        QTRY_COMPARE(notes, (std::vector<std::string>{"returned", "ended"}));
    }

    // Work of one kind runs on its kept thread, one piece after another in
    // the order handed over; another kind's does not wait for it.
    void aKeptThreadTakesItsKindInOrder() {
        std::vector<std::string> notes;
        Gate gate;
        auto held = std::make_shared<NotedWork>(notes, &gate);
        auto next = std::make_shared<NotedWork>(notes);
        auto other = std::make_shared<NotedWork>(notes);
        held->keptThread = next->keptThread = 6;
        other->keptThread = 7;
        std::vector<std::string> order;
        held->ended = [&](bool) { order.push_back("held"); };
        next->ended = [&](bool) { order.push_back("next"); };
        other->ended = [&](bool) { order.push_back("other"); };
        QtServices().StartWork(held);
        QtServices().StartWork(next);
        QtServices().StartWork(other);
        QTRY_COMPARE(order, std::vector<std::string>{"other"});
        gate.Open();
        QTRY_COMPARE(order, (std::vector<std::string>{"other", "held", "next"}));
        QCOMPARE(next->ranOn, held->ranOn);
        QVERIFY(other->ranOn != held->ranOn);
    }
};

RIVANO_QTEST_MAIN(OffThreadTest)
#include "off_thread_test.moc"
