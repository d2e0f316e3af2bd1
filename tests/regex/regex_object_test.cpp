#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "regex/regex_object.h"
#include "regex/room_pattern.h"
#include "web/codepage.h"
#include "web/parts.h"

using namespace rivano;

namespace {

std::string Gbk(const char8_t* s) {
    return Utf8ToGbk(reinterpret_cast<const char*>(s));
}

struct MatchCase {
    const char* name;
    std::string pattern, subject;
    std::optional<bool> caseSensitive, multiline, global;
    bool quotePlaceholder;
    bool result;
    std::vector<std::string> matches;
};

const MatchCase kMatchCases[] = {
    {"no_match_is_true", "q", "abc", {}, {}, {}, false, true, {}},
    {"defaults_ignore_case", "A", "xay", {}, {}, {}, false, true, {"a"}},
    {"case_sensitive", "A", "xay", true, {}, {}, false, true, {}},
    {"global_by_default", "a", "aXa", {}, {}, {}, false, true, {"a", "a"}},
    {"global_off_first_only", "a", "aXa", {}, {}, false, false, true, {"a"}},
    {"multiline_anchors_at_line_feed", "^b$", "a\nb\nc", {}, {}, {}, false, true, {"b"}},
    {"no_multiline_dollar_only_at_end", "b$", "b\n", {}, false, {}, false, true, {}},
    // A carriage return ends a line for both anchors, alone or before a line feed.
    {"multiline_dollar_before_cr_lf", "a$", "a\r\nb", {}, {}, {}, false, true, {"a"}},
    {"multiline_dollar_before_lone_cr", "a$", "a\rb", {}, {}, {}, false, true, {"a"}},
    {"multiline_caret_after_lone_cr", "^b", "a\rb", {}, {}, {}, false, true, {"b"}},
    {"multiline_caret_after_lone_lf", "^b", "a\nb", {}, {}, {}, false, true, {"b"}},
    {"multiline_both_anchors_every_line_end",
     "^\\w+$",
     "ab\r\ncd\ref\ngh",
     {},
     {},
     {},
     false,
     true,
     {"ab", "cd", "ef", "gh"}},
    {"no_multiline_cr_is_no_line_end", "a$|^b", "a\rb", {}, false, {}, false, true, {}},
    {"escaped_and_class_anchors_are_literal", "a\\$[$^]", "a$^", {}, {}, {}, false, true, {"a$^"}},
    {"dot_never_matches_line_feed", "a.b", "a\nb", {}, {}, {}, false, true, {}},
    {"dot_matches_carriage_return", "a.b", "a\rb", {}, {}, {}, false, true, {"a\rb"}},
    {"class_of_everything", "a[\\s\\S]b", "a\nb", {}, {}, {}, false, true, {"a\nb"}},
    {"lazy_star", "<(.*?)>", "<a><b>", {}, {}, {}, false, true, {"<a>", "<b>"}},
    {"quote_placeholder_on",
     "#\xD2\xFD\xBA\xC5x#\xD2\xFD\xBA\xC5",
     "a\"x\"b",
     {},
     {},
     {},
     true,
     true,
     {"\"x\""}},
    {"quote_placeholder_off", "#\xD2\xFD\xBA\xC5x", "a\"x\"b", {}, {}, {}, false, true, {}},
    {"unclosed_group_fails", "a(b", "ab", {}, {}, {}, false, false, {}},
    {"unicode_escape", "\\u4e2d", "\xD6\xD0", {}, {}, {}, false, true, {"\xD6\xD0"}},
    {"empty_class_matches_nothing", "a[]", "a", {}, {}, {}, false, true, {}},
    {"empty_matches_step_on", "x*", "ab", {}, {}, {}, false, true, {"", "", ""}},
    {"chinese_subject",
     "\xCE\xC4",
     Gbk(u8"中文中文"),
     {},
     {},
     {},
     false,
     true,
     {"\xCE\xC4", "\xCE\xC4"}},
    {"required_literal_absent", "<a(.*?)data-original", "<a x <a y", {}, {}, {}, false, true, {}},
    {"optional_group_literal_not_required", "a(bc)?d", "ad", {}, {}, {}, false, true, {"ad"}},
    {"alternation_not_analysed", "cat|dog", "dog", {}, {}, {}, false, true, {"dog"}},
    // The required literals are looked for from the end, eight units at a
    // time: the last one stands in another case, behind a long run of text.
    {"required_literal_in_other_case_near_the_end",
     "<a(.*?)data-x",
     "<a 1 DATA-X" + std::string(40, ' '),
     {},
     {},
     {},
     false,
     true,
     {"<a 1 DATA-X"}},
    {"required_literal_at_the_very_start",
     "data-x(.)",
     "data-xz" + std::string(40, ' '),
     {},
     {},
     {},
     false,
     true,
     {"data-xz"}},
    {"required_literal_split_by_a_near_miss",
     "a(.*?)kx",
     "a kX " + std::string(20, 'k'),
     {},
     {},
     {},
     false,
     true,
     {"a kX"}},
    // Classes of everything become a dot-all dot; a lazy scan before a
    // literal skips to that literal's next occurrences, in order.
    {"lazy_scan_takes_the_first_place_that_lets_the_rest_match",
     "<[\\s\\S]*?d(\\d)x",
     "<a d1y\nd2x d3x",
     {},
     {},
     {},
     false,
     true,
     {"<a d1y\nd2x"}},
    {"lazy_scan_skip_letter_in_other_case",
     "<[\\s\\S]*?dx",
     "<DDDX",
     {},
     {},
     {},
     false,
     true,
     {"<DDDX"}},
    {"lazy_scan_before_optional_literal",
     "<[\\s\\S]*?d?x",
     "<ax",
     {},
     {},
     {},
     false,
     true,
     {"<ax"}},
    {"lazy_scan_before_a_blank_in_extended_mode",
     "(?x)<[\\s\\S]*? x",
     "<a b x",
     {},
     {},
     {},
     false,
     true,
     {"<a b x"}},
    {"lazy_scan_before_class_metacharacter",
     "<[\\s\\S]*?-x",
     "<a]-x",
     {},
     {},
     {},
     false,
     true,
     {"<a]-x"}},
    {"other_classes_of_everything",
     "a[\\W\\w][\\d\\D]{2}b",
     "a\n\r\nb",
     {},
     {},
     {},
     false,
     true,
     {"a\n\r\nb"}},
    {"negated_class_is_no_class_of_everything", "a[^\\s\\S]b", "a\nb", {}, {}, {}, false, true, {}},
    // Patterns with letters that have case beyond ASCII, and escapes that
    // name such letters, fold them as Unicode does.
    {"cyrillic_letter_folds", Gbk(u8"ж"), Gbk(u8"Ж"), {}, {}, {}, false, true, {Gbk(u8"Ж")}},
    {"escaped_cyrillic_letter_folds", "\\u0436", Gbk(u8"Ж"), {}, {}, {}, false, true, {Gbk(u8"Ж")}},
    {"back_reference_folds_cyrillic",
     "(.)\\1",
     Gbk(u8"Жж"),
     {},
     {},
     {},
     false,
     true,
     {Gbk(u8"Жж")}},
    {"ascii_pattern_over_cyrillic_and_chinese",
     "b(.)c",
     Gbk(u8"Bжc b中C"),
     {},
     {},
     {},
     false,
     true,
     {Gbk(u8"Bжc"), Gbk(u8"b中C")}},
};

class CreateAndMatchTest : public testing::TestWithParam<MatchCase> {};
TEST_P(CreateAndMatchTest, Matches) {
    const auto& c = GetParam();
    RegexObject re;
    EXPECT_EQ(re.CreateAndMatch(c.pattern, c.subject, c.caseSensitive, c.multiline, c.global,
                                c.quotePlaceholder),
              c.result);
    ASSERT_EQ(re.MatchCount(), static_cast<int>(c.matches.size()));
    for (size_t i = 0; i < c.matches.size(); ++i)
        EXPECT_EQ(re.MatchText(static_cast<int>(i + 1)), c.matches[i]) << "match " << i + 1;
}
INSTANTIATE_TEST_SUITE_P(Regex, CreateAndMatchTest, testing::ValuesIn(kMatchCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(RegexObjectTest, ConstructedStateGivesNothing) {
    RegexObject re;
    int position = 7;
    EXPECT_EQ(re.MatchCount(), 0);
    EXPECT_EQ(re.GetPattern(), "");
    EXPECT_EQ(re.MatchText(1, &position), "");
    EXPECT_EQ(position, -2);
    EXPECT_EQ(re.SubmatchCount(), 0);
    EXPECT_EQ(re.ReplaceMatches("x"), "");
}

TEST(RegexObjectTest, GroupsAndPositions) {
    RegexObject re;
    ASSERT_TRUE(re.CreateAndMatch("a(b)?c", "ac"));
    int position = 0;
    EXPECT_EQ(re.SubmatchText(1, 1, &position), "");
    EXPECT_EQ(position, -2) << "a group that took no part";
    EXPECT_EQ(re.SubmatchCount(), 1);

    // Chinese text before the match makes GBK offsets larger than UTF-16 ones,
    // and an equal text earlier must not be taken for the match.
    const std::string subject = Gbk(u8"中文 k=1; 中 k=2");
    ASSERT_TRUE(re.CreateAndMatch("k=(\\d)", subject));
    ASSERT_EQ(re.MatchCount(), 2);
    EXPECT_EQ(re.MatchText(2, &position), "k=2");
    EXPECT_EQ(position, static_cast<int>(subject.find("k=2")));
    EXPECT_EQ(re.SubmatchText(2, 1, &position), "2");
    EXPECT_EQ(position, static_cast<int>(subject.find("k=2") + 2));
    EXPECT_EQ(re.MatchText(5, &position), "");
    EXPECT_EQ(position, -2);
    EXPECT_EQ(re.SubmatchText(1, 9), "");
    EXPECT_EQ(re.MatchCount(), 2);
}

// Every text the object gives is the GBK conversion of the units it found,
// at that conversion's offsets: a byte that does not decode reads back as
// the default character, and a group may lie before its match.
struct TextCase {
    const char* name;
    std::string pattern, subject;
    int match, group;  // group 0: the match itself
    std::string text;
    int position;
    std::string replacement, replaced;
};
const TextCase kTextCases[] = {
    {"undecoded_byte_in_a_group", "a(.)", "a\xD6=b", 1, 1, "?", 1, "[$1]", "[?]=b"},
    {"undecoded_byte_outside_the_matches", "x", "\xD6=x\xD6", 1, 0, "x", 2, "y", "?=y?"},
    {"lone_lead_byte_at_the_end", "(.)$", "ab\xD6", 1, 1, "?", 2, "<$&>", "ab<?>"},
    {"text_ends_at_a_zero_byte", "[a-d]+", std::string("ab\0cd", 5), 1, 0, "ab", 0, "-", "-"},
    {"groups_behind_their_match", "(?<=(..))k", "\xD6\xD0k\xD6\xD0k\xD6\xD0k", 2, 1, "k\xD6\xD0", 5,
     "[$1]", "\xD6\xD0k\xD6\xD0[k\xD6\xD0]\xD6\xD0[k\xD6\xD0]"},
    {"match_after_double_bytes", "(?<=(..))k", "\xD6\xD0k\xD6\xD0k", 1, 0, "k", 5, "$$",
     "\xD6\xD0k\xD6\xD0$"},
    {"euro_sign_byte_before_double_bytes", "k(.)", "\x80\xD6\xD0k\xCE\xC4", 1, 1, "\xCE\xC4", 4, "",
     "\x80\xD6\xD0"},
    {"chinese_before_and_in_a_group", "k(.)",
     "\xD6\xD0"
     "ak\xCE\xC4z",
     1, 1, "\xCE\xC4", 4, "[$1]",
     "\xD6\xD0"
     "a[\xCE\xC4]z"},
    {"replacement_with_chinese_and_lone_dollar", "k", "\xD6\xD0k", 1, 0, "k", 2, "\xCE\xC4$",
     "\xD6\xD0\xCE\xC4$"},
};
class TextsTest : public testing::TestWithParam<TextCase> {};
TEST_P(TextsTest, AreTheConversionOfTheUnitsFound) {
    const TextCase& c = GetParam();
    RegexObject re;
    ASSERT_TRUE(re.CreateAndMatch(c.pattern, c.subject)) << re.ErrorText();
    int position = -1;
    const TextValue text = c.group == 0 ? re.MatchText(c.match, &position)
                                        : re.SubmatchText(c.match, c.group, &position);
    EXPECT_EQ(text, c.text);
    EXPECT_EQ(position, c.position);
    EXPECT_EQ(re.ReplaceMatches(c.replacement), c.replaced);
    const RegexObject copy(re);
    EXPECT_EQ(copy.ReplaceMatches(c.replacement), c.replaced);
}
INSTANTIATE_TEST_SUITE_P(Regex, TextsTest, testing::ValuesIn(kTextCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(RegexObjectTest, EveryRunDiscardsTheOneBefore) {
    RegexObject re;
    ASSERT_TRUE(re.CreateAndMatch("a", "aaa"));
    EXPECT_EQ(re.MatchCount(), 3);
    EXPECT_FALSE(re.CreateAndMatch("(", "aaa"));
    EXPECT_EQ(re.MatchCount(), 0);
    EXPECT_EQ(re.GetPattern(), "(");
}

TEST(RegexObjectTest, RunsOfTheSamePatternKeepTheirOwnOptionsAndSubject) {
    // A run takes over the code compiled for the run before when pattern
    // and options are the same, and the subject's buffer when it fits.
    RegexObject re;
    ASSERT_TRUE(re.CreateAndMatch("A(.)", "xaybaz" + std::string(200, ' ')));
    EXPECT_EQ(re.MatchCount(), 2);
    ASSERT_TRUE(re.CreateAndMatch("A(.)", "xay", true));
    EXPECT_EQ(re.MatchCount(), 0) << "case-sensitive now";
    ASSERT_TRUE(re.CreateAndMatch("A(.)", "aq", std::nullopt, std::nullopt, false));
    EXPECT_EQ(re.MatchCount(), 1);
    EXPECT_EQ(re.SubmatchText(1, 1), "q");
    ASSERT_TRUE(re.CreateAndMatch("A(.)", "ar ap"));
    EXPECT_EQ(re.MatchCount(), 2) << "global again";
    EXPECT_EQ(re.SubmatchText(2, 1), "p");
    EXPECT_EQ(re.ReplaceMatches("-"), "- -") << "nothing of a longer subject before";
}

TEST(RegexObjectTest, ReplaceSyntax) {
    RegexObject re;
    ASSERT_TRUE(re.CreateAndMatch("(\\w)(\\d)", "a1 b2"));
    EXPECT_EQ(re.ReplaceMatches("$2$1"), "1a 2b");
    EXPECT_EQ(re.ReplaceMatches("[$&]"), "[a1] [b2]");
    EXPECT_EQ(re.ReplaceMatches("$$"), "$ $");
    EXPECT_EQ(re.ReplaceMatches("$3$0"), "$3$0 $3$0");
    EXPECT_EQ(re.ReplaceMatches("$12"), "a2 b2") << "no group 12: $1 then 2";
    ASSERT_TRUE(re.CreateAndMatch("b", "abc"));
    EXPECT_EQ(re.ReplaceMatches("[$`|$']"), "a[a|c]c");
    ASSERT_TRUE(re.CreateAndMatch("a", "aXa", std::nullopt, std::nullopt, false));
    EXPECT_EQ(re.ReplaceMatches("b"), "bXa") << "first only without global";
}

TEST(RegexObjectTest, CopySharesMatchesAndOutlivesOriginal) {
    auto original = std::make_unique<RegexObject>();
    ASSERT_TRUE(original->CreateAndMatch("x(\\d)", "x1 x2"));
    const RegexObject copy(*original);
    ASSERT_TRUE(original->CreateAndMatch("q", "x1"));
    EXPECT_EQ(original->MatchCount(), 0);
    original.reset();
    EXPECT_EQ(copy.MatchCount(), 2);
    EXPECT_EQ(copy.SubmatchText(2, 1), "2");
    EXPECT_EQ(copy.GetPattern(), "x(\\d)");
}

TEST(RegexObjectTest, FailuresSayWhy) {
    RegexObject re;
    EXPECT_FALSE(re.CreateAndMatch("a(b", "ab"));
    EXPECT_EQ(re.ErrorText(), "missing closing parenthesis at offset 3");
    EXPECT_TRUE(re.CreateAndMatch("a", "a"));
    EXPECT_EQ(re.ErrorText(), "");
}

// Everything a run gives back, to compare two runs by.
std::vector<std::string> AllOf(const RegexObject& re) {
    std::vector<std::string> all;
    for (int i = 1; i <= re.MatchCount(); ++i) {
        int at = 0;
        all.push_back(re.MatchText(i, &at) + "@" + std::to_string(at));
        for (int g = 1; g <= re.SubmatchCount(); ++g)
            all.push_back(re.SubmatchText(i, g, &at) + "@" + std::to_string(at));
    }
    return all;
}

// A large page is searched in parts at once and the parts' matches joined:
// the result is that of one loop over the whole, for patterns whose
// matches cross the parts' bounds, overlap what a part's loop would find,
// are empty, look behind, or anchor where the last one ended.
TEST(RegexObjectTest, ASubjectSearchedInPartsGivesWhatOneLoopGives) {
    std::mt19937 rng(16);
    const std::string_view bits[] = {"a",
                                     "b",
                                     "x",
                                     "y",
                                     "\n",
                                     "<a href=\"/r\" class=\"list\" title=\"t\">",
                                     "</a>",
                                     " ",
                                     "<img data-original=\"c.jpg\">",
                                     "<b class=\"title\">t</b>",
                                     "\xD6\xD0",
                                     "ab"};
    std::string subject;
    while (subject.size() < 6000) subject += bits[rng() % std::size(bits)];
    // Kept as it came, or converted back from its units where a byte
    // decodes to another (the euro sign's byte is a unit past ASCII of
    // one byte).
    std::string changed = subject;
    for (size_t at = 300; at < changed.size(); at += 701)
        changed.insert(at, at % 2 ? "\x80" : "\x81\x20");
    const struct {
        const char* name;
        std::string pattern;
    } cases[] = {
        {"rooms", std::string(RoomPattern)},
        {"empty_matches", "a*"},
        {"lookbehind", "(?<=x)(y+)"},
        {"anchored_where_the_last_ended", "\\G(a|b)"},
        {"lazy_across_parts", "<a.*?</a>"},
        {"fixed_length_out_of_step", "[\\s\\S]{37}"},
        {"out_of_step_then_empty_at_the_end", "[\\s\\S]{37}|"},
        {"unset_groups", "(a)|(b)|\\n"},
        {"lines", "^.*$"},
        {"chinese", "\xD6\xD0+"},
        {"one_far_match", "<a[\\s\\S]*</a>"},
    };
    for (const auto& c : cases) {
        for (const std::string* text : {&subject, &changed}) {
            SCOPED_TRACE(std::string(c.name) + (text == &changed ? ", converted back" : ""));
            RegexObject whole, inParts;
            const size_t before = SetSearchPartUnitsForTesting(std::string::npos);
            ASSERT_TRUE(whole.CreateAndMatch(c.pattern, *text)) << whole.ErrorText();
            SetSearchPartUnitsForTesting(500);
            // Eight parts of 750 units, on a machine of one core too.
            const unsigned cores = SetPartsCoresForTesting(8);
            const size_t searched = PartsSearchedForTesting();
            ASSERT_TRUE(inParts.CreateAndMatch(c.pattern, *text)) << inParts.ErrorText();
            const size_t parts = PartsSearchedForTesting() - searched;
            SetPartsCoresForTesting(cores);
            SetSearchPartUnitsForTesting(before);
            EXPECT_EQ(parts, 8u) << "searched in parts";
            EXPECT_GT(whole.MatchCount(), 0);
            EXPECT_EQ(AllOf(inParts), AllOf(whole));
        }
    }
}

TEST(RoomPatternTest, CompilesWithTheThreeGroupsTheListReads) {
    RegexObject re;
    ASSERT_TRUE(re.CreateAndMatch(RoomPattern, "")) << re.ErrorText();
    ASSERT_TRUE(re.CreateAndMatch(RoomPattern,
                                  "<a href=\"/p\" class=\"list\" title=\"\">"
                                  "data-original=\"c\" title\">t<"));
    EXPECT_EQ(re.SubmatchCount(), 3);
    EXPECT_EQ(re.SubmatchText(1, 1) + re.SubmatchText(1, 2) + re.SubmatchText(1, 3), "pct");
}

TEST(RoomPatternTest, CutsRoomsOutOfADirectoryPage) {
    const std::string page =
        Gbk(u8"<html><body>\r\n<ul>\r\n"
            u8"<li><a href=\"/room/101\" class=\"list\" title=\"一号\">\r\n"
            u8"  <img data-original=\"http://img.example/101.jpg\" src=\"x.gif\">\r\n"
            u8"  <span class=\"room-title\">第一 &amp; 房间</span></a></li>\r\n"
            u8"<li><A HREF=\"/room/102\" CLASS=\"LIST\" TITLE=\"二\">\r\n"
            u8"  <IMG DATA-ORIGINAL=\"http://img.example/102.png\">\r\n"
            u8"  <SPAN CLASS=\"ROOM-TITLE\">a<b</SPAN></A></li>\r\n"
            u8"<li><a href=\"room/999\" class=\"list\" title=\"no slash\">\r\n"
            u8"<li><a href=\"/room/103\" class=\"list\" title=\"三\">\r\n"
            u8"  <img data-original=\"c.jpg\"><p class=\"title\">中文</p></a></li>\r\n"
            u8"</ul></body></html>");
    RegexObject re;
    ASSERT_TRUE(re.CreateAndMatch(RoomPattern, page));
    ASSERT_EQ(re.MatchCount(), 3);
    EXPECT_EQ(re.SubmatchText(1, 1), "room/101");
    EXPECT_EQ(re.SubmatchText(1, 2), "http://img.example/101.jpg");
    EXPECT_EQ(re.SubmatchText(1, 3), Gbk(u8"第一 &amp; 房间"));
    EXPECT_EQ(re.SubmatchText(2, 1), "room/102");
    EXPECT_EQ(re.SubmatchText(2, 3), "a") << "cut at the first <";
    // The anchor without a slash starts no match; the lazy scan of the one
    // after it picks up the third room.
    EXPECT_EQ(re.SubmatchText(3, 1), "room/103");
    EXPECT_EQ(re.SubmatchText(3, 2), "c.jpg");
    EXPECT_EQ(re.SubmatchText(3, 3), Gbk(u8"中文"));
}

TEST(RoomPatternTest, PartsOfARoomFarApartStillMatch) {
    // More characters between the anchor and its cover than PCRE2's default
    // match limit lets a lazy scan pass; with d, every one of them is a
    // place where the cover's attribute might begin.
    for (const char filler : {'x', 'd'}) {
        SCOPED_TRACE(filler);
        std::string page = "<a href=\"/room/1\" class=\"list\" title=\"t\">";
        page.append(12u << 20, filler);
        page += "<img data-original=\"c.jpg\"><b class=\"title\">far</b>";
        RegexObject re;
        ASSERT_TRUE(re.CreateAndMatch(RoomPattern, page)) << re.ErrorText();
        ASSERT_EQ(re.MatchCount(), 1);
        EXPECT_EQ(re.SubmatchText(1, 2), "c.jpg");
        EXPECT_EQ(re.SubmatchText(1, 3), "far");
    }
}

TEST(RoomPatternTest, HostilePageOfAnchorsWithoutCovers) {
    std::string page;
    for (int i = 0; i < 20000; ++i)
        page += "<a href=\"/r" + std::to_string(i) +
                "\" class=\"list\" title=\"t\"><span class=\"title\">x</span></a>\n";
    RegexObject re;
    ASSERT_TRUE(re.CreateAndMatch(RoomPattern, page));
    EXPECT_EQ(re.MatchCount(), 0);
    // One cover at the very end: every anchor before it now matches up to it
    // lazily, but only the first start wins and the scan resumes after it.
    page += "<img data-original=\"z.jpg\"><b class=\"title\">last</b>";
    ASSERT_TRUE(re.CreateAndMatch(RoomPattern, page));
    ASSERT_EQ(re.MatchCount(), 1);
    EXPECT_EQ(re.SubmatchText(1, 1), "r0");
    EXPECT_EQ(re.SubmatchText(1, 3), "last");
}

}  // namespace
