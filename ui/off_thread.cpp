#include "ui/off_thread.h"

#include <QCoreApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEvent>
#include <QGuiApplication>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>

#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "services/work.h"
#include "ui/thread_sanitizer.h"
#include "web/internet.h"

namespace rivano::ui {
namespace {

class WorkEnded;
class Awaited;

// A piece of work between the two threads. The worker touches only the
// work, `failure` and `ended`; the windows' thread only `awaited`.
struct Handoff {
    std::shared_ptr<Work> work;
    // The end's event, made on the windows' thread before the work starts,
    // so that what reads it there before the hand-over (its type, in the
    // application's event filters) reads nothing another thread wrote;
    // posted once by the worker.
    std::unique_ptr<WorkEnded> ended;
    std::exception_ptr failure;
    WorkFailed failed = nullptr;  // set before the work starts, read on the windows' thread
    Awaited* awaited = nullptr;  // until told
};

class WorkEnded final : public QEvent {
public:
    static QEvent::Type Kind() {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }
    WorkEnded() : QEvent(Kind()) {}
    std::shared_ptr<Handoff> handoff;  // the worker's, handed over with the event
};

// What the windows' thread keeps of a piece of work while it is awaited:
// its waiting calls, its time limit and the busy pointer.
class Awaited final : public QObject {
public:
    explicit Awaited(std::shared_ptr<Handoff> shared) : handoff_(std::move(shared)) {
        if (count_++ == 0) QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
        clock_.start();
        Work& work = *handoff_->work;
        if (work.waiting) {
            tick_.setInterval(150);
            connect(&tick_, &QTimer::timeout, this, [this] {
                Work& w = *handoff_->work;
                if (w.waiting) w.waiting(static_cast<int>(clock_.elapsed()));
            });
            tick_.start();
        }
        if (work.limit) {
            giveUp_.setSingleShot(true);
            giveUp_.setTimerType(Qt::PreciseTimer);
            connect(&giveUp_, &QTimer::timeout, this, [this] {
                const std::shared_ptr<Handoff> handoff = handoff_;  // Stop lets go of ours
                Tell(handoff, false);
            });
            giveUp_.start(*work.limit);
        }
    }
    ~Awaited() override { Stop(); }
    Awaited(const Awaited&) = delete;
    Awaited& operator=(const Awaited&) = delete;

    // The work's end to its load, once: returned, or given up (its
    // transfers then cut, and it runs on alone).
    static void Tell(const std::shared_ptr<Handoff>& handoff, bool returned) {
        Awaited* awaited = std::exchange(handoff->awaited, nullptr);
        if (!awaited) return;
        Work& work = *handoff->work;
        if (!returned) AbortTransfer(work.abort);
        work.waiting = nullptr;
        // Perhaps inside its own timer's signal: it goes on the next turn.
        awaited->Stop();
        awaited->deleteLater();
        if (auto ended = std::move(work.ended)) ended(returned);
    }

private:
    void Stop() {
        if (stopped_) return;
        stopped_ = true;
        tick_.stop();
        giveUp_.stop();
        handoff_.reset();
        if (--count_ == 0) QGuiApplication::restoreOverrideCursor();
    }

    static inline int count_ = 0;
    bool stopped_ = false;
    std::shared_ptr<Handoff> handoff_;
    QTimer tick_, giveUp_;
    QElapsedTimer clock_;
};

// Takes the workers' ends on the windows' thread. Lives as long as the
// process: a given-up work's end has somewhere to go.
class EndReceiver final : public QObject {
public:
    static EndReceiver& Instance() {
        static auto* receiver = new EndReceiver;
        return *receiver;
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() != WorkEnded::Kind()) return QObject::event(e);
        TakingOver(this);
        const std::shared_ptr<Handoff> handoff = static_cast<WorkEnded*>(e)->handoff;
        if (handoff->failure) handoff->failed(handoff->failure);
        handoff->work->returned = true;
        handoff->work->Returned();
        Awaited::Tell(handoff, true);
        return true;
    }
};

// On the worker: runs the work with its own abort token, then hands the
// end, and with it the worker's last hold on the work, to the windows'
// thread.
void RunAndTell(std::shared_ptr<Handoff> handoff) {
    Work& work = *handoff->work;
    const AbortToken before = SetThreadAbortToken(work.abort);
    try {
        work.Run();
    } catch (...) {
        handoff->failure = std::current_exception();
    }
    SetThreadAbortToken(before);
    std::unique_ptr<WorkEnded> ended = std::move(handoff->ended);
    ended->handoff = std::move(handoff);
    HandingOver(&EndReceiver::Instance());
    QCoreApplication::postEvent(&EndReceiver::Instance(), ended.release());
}

// A piece of work for the pool, handed over whole.
class PoolJob final : public QRunnable {
public:
    explicit PoolJob(std::shared_ptr<Handoff> handoff) : handoff_(std::move(handoff)) {
        HandingOver(this);
    }
    void run() override {
        TakingOver(this);
        RunAndTell(std::move(handoff_));
    }

private:
    std::shared_ptr<Handoff> handoff_;
};

// The threads for work that may be given up. Never destroyed: the program
// does not wait at its end for a picture it gave up.
QThreadPool& Pool() {
    static auto* pool = new QThreadPool;
    return *pool;
}

// A thread kept for one kind of work, running its pieces one after
// another: a thread made anew for each would cost every click its start
// before the request goes out, and take with it the connections its
// transfers leave open for the next (see web/internet_curl.cpp). Never
// destroyed, as the pool is not.
class KeptThread {
public:
    static KeptThread& Number(int number) {
        static std::map<int, KeptThread*> threads;
        KeptThread*& kept = threads[number];
        if (!kept) kept = new KeptThread;
        return *kept;
    }
    void Start(std::shared_ptr<Handoff> handoff) {
        std::lock_guard lock(mutex_);
        queue_.push_back(std::move(handoff));
        if (!thread_.joinable())
            thread_ = std::thread([this] { Serve(); });
        else
            handed_.notify_one();
    }

private:
    void Serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            handed_.wait(lock, [this] { return !queue_.empty(); });
            std::shared_ptr<Handoff> handoff = std::move(queue_.front());
            queue_.pop_front();
            lock.unlock();
            RunAndTell(std::move(handoff));
            lock.lock();
        }
    }

    std::mutex mutex_;
    std::condition_variable handed_;
    std::deque<std::shared_ptr<Handoff>> queue_;
    std::thread thread_;
};

}  // namespace

void StartOffThread(std::shared_ptr<Work> work, WorkFailed failed) {
    EndReceiver::Instance();
    auto handoff = std::make_shared<Handoff>();
    handoff->work = std::move(work);
    handoff->failed = failed;
    handoff->ended = std::make_unique<WorkEnded>();
    // The work starts before anything else is set up for it: a click's
    // request is on its way first. Its end is told in a turn of its own,
    // after this one.
    const int kept = handoff->work->keptThread;
    if (kept > 0)
        KeptThread::Number(kept).Start(handoff);
    else
        Pool().start(new PoolJob(handoff));
    handoff->awaited = new Awaited(handoff);
    handoff->awaited->setParent(&EndReceiver::Instance());
}

}  // namespace rivano::ui
