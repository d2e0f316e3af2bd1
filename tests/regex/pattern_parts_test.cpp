// The two readings of a pattern the regular-expression object relies on:
// the pattern as PCRE2 is given it, and the literals every match needs.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "regex/pattern_rewrite.h"
#include "regex/required_literals.h"
#include "regex/room_pattern.h"
#include "web/codepage.h"

using namespace rivano;

namespace {

// Three table-driven suites check, without running a match, how a pattern is rewritten for PCRE2,
// which literal runs are extracted from it, and where a text last occurs in a subject. Each table
// row becomes one test, named by the lambda that closes its INSTANTIATE, so names must be unique
// within a suite and use only letters, digits and underscores. U widens the narrow strings of the
// tables char by char, without decoding, so it is right for ASCII alone.
std::u16string U(std::string_view ascii) {
    return std::u16string(ascii.begin(), ascii.end());
}

// With multiline set, anchors outside classes also accept a carriage return; with skips set, a
// lazy scan of everything may become a skip to the literal after it.
struct RewriteCase {
    const char* name;
    std::string pattern;
    bool multiline, skips;
    std::string written;
};

class RewriteTest : public testing::TestWithParam<RewriteCase> {};

TEST_P(RewriteTest, WritesThePatternForPcre2) {
    const RewriteCase& c = GetParam();
    EXPECT_EQ(RewritePattern(U(c.pattern), c.multiline, c.skips), U(c.written));
}

// The skip form tries the same places as the lazy dot, in the same order. On "abxcx", [^x]*+ takes
// "ab" and x matches at 2; should the rest of a pattern fail there, the lazy group takes "xc" and
// x is tried at 4. A blank is no target, since extended mode would ignore it.
INSTANTIATE_TEST_SUITE_P(
    Patterns, RewriteTest,
    testing::Values(
        RewriteCase{"plain", "abc", true, true, "abc"},
        RewriteCase{"any_class_as_dot_all", R"([\s\S]*?x)", false, false, "(?s:.*?)x"},
        RewriteCase{"every_any_class", R"([\S\s]+[\d\D]?[\W\w]{2})", false, false,
                    "(?s:.+)(?s:.?)(?s:.{2})"},
        RewriteCase{"lazy_scan_skips_to_its_literal", R"([\s\S]*?x)", false, true,
                    "(?:[^x]*+(?:x[^x]*+)*?)x"},
        RewriteCase{"skip_to_a_punctuation_literal", R"x([\s\S]*?")x", false, true,
                    R"x((?:[^\"]*+(?:"[^\"]*+)*?)")x"},
        RewriteCase{"no_skip_to_a_blank", R"([\s\S]*? x)", false, true, "(?s:.*?) x"},
        RewriteCase{"no_skip_to_a_literal_that_may_be_absent", R"([\s\S]*?x+)", false, true,
                    "(?s:.*?)x+"},
        RewriteCase{"no_skip_for_a_greedy_scan", R"([\s\S]*x)", false, true, "(?s:.*)x"},
        RewriteCase{"anchors_take_a_carriage_return", "^a$", true, true,
                    R"x((?:^|(?<=\r))a(?:$|(?=\r)))x"},
        RewriteCase{"anchors_alone_without_multiline", "^a$", false, true, "^a$"},
        RewriteCase{"nothing_inside_a_class", "[$^]a", true, true, "[$^]a"},
        RewriteCase{"nothing_escaped", R"(\^\$\[\s\S])", true, true, R"(\^\$\[\s\S])"},
        RewriteCase{"empty_class_closes_at_once", "[]^", true, true, "[](?:^|(?<=\\r))"}),
    [](const auto& row) { return std::string(row.param.name); });

// The runs stand in pattern order; nullopt means no answer for the pattern, which differs from an
// empty list.
struct LiteralsCase {
    const char* name;
    std::string pattern;
    std::optional<std::vector<std::string>> runs;
};

class RequiredLiteralsTest : public testing::TestWithParam<LiteralsCase> {};

TEST_P(RequiredLiteralsTest, FindsWhatEveryMatchNeeds) {
    const LiteralsCase& c = GetParam();
    const auto runs = RequiredLiterals(U(c.pattern));
    // Has to stop the test on a mismatch: past it, a set runs guarantees that c.runs can be
    // dereferenced below.
    ASSERT_EQ(runs.has_value(), c.runs.has_value());
    if (!runs) return;
    std::vector<std::u16string> expected;
    for (const std::string& r : *c.runs) expected.push_back(U(r));
    EXPECT_EQ(*runs, expected);
}

// Runs are necessary text, not all of it: y{2} yields nothing though a match needs it. In "a+b"
// the letters stay apart, because "aab" may repeat the a between them.
INSTANTIATE_TEST_SUITE_P(
    Patterns, RequiredLiteralsTest,
    testing::Values(
        LiteralsCase{"room_pattern",
                     std::string(RoomPattern),
                     std::vector<std::string>{"<a href=\"/", "\" class=\"list\" title=\"",
                                              "data-original=\"", "\"", "title\">", "<"}},
        LiteralsCase{"a_starred_letter_is_not_needed", "ab*c", std::vector<std::string>{"a", "c"}},
        LiteralsCase{"an_optional_group_needs_nothing", "(ab)?c", std::vector<std::string>{"c"}},
        LiteralsCase{"a_repeated_letter_is_needed_once", "a+b",
                     std::vector<std::string>{"a", "b"}},
        LiteralsCase{"classes_and_counts_split_runs", R"(x\d+y{2}z)",
                     std::vector<std::string>{"x", "z"}},
        LiteralsCase{"escaped_punctuation_is_literal", R"(x\.y)",
                     std::vector<std::string>{"x.y"}},
        LiteralsCase{"alternation", "a|b", std::nullopt},
        LiteralsCase{"look_ahead", "(?=a)b", std::nullopt},
        LiteralsCase{"back_reference", R"((a)\1)", std::nullopt},
        LiteralsCase{"unclosed_group", "(ab", std::nullopt}),
    [](const auto& row) { return std::string(row.param.name); });

// The expected place counts UTF-16 units from the start of the subject, or is npos when there is
// none.
struct SearchCase {
    const char* name;
    std::u16string subject, needle;
    bool caseless;
    size_t at;
};

class LastOccurrenceTest : public testing::TestWithParam<SearchCase> {};

TEST_P(LastOccurrenceTest, FindsTheLastPlace) {
    const SearchCase& c = GetParam();
    EXPECT_EQ(LastOccurrence(c.subject, c.needle, c.caseless), c.at);
}

const size_t npos = std::u16string_view::npos;
// The long subjects put the needle away from the end: in the last row it covers units 37 to 42 of
// 72, with 29 after it, which is no multiple of eight.
INSTANTIATE_TEST_SUITE_P(
    Subjects, LastOccurrenceTest,
    testing::Values(
        SearchCase{"last_of_two", u"abcabc", u"bc", false, 4},
        SearchCase{"case_matters", u"abcABC", u"bc", false, 1},
        SearchCase{"caseless", u"abcABC", u"bc", true, 4},
        SearchCase{"kelvin_sign_stands_for_k", u"x\u212Ay", u"k", true, 1},
        SearchCase{"absent", u"abc", u"z", false, npos},
        SearchCase{"longer_than_the_subject", u"ab", u"abc", false, npos},
        SearchCase{"empty_needle_at_the_end", u"abc", u"", false, 3},
        SearchCase{"far_from_the_end", u"needle" + std::u16string(40, u'x'), u"needle", false, 0},
        SearchCase{"eight_units_at_a_time",
                   std::u16string(37, u'x') + u"needle" + std::u16string(29, u'x'), u"needle",
                   false, 37}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
