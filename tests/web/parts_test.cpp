#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "web/parts.h"

using namespace rivano;

namespace {

// Every part of every run is done once, whether runs follow each other or
// come from several threads at once, and the parts share the work out.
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
    EXPECT_GT(threads.size(), static_cast<size_t>(kCallers))
        << "the parts ran on the callers alone";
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
