#include <gtest/gtest.h>

#include "web/text.h"

using namespace rivano;

namespace {

struct FindCase {
    const char* name;
    std::string text, needle;
    int from;
    bool ignoreCase;
    int expected;
};

// "\x81\x41" is one double-byte character whose trail byte has the value of "A".
const FindCase kFindCases[] = {
    {"plain", "abcabc", "bc", 1, false, 2},
    {"from_skips_first", "abcabc", "bc", 3, false, 5},
    {"from_below_one_is_start", "abc", "a", -1, false, 1},
    {"from_past_end", "abc", "a", 9, false, -1},
    {"missing", "abc", "x", 1, false, -1},
    {"empty_needle", "abc", "", 1, false, -1},
    {"trail_byte_is_no_match", "\x81\x41", "A", 1, false, -1},
    {"after_trail_byte",
     "x\x81\x41"
     "A",
     "A", 1, false, 4},
    {"case_folds_ascii", "xAy", "a", 1, true, 2},
    {"case_exact", "xAy", "a", 1, false, -1},
    {"trail_byte_not_folded", "\x81\x61", "A", 1, true, -1},
    {"double_byte_needle", "a\xD6\xD0\xCE\xC4", "\xCE\xC4", 1, false, 4},
    {"from_inside_character",
     "\x81\x41"
     "A",
     "A", 2, false, 3},
};

class FindTextTest : public testing::TestWithParam<FindCase> {};
TEST_P(FindTextTest, Finds) {
    const auto& c = GetParam();
    EXPECT_EQ(FindText(c.text, c.needle, c.from, c.ignoreCase), c.expected);
}
INSTANTIATE_TEST_SUITE_P(Text, FindTextTest, testing::ValuesIn(kFindCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TextTest, BackwardSearchEndsBeforePosition) {
    EXPECT_EQ(FindTextBackward("a.b.c", ".", 6), 4);
    EXPECT_EQ(FindTextBackward("a.b.c", ".", 4), 2);  // the dot at 4 does not end before 4
    EXPECT_EQ(FindTextBackward("a.b.c", ".", 2), -1);
    EXPECT_EQ(FindTextBackward("a.b.c", ".", 1), -1);
    EXPECT_EQ(FindTextBackward("a.b.c", ".", -1), -1);
    EXPECT_EQ(FindTextBackward("\x81.", ".", 3), -1) << "0x2E as a trail byte is no dot";
}

TEST(TextTest, LeftRightMid) {
    EXPECT_EQ(LeftText("abc", 2), "ab");
    EXPECT_EQ(LeftText("abc", 0), "");
    EXPECT_EQ(LeftText("abc", 9), "abc");
    EXPECT_EQ(RightText("abc", 2), "bc");
    EXPECT_EQ(RightText("abc", -1), "");
    EXPECT_EQ(RightText("abc", 9), "abc");
    EXPECT_EQ(MidText("abcd", 2, 2), "bc");
}

TEST(TextTest, LowerCasingLeavesDoubleByteCharactersAlone) {
    EXPECT_EQ(LowerAscii("AbC"), "abc");
    EXPECT_EQ(LowerAscii("\x81\x41"
                         "B"),
              "\x81\x41"
              "b");
    EXPECT_TRUE(EqualsIgnoreCase("SID", "sid"));
    EXPECT_FALSE(EqualsIgnoreCase("\x81\x41", "\x81\x61"));
}

struct SplitCase {
    const char* name;
    std::string text, separator;
    std::vector<std::string> pieces;
};
const SplitCase kSplitCases[] = {
    {"pieces", "a;b;c", ";", {"a", "b", "c"}},
    {"adjacent_separators_give_empty_piece", "a;;b", ";", {"a", "", "b"}},
    {"final_empty_piece_dropped", "a;b;", ";", {"a", "b"}},
    {"empty_text_no_pieces", "", ";", {}},
    {"only_separator", ";", ";", {""}},
    {"long_separator", "a; b; c", "; ", {"a", "b", "c"}},
    {"separator_as_trail_byte_ignored", "\x81;x;y", ";", {"\x81;x", "y"}},
};
class SplitTextTest : public testing::TestWithParam<SplitCase> {};
TEST_P(SplitTextTest, Splits) {
    const auto& c = GetParam();
    EXPECT_EQ(SplitText(c.text, c.separator).Items(), c.pieces);
}
INSTANTIATE_TEST_SUITE_P(Text, SplitTextTest, testing::ValuesIn(kSplitCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TextTest, TextArrayIsOneBased) {
    const TextArray a = SplitText("x;y", ";");
    ASSERT_EQ(a.Count(), 2);
    EXPECT_EQ(a[1], "x");
    EXPECT_EQ(a[2], "y");
}

struct BlankCase {
    const char* name;
    std::string text, trimmed, removed;
};
const BlankCase kBlankCases[] = {
    {"ascii", "  a b  ", "a b", "ab"},
    {"full_width_both_ends",
     "\xA1\xA1"
     "a\xA1\xA1"
     "b\xA1\xA1",
     "a\xA1\xA1"
     "b",
     "ab"},
    {"tabs_and_line_ends_stay", "\ta\r\n", "\ta\r\n", "\ta\r\n"},
    {"all_blank", " \xA1\xA1 ", "", ""},
    // B0 A1 is one character; the A1 after it stands alone and is no blank.
    {"a1_pair_across_characters", "\xB0\xA1\xA1", "\xB0\xA1\xA1", "\xB0\xA1\xA1"},
    {"real_full_width_after_character", "x\xB0\xA1\xA1\xA1", "x\xB0\xA1", "x\xB0\xA1"},
};
class BlankTest : public testing::TestWithParam<BlankCase> {};
TEST_P(BlankTest, TrimsAndRemoves) {
    const auto& c = GetParam();
    EXPECT_EQ(TrimBlanks(c.text), c.trimmed);
    EXPECT_EQ(RemoveBlanks(c.text), c.removed);
}
INSTANTIATE_TEST_SUITE_P(Text, BlankTest, testing::ValuesIn(kBlankCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TextTest, ReplaceAndRemoveAll) {
    EXPECT_EQ(ReplaceAll("set-cookie: a\r\nSET-COOKIE: b", "Set-Cookie", "Set-Cookie", true),
              "Set-Cookie: a\r\nSet-Cookie: b");
    EXPECT_EQ(ReplaceAll("aXa", "a", "bb"), "bbXbb");
    EXPECT_EQ(RemoveAll("http://x/http://", "http://"), "x/");
    EXPECT_EQ(RemoveAll("\x81\x41"
                        "A",
                        "A"),
              "\x81\x41")
        << "only the real A goes";
}

TEST(TextTest, BytesToTextStopsAtZero) {
    EXPECT_EQ(BytesToText(ByteSet{'a', 'b', 0, 'c'}), "ab");
    EXPECT_EQ(BytesToText(ByteSet{'a', 'b'}), "ab");
    EXPECT_EQ(BytesToText(ByteSet{}), "");
}

}  // namespace
