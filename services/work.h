#pragma once

// Loads: coroutines on the windows' thread that hand their slow steps (a
// transfer, a page's decoding and matching, a picture's decoding) to another
// thread and go on with the finished result. A load never waits inside a
// handler: at each `co_await Finished(work)` it suspends, the windows' loop
// turns, and the load resumes on the windows' thread once the work is done.
// A newer choice cuts the load in flight (LoadSlot): its frame goes, and
// with it the await, which cuts the work's transfers; the work's result is
// never read.

#include <chrono>
#include <coroutine>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <utility>

#include "web/internet.h"
#include "web/text.h"

namespace rivano {

// A piece of work for another thread. Everything it reads or writes is its
// own from before it starts until it has returned: the windows' thread
// takes its results once Run has returned, in one step.
class Work {
public:
    virtual ~Work() = default;
    // On a worker thread, with `abort` as the thread's abort token.
    virtual void Run() = 0;
    // On the windows' thread once Run has returned, before the load that
    // awaits it (if one still does) resumes: for what goes back home
    // whether or not anyone still wants the result.
    virtual void Returned() {}

    AbortToken abort = MakeAbortToken();
    // Past this the work is given up: its load resumes without it, its
    // transfers are cut, and it runs on to its end alone.
    std::optional<std::chrono::milliseconds> limit;
    // Work of one kind runs on a thread kept for it, one piece after
    // another, so that the connections a transfer leaves open serve the
    // next one of the kind; 0 for the pool of threads.
    int keptThread = 0;
    // Called on the windows' thread several times a second while the work
    // is awaited, with the milliseconds since it started.
    std::function<void(int elapsedMs)> waiting;
    // Set by the await, called once on the windows' thread: true once Run
    // has returned, false when the work was given up first.
    std::function<void(bool returned)> ended;
    // Set on the windows' thread once Run has returned, before Returned:
    // only then is the work's result the windows' thread's to read.
    bool returned = false;
};

// Downloads a URL's bytes past any cache (the window toolkit's download
// call); a failed or given-up download leaves the bytes empty.
class DownloadWork : public Work {
public:
    explicit DownloadWork(TextValue address) : url(std::move(address)) {}
    void Run() override;

    TextValue url;
    ByteSet bytes;
    TransferOutcome outcome;
};

// A picture's decoding for a picture box: the bytes are the work's; what
// they decode to is the window toolkit's.
class PictureWork : public Work {
public:
    explicit PictureWork(ByteSet picture) : bytes(std::move(picture)) {}
    void Run() override {}

    ByteSet bytes;
};

class LoadSlot;

// The coroutine type of a load. It starts when a slot takes it, and its
// frame is freed when it ends or is cut.
class Load {
public:
    struct promise_type {
        LoadSlot* slot = nullptr;
        Load get_return_object() {
            return Load(std::coroutine_handle<promise_type>::from_promise(*this));
        }
        std::suspend_always initial_suspend() noexcept { return {}; }
        std::suspend_never final_suspend() noexcept { return {}; }
        void return_void() noexcept {}
        void unhandled_exception() noexcept;
        ~promise_type();
    };
    using Handle = std::coroutine_handle<promise_type>;

    explicit Load(Handle handle) : handle_(handle) {}
    Load(Load&& other) noexcept : handle_(std::exchange(other.handle_, {})) {}
    Load& operator=(Load&&) = delete;
    ~Load() {
        if (handle_) handle_.destroy();
    }

    // Resumes a load on the windows' thread. A load that starts or is cut
    // while a load's step runs waits for that step to return.
    static void Resume(std::coroutine_handle<> load);

private:
    friend class LoadSlot;
    Handle handle_;
};

// The one load of a kind (a category's, a room's): a new one cuts the one
// in flight. Lives as long as the process.
class LoadSlot {
public:
    LoadSlot() = default;
    LoadSlot(const LoadSlot&) = delete;
    LoadSlot& operator=(const LoadSlot&) = delete;

    // Cuts the load in flight, then starts `load`.
    void Start(Load load);
    // The load in flight goes: its frame is freed and its work cut.
    void Cut();
    bool Busy() const { return load_ || pending_; }

private:
    friend struct Load::promise_type;
    friend class Load;
    void Enlist();
    void StartPending();

    Load::Handle load_;     // suspended, or running now
    Load::Handle pending_;  // to start once the running step returns
    bool cutting_ = false;  // to cut once the running step returns
};

// Awaits a piece of work: `co_await Finished(work)` hands it to the window
// services (WindowServices::StartWork) and resumes once it has returned
// (true) or was given up (false). A load cut meanwhile takes the await with
// it, which cuts the work: its transfers end at once and whatever it holds
// goes back through Returned.
class Finished {
public:
    explicit Finished(std::shared_ptr<Work> work) : work_(std::move(work)) {}
    Finished(const Finished&) = delete;
    Finished& operator=(const Finished&) = delete;
    ~Finished();

    bool await_ready() const noexcept { return false; }
    bool await_suspend(std::coroutine_handle<> load);
    bool await_resume() const noexcept { return state_->returned; }

private:
    struct State {
        std::coroutine_handle<> load;  // while suspended on the work
        bool starting = false;
        bool over = false;
        bool returned = false;
    };
    std::shared_ptr<Work> work_;
    std::shared_ptr<State> state_ = std::make_shared<State>();
};

// Whether a load's step runs now, on this thread.
bool InLoadStep();

}  // namespace rivano
