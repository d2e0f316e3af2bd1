#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "web/parts.h"

using namespace rivano;

namespace {

// Every part of every run is done once, whether runs follow each other or
// come from several threads at once.
TEST(PartsTest, EveryPartRunsOnceAcrossRunsAndCallers) {
    constexpr unsigned kParts = 8;
    constexpr int kRuns = 200, kCallers = 4;
    std::array<std::atomic<int>, kParts> done{};
    std::mutex mutex;
    std::set<std::thread::id> threads;
    std::vector<std::thread> callers;
    for (int c = 0; c < kCallers; ++c)
        callers.emplace_back([&] {
            for (int r = 0; r < kRuns; ++r) {
                std::array<std::atomic<int>, kParts> once{};
                RunInParts(kParts, [&](unsigned k) {
                    ++once[k];
                    ++done[k];
                    const std::lock_guard lock(mutex);
                    threads.insert(std::this_thread::get_id());
                });
                for (unsigned k = 0; k < kParts; ++k) ASSERT_EQ(once[k].load(), 1) << k;
            }
        });
    for (std::thread& t : callers) t.join();
    for (unsigned k = 0; k < kParts; ++k) EXPECT_EQ(done[k].load(), kRuns * kCallers) << k;
}

// The parts share the work out: each part waits for a part of the same run
// on another thread, which comes at once where the parts run at once, and
// never where the caller runs them all itself (each wait then ends with its
// bound, and the count says so). However busy the machine, a part on
// another thread comes in time.
TEST(PartsTest, PartsRunOnMoreThanTheCaller) {
    constexpr unsigned kParts = 8;
    std::mutex mutex;
    std::condition_variable entered;
    std::set<std::thread::id> threads;
    RunInParts(kParts, [&](unsigned) {
        std::unique_lock lock(mutex);
        threads.insert(std::this_thread::get_id());
        entered.notify_all();
        entered.wait_for(lock, std::chrono::seconds(10), [&] { return threads.size() > 1; });
    });
    EXPECT_GT(threads.size(), 1u) << "the parts ran on the caller alone";
}

TEST(PartsTest, OneOrNoPartRunsHere) {
    int ran = 0;
    RunInParts(0, [&](unsigned) { ++ran; });
    EXPECT_EQ(ran, 0);
    std::thread::id where;
    RunInParts(1, [&](unsigned k) {
        ran += static_cast<int>(k) + 1;
        where = std::this_thread::get_id();
    });
    EXPECT_EQ(ran, 1);
    EXPECT_EQ(where, std::this_thread::get_id());
}

}  // namespace
