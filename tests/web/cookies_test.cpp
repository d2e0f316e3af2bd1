/*
 * Checks how a list of incoming cookies is laid over the current list, and the small helpers for
 * names and items. The merge changes both of its arguments, so the table gives the expected state
 * of each as well as the returned text.
 */
#include <gtest/gtest.h>

#include "web/cookies.h"

using namespace rivano;

namespace {

struct MergeCase {
    const char* name;
    std::string current, incoming, merged, incomingAfter;
};
// In the first row the incoming b=3 and c=4 come first, then a=1, whose name is not among them,
// while the old b=2 drops out. An incoming value "deleted" removes the old item and does not
// appear itself. The incoming text is left with its blanks removed, so its items are then joined
// by ";" alone.
const MergeCase kMergeCases[] = {
    {"override_by_name", "a=1; b=2", "b=3; c=4", "b=3; c=4; a=1", "b=3;c=4"},
    {"session", "sid=abc; theme=dark", "sid=xyz; lang=en", "sid=xyz; lang=en; theme=dark",
     "sid=xyz;lang=en"},
    {"deleted_goes_with_old_value", "a=1; b=2", "a=deleted", "b=2", "a=deleted"},
    {"first_old_of_a_name_survives", "a=1; a=2", "", "a=1", ""},
    {"repeated_item_once", "", "x=1; x=1", "x=1", "x=1;x=1"},
    {"same_name_twice_incoming_stays", "", "x=1; x=2", "x=1; x=2", "x=1;x=2"},
    {"names_are_case_exact", "A=1", "a=2", "a=2; A=1", "a=2"},
    {"blanks_removed_inside", "a=hello world", "", "a=helloworld", ""},
    {"trailing_separators", "a=1;", "b=2;", "b=2; a=1", "b=2;"},
    {"empty_item_between_separators", "a=1;;b=2", "", "a=1; ; b=2", ""},
    {"empty", "", "", "", ""},
    {"full_width_blank_removed",
     "a=\xA1\xA1"
     "1",
     "", "a=1", ""},
};
class MergeCookiesTest : public testing::TestWithParam<MergeCase> {};
TEST_P(MergeCookiesTest, Merges) {
    const auto& c = GetParam();
    TextValue current = c.current, incoming = c.incoming;
    EXPECT_EQ(MergeCookies(current, incoming), c.merged);
    EXPECT_EQ(current, c.merged);
    EXPECT_EQ(incoming, c.incomingAfter);
}
INSTANTIATE_TEST_SUITE_P(Cookies, MergeCookiesTest, testing::ValuesIn(kMergeCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CookiesTest, Helpers) {
    EXPECT_EQ(CookieName(" sid = x"), "sid");
    EXPECT_EQ(CookieName(" flag "), "flag");
    const TextArray items = SplitText("a=1;b=2", ";");
    EXPECT_TRUE(HasCookieName(items, "b"));
    EXPECT_FALSE(HasCookieName(items, "B"));
    // Positions count from 1, so the second item gives 2, and -1 means not found.
    EXPECT_EQ(IndexOfItem(items, "b=2"), 2);
    EXPECT_EQ(IndexOfItem(items, "b=3"), -1);
    EXPECT_EQ(DistinctItems("a, b, a, c", ", "), "a, b, c");
}

}  // namespace
