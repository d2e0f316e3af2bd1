#include "ui/transfer_hold.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QRunnable>
#include <QThreadPool>
#include <QTimer>
#include <QWidget>

#include <algorithm>
#include <condition_variable>
#include <exception>
#include <map>
#include <mutex>
#include <new>
#include <thread>

#include "ui/widgets.h"
#include "ui/window_system.h"
#include "web/internet.h"

namespace rivano::ui {
namespace {

const char* const kLiveProperty = "rivanoLive";


// Pressing these only moves, minimises or closes a window: never a command.
bool KeepsControl(QWidget* receiver) {
    if (receiver->property(kLiveProperty).toBool()) return true;
    // The drag handles: a window's own background and its picture boxes.
    return receiver->isWindow() || qobject_cast<PictureBox*>(receiver);
}

// What a piece of work on a thread of its own shares with the thread that
// waits for it, so that a wait that gives up leaves the work nothing of its
// own stack.
class WorkEnded;

struct Handoff {
    std::mutex mutex;
    // The end's event, made by the waiting thread; posted once by the
    // worker, or freed with the hand-off when no one waits any more.
    std::unique_ptr<WorkEnded> ended;
    QEventLoop* loop = nullptr;  // while someone waits
    bool done = false;
    std::exception_ptr failure;
    AbortToken abort = MakeAbortToken();

    bool Done() {
        std::lock_guard lock(mutex);
        return done;
    }
};

// Where work hands itself to another thread through Qt (a pool's queue, an
// event posted across), the hand-over is told to ThreadSanitizer, which
// cannot see the locks inside Qt: what one side wrote before it, the other
// reads after it. Elsewhere these do nothing.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define RIVANO_TELLS_TSAN 1
#endif
#endif
#ifdef RIVANO_TELLS_TSAN
extern "C" void __tsan_acquire(void* address);
extern "C" void __tsan_release(void* address);
void HandingOver(void* what) {
    __tsan_release(what);
}
void TakingOver(void* what) {
    __tsan_acquire(what);
}
#else
void HandingOver(void*) {}
void TakingOver(void*) {}
#endif

// Tells the window's thread that a piece of work has ended, through an
// object that lives as long as the process: a wait given up leaves the
// event a receiver still there to take it. The event is made on the
// window's thread before the work starts, so that what reads it there
// before the hand-over (its type, in the application's event filters)
// reads nothing another thread wrote.
class WorkEnded final : public QEvent {
public:
    static QEvent::Type Kind() {
        static const auto kind = static_cast<QEvent::Type>(QEvent::registerEventType());
        return kind;
    }
    WorkEnded() : QEvent(Kind()) {}
    std::shared_ptr<Handoff> handoff;  // set by the worker as it posts
};

class EndReceiver final : public QObject {
public:
    // On the worker's thread, under the hand-off's mutex, once.
    static void Post(const std::shared_ptr<Handoff>& handoff, std::unique_ptr<WorkEnded> event) {
        event->handoff = handoff;
        HandingOver(&Instance());
        QCoreApplication::postEvent(&Instance(), event.release());
    }
    // Made on the window's thread, before any work starts.
    static EndReceiver& Instance() {
        static auto* receiver = new EndReceiver;
        return *receiver;
    }

protected:
    bool event(QEvent* e) override {
        if (e->type() != WorkEnded::Kind()) return QObject::event(e);
        TakingOver(this);
        const auto& handoff = static_cast<WorkEnded*>(e)->handoff;
        std::lock_guard lock(handoff->mutex);
        if (handoff->loop) handoff->loop->quit();
        return true;
    }
};

// A piece of work for the pool, handed over whole.
class PoolJob final : public QRunnable {
public:
    explicit PoolJob(std::function<void()> task) : task_(std::move(task)) { HandingOver(this); }
    void run() override {
        TakingOver(this);
        task_();
    }

private:
    std::function<void()> task_;
};

// The threads for work that may be given up. Never destroyed: the program
// does not wait at its end for a picture it gave up.
QThreadPool& GivenUpWork() {
    static auto* pool = new QThreadPool;
    return *pool;
}

// The thread that waited-for work runs on, one piece at a time, kept from
// one to the next: a thread made anew for each would cost every click its
// start before the request goes out, and take with it the connections its
// transfers leave open for the next (see web/internet_curl.cpp). Never
// destroyed, as the pool is not.
class KeptThread {
public:
    static KeptThread& Instance() {
        static auto* kept = new KeptThread;
        return *kept;
    }
    // Hands `task` to the thread. The one before it has told its end (see
    // RunOffThread), though it may still be returning.
    void Start(std::function<void()> task) {
        std::lock_guard lock(mutex_);
        task_ = std::move(task);
        ++unfinished_;
        if (!thread_.joinable())
            thread_ = std::thread([this] { Serve(); });
        else
            handed_.notify_one();
    }
    // Until the tasks handed over have returned and all they held is freed.
    void Wait() {
        std::unique_lock lock(mutex_);
        finished_.wait(lock, [this] { return unfinished_ == 0; });
    }

private:
    void Serve() {
        std::unique_lock lock(mutex_);
        for (;;) {
            handed_.wait(lock, [this] { return task_ != nullptr; });
            std::function<void()> task = std::exchange(task_, nullptr);
            lock.unlock();
            task();
            task = nullptr;
            lock.lock();
            --unfinished_;
            finished_.notify_all();
        }
    }

    std::mutex mutex_;
    std::condition_variable handed_, finished_;
    std::function<void()> task_;
    int unfinished_ = 0;
    std::thread thread_;
};

// The work under way, while there is one.
std::shared_ptr<Handoff> g_running;

// Turns a local event loop until the work under way has ended.
void WaitForEnd(const std::shared_ptr<Handoff>& handoff) {
    if (handoff->Done()) return;
    QEventLoop wait;
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, &wait, [&] {
        if (handoff->Done()) wait.quit();
    });
    poll.start(10);
    wait.exec();
}

// A failure the work could not turn into a result of its own ends the
// program through its fatal path, never through a Qt event handler.
void EndOnFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const std::bad_alloc&) {
        OnOutOfMemory();
    } catch (const std::exception& e) {
        FatalError(QStringLiteral("程序内部错误。\nInternal error: ") +
                   QString::fromLocal8Bit(e.what()));
    } catch (...) {
        FatalError(QStringLiteral("程序内部错误。\nInternal error."));
    }
}

}  // namespace

bool IsInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            return true;
        default:
            return false;
    }
}

void MarkLive(QWidget* control) {
    control->setProperty(kLiveProperty, true);
}

InputHold::InputHold() {
    qApp->installEventFilter(this);
}

InputHold::~InputHold() {
    // A hold left on when the program ends goes after the application.
    if (!QCoreApplication::instance()) return;
    qApp->removeEventFilter(this);
    for (Held& h : held_)
        if (h.receiver) QCoreApplication::postEvent(h.receiver, h.event.release());
}

bool InputHold::Passes(QWidget* receiver, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick &&
        event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (event->type() == QEvent::MouseMove && mouse->buttons() == Qt::NoButton)
        return true;  // hovering changes nothing
    // A press with no other button down begins a sequence of its own, even
    // when the release of the one before never came (a window manager's
    // move may keep it): no press is decided by an earlier one.
    const bool first = (event->type() == QEvent::MouseButtonPress ||
                        event->type() == QEvent::MouseButtonDblClick) &&
                       mouse->buttons() == mouse->button();
    if (first || !inSequence_) {
        inSequence_ = true;
        sequencePasses_ = KeepsControl(receiver);
    }
    const bool passes = sequencePasses_;
    if (event->type() == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton)
        inSequence_ = false;
    return passes;
}

bool InputHold::eventFilter(QObject* watched, QEvent* event) {
    if (!IsInput(event->type()) || !watched->isWidgetType()) return false;
    auto* receiver = static_cast<QWidget*>(watched);
    if (!qobject_cast<DesignWindow*>(receiver->window())) return false;
    if (Passes(receiver, event)) return false;
    held_.push_back({QPointer<QObject>(watched), std::unique_ptr<QEvent>(event->clone())});
    return true;
}

namespace {

std::vector<QPointer<QWidget>>& Spared() {
    static std::vector<QPointer<QWidget>> spared;
    return spared;
}

// How many holds hold each widget: a hold inside another (a transfer
// started by a button's release) keeps the widgets for its own time too.
std::map<const QWidget*, int>& HoldCounts() {
    static std::map<const QWidget*, int> counts;
    return counts;
}

}  // namespace

void SpareFrames(QWidget* widget) {
    auto& spared = Spared();
    std::erase_if(spared, [](const QPointer<QWidget>& w) { return w.isNull(); });
    spared.emplace_back(widget);
}

FrameHold::FrameHold(std::chrono::milliseconds length) {
    // The spared widgets and every widget that holds one: these are gone
    // into, never held themselves.
    std::vector<const QWidget*> carriers;
    for (const QPointer<QWidget>& spared : Spared())
        for (const QWidget* w = spared; w; w = w->parentWidget()) carriers.push_back(w);
    for (QWidget* window : QApplication::topLevelWidgets())
        if (window->isVisible()) HoldInside(window, carriers);
    timer_.setSingleShot(true);
    timer_.setTimerType(Qt::PreciseTimer);
    QObject::connect(&timer_, &QTimer::timeout, this, [this] { Release(); });
    timer_.start(length);
}

FrameHold::~FrameHold() {
    Release();
}

// A widget whose updates are off keeps what it last drew on screen, and
// is drawn again when they are back on.
void FrameHold::HoldInside(QWidget* parent, const std::vector<const QWidget*>& carriers) {
    for (QObject* child : parent->children()) {
        if (!child->isWidgetType()) continue;
        auto* widget = static_cast<QWidget*>(child);
        if (widget->isWindow() || !widget->isVisible()) continue;
        if (std::find(carriers.begin(), carriers.end(), widget) != carriers.end()) {
            const auto& spared = Spared();
            if (std::find(spared.begin(), spared.end(), widget) == spared.end())
                HoldInside(widget, carriers);
            continue;
        }
        auto& counts = HoldCounts();
        const auto counted = counts.find(widget);
        if (counted == counts.end() && !widget->updatesEnabled())
            continue;  // someone else's to turn back on
        // What lies over a spared widget (a message over the player) draws
        // with it, or the spared one's frames would show through.
        const bool over = std::any_of(carriers.begin(), carriers.end(), [&](const QWidget* c) {
            return c->parentWidget() == parent && c->geometry().intersects(widget->geometry());
        });
        if (over) continue;
        if (counted == counts.end()) {
            widget->setUpdatesEnabled(false);
            counts.emplace(widget, 1);
        } else {
            ++counted->second;
        }
        held_.push_back({widget, widget});
    }
}

void FrameHold::Release() {
    if (released_) return;
    released_ = true;
    timer_.stop();
    auto& counts = HoldCounts();
    for (const Held& h : held_) {
        const auto counted = counts.find(h.key);
        if (counted == counts.end() || --counted->second > 0) continue;
        counts.erase(counted);
        if (h.widget) h.widget->setUpdatesEnabled(true);
    }
    held_.clear();
}

bool RunOffThread(std::function<void()> work, const std::function<void(int)>& waiting,
                  std::optional<std::chrono::milliseconds> limit) {
    if (g_running) {
        Q_ASSERT_X(false, "RunOffThread", "work started while other work runs");
        WaitForEnd(g_running);
    }
    EndReceiver::Instance();
    auto handoff = std::make_shared<Handoff>();
    const std::shared_ptr<Handoff> outer = std::exchange(g_running, handoff);
    QEventLoop loop;
    handoff->loop = &loop;
    handoff->ended = std::make_unique<WorkEnded>();
    auto task = [handoff, work = std::move(work)] {
        HoldAbortToken(handoff->abort);
        std::exception_ptr failure;
        try {
            work();
        } catch (...) {
            failure = std::current_exception();
        }
        HoldAbortToken(nullptr);
        std::lock_guard lock(handoff->mutex);
        handoff->done = true;
        handoff->failure = failure;
        if (handoff->loop) EndReceiver::Post(handoff, std::move(handoff->ended));
    };
    // The work starts first, the holds and the busy cursor while it does:
    // a click's request is on its way before its window is set up to wait.
    // Work that may be given up runs on the pool's threads, kept from one
    // piece to the next (made anew each time, they cost the heap an arena's
    // worth); transfers on the transfer's thread, waited for to their end.
    const bool waited = !limit;
    if (waited)
        KeptThread::Instance().Start(std::move(task));
    else
        GivenUpWork().start(new PoolJob(std::move(task)));
    InputHold hold;
    FrameHold frames(FrameHold::kWaitStart);
    QTimer tick, giveUp;
    QElapsedTimer clock;
    clock.start();
    if (waiting) {
        tick.setInterval(150);
        QObject::connect(&tick, &QTimer::timeout, &loop,
                         [&] { waiting(static_cast<int>(clock.elapsed())); });
        tick.start();
    }
    if (limit) {
        giveUp.setSingleShot(true);
        giveUp.setTimerType(Qt::PreciseTimer);
        QObject::connect(&giveUp, &QTimer::timeout, &loop, &QEventLoop::quit);
        giveUp.start(*limit);
    }
    QGuiApplication::setOverrideCursor(QCursor(Qt::BusyCursor));
    loop.exec();
    bool done;
    {
        std::lock_guard lock(handoff->mutex);
        handoff->loop = nullptr;
        done = handoff->done;
    }
    // Work not done by now has its transfers cut: waited for to its end, or
    // given up and left to end alone.
    if (!done) *handoff->abort = true;
    if (waited) {
        KeptThread::Instance().Wait();
        done = true;
    }
    g_running = outer;
    QGuiApplication::restoreOverrideCursor();
    if (done && handoff->failure) EndOnFailure(handoff->failure);
    return done;
}

}  // namespace rivano::ui
