#include "web/parts.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <mutex>
#include <thread>

namespace rivano {
namespace {

constexpr size_t kMaxParts = 8;

// Threads kept for the parts, waiting for work: started anew for each of a
// load's passes over its page, they cost a good part of the pass
// (bench/README.md, "What the code's comments stand on").
// The caller takes parts too, so that all get done however many threads
// could be had.
class Crew {
public:
    void Run(unsigned parts, const std::function<void(unsigned)>& work) {
        const std::lock_guard one(callers_);
        std::unique_lock lock(mutex_);
        while (hands_ + 1 < std::min<size_t>(parts, kMaxParts)) {
            try {
                // From the run about to start: a thread that gets going late
                // still takes its parts.
                std::thread([this, seen = generation_] { Hand(seen); }).detach();
            } catch (...) {  // no more threads to be had: fewer hands
                break;
            }
            ++hands_;
        }
        work_ = &work;
        parts_ = parts;
        next_ = 0;
        done_ = 0;
        ++generation_;
        wake_.notify_all();
        TakeParts(lock);
        finished_.wait(lock, [this] { return done_ == parts_; });
        work_ = nullptr;
    }

private:
    // Runs parts of the work under way until none is left; `lock` holds
    // mutex_ on entry and on return.
    void TakeParts(std::unique_lock<std::mutex>& lock) {
        while (work_ && next_ < parts_) {
            const unsigned k = next_++;
            const auto* work = work_;
            lock.unlock();
            (*work)(k);
            lock.lock();
            if (++done_ == parts_) finished_.notify_all();
        }
    }
    void Hand(unsigned seen) {
        std::unique_lock lock(mutex_);
        for (;;) {
            wake_.wait(lock, [&] { return generation_ != seen; });
            seen = generation_;
            TakeParts(lock);
        }
    }

    std::mutex callers_;  // one run at a time
    std::mutex mutex_;
    std::condition_variable wake_, finished_;
    const std::function<void(unsigned)>* work_ = nullptr;
    unsigned parts_ = 0, next_ = 0, done_ = 0;
    unsigned generation_ = 0;
    size_t hands_ = 0;
};

std::atomic<unsigned> g_cores{0};  // 0: the machine's

}  // namespace

unsigned SetPartsCoresForTesting(unsigned cores) {
    return g_cores.exchange(cores);
}

unsigned PartsFor(size_t size, size_t perPart) {
    const unsigned own = g_cores.load();
    const size_t cores = own ? own : std::max(1u, std::thread::hardware_concurrency());
    return static_cast<unsigned>(std::min({size / std::max<size_t>(1, perPart), cores, kMaxParts}));
}

void RunInParts(unsigned parts, const std::function<void(unsigned)>& work) {
    if (parts == 0) return;
    if (parts == 1) {
        work(0);
        return;
    }
    // Never destroyed: its threads wait on it until the process ends.
    static auto* crew = new Crew;
    crew->Run(parts, work);
}

}  // namespace rivano
