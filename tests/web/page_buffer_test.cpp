#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <string>
#include <vector>

#include "web/page_buffer.h"

using namespace rivano;

namespace {

struct BufferCase {
    const char* name;
    size_t bytes, kept;
    bool reusable;  // the next block of the same size can take its memory
};
// A small block comes from the heap and keeps its memory for the next one;
// a large one is mapped, and shrinking gives its tail back.
const BufferCase kBufferCases[] = {
    {"empty", 0, 0, true},
    {"small", 100'000, 60'000, true},
    {"large", 9u << 20, (3u << 20) + 5, false},
    {"large_shrunk_to_nothing", 5u << 20, 0, false},
};

class PageBufferTest : public testing::TestWithParam<BufferCase> {};

TEST_P(PageBufferTest, HoldsWhatIsWrittenThroughShrinkAndMove) {
    const BufferCase& c = GetParam();
    PageBuffer buffer(c.bytes);
    ASSERT_NE(buffer.Data(), nullptr);
    ASSERT_EQ(buffer.Size(), c.bytes);
    for (size_t i = 0; i < c.bytes; ++i) buffer.Data()[i] = static_cast<char>(i * 7);
    buffer.Shrink(c.kept);
    EXPECT_EQ(buffer.Size(), c.kept);
    PageBuffer moved = std::move(buffer);
    EXPECT_EQ(buffer.Data(), nullptr);
    bool same = true;
    for (size_t i = 0; i < c.kept; ++i) same &= moved.Data()[i] == static_cast<char>(i * 7);
    EXPECT_TRUE(same);
    EXPECT_EQ(moved.Reuse(c.bytes), c.reusable);
    // A large block grows again to its first size, keeping what it holds.
    if (!c.reusable && c.kept > 0) {
        ASSERT_TRUE(moved.Grow(c.bytes));
        EXPECT_EQ(moved.Size(), c.bytes);
        bool kept = true;
        for (size_t i = 0; i < c.kept; ++i) kept &= moved.Data()[i] == static_cast<char>(i * 7);
        EXPECT_TRUE(kept);
        moved.Data()[c.bytes - 1] = 'x';
    }
    if (c.reusable) {
        EXPECT_EQ(moved.Size(), c.bytes);
    }
    // Not a block four times as large as needed.
    if (c.bytes >= 4) {
        EXPECT_FALSE(moved.Reuse(c.bytes / 5));
    }
}

INSTANTIATE_TEST_SUITE_P(Web, PageBufferTest, testing::ValuesIn(kBufferCases),
                         [](const auto& row) { return std::string(row.param.name); });

// What a large block shrinks off goes back to the system at once, and the
// block can still grow into it again.
TEST(PageBufferShrinkTest, GivesTheRestBackAtOnce) {
    constexpr size_t kBytes = size_t(40) << 20, kKept = size_t(4) << 20;
    PageBuffer buffer(kBytes);
    ASSERT_NE(buffer.Data(), nullptr);
    std::memset(buffer.Data(), 1, kBytes);
    buffer.Shrink(kKept);
    // The rest is no longer the process's: the system says it maps nothing
    // there (a range merely kept would be mapped, resident or not).
    const size_t page = static_cast<size_t>(sysconf(_SC_PAGESIZE));
    std::vector<unsigned char> resident((kBytes - kKept) / page);
    errno = 0;
    EXPECT_EQ(mincore(buffer.Data() + kKept, kBytes - kKept, resident.data()), -1);
    EXPECT_EQ(errno, ENOMEM);
    ASSERT_TRUE(buffer.Grow(kBytes));
    EXPECT_EQ(buffer.Data()[kKept - 1], 1);
    EXPECT_EQ(buffer.Data()[kBytes - 1], 0) << "the memory given back comes again cleared";
}

}  // namespace
