/*
 * Checks the conversions between GBK, UTF-8 and UTF-16 and the cutting of pieces out of GBK text.
 * Small cases sit in tables that parameterised tests run row by row. The larger tests build random
 * or exhaustive texts and compare two ways to one result: a text in pieces against the whole, a
 * measured length against the bytes produced, an in-place conversion against one into new memory.
 * The random ones start from fixed seeds, so a failure comes back on the next run. Two rules run
 * through the file: a zero byte or unit ends the text, and what has no GBK form becomes "?".
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>

#include "web/codepage.h"
#include "web/parts.h"

using namespace rivano;

namespace {

// Takes ints so that a test can write 0xD6 or 'a' without a cast. A value above 255 would silently
// lose its high bits.
ByteSet B(std::initializer_list<int> v) {
    ByteSet b;
    for (int x : v) b.push_back(static_cast<std::uint8_t>(x));
    return b;
}
// From C++20 on a u8 literal is made of char8_t, which does not convert to std::string. The copy
// stops at the first zero, so a literal with a zero inside cannot go through here.
std::string U8(const char8_t* s) {
    return reinterpret_cast<const char*>(s);
}
std::string Gbk(const char8_t* s) {
    return Utf8ToGbk(U8(s));
}

struct BetweenCase {
    const char* name;
    std::string text, start, end;
    // Counts bytes from 1. With 3 in "a<b>c<d>" the search begins at "b", past the first "<" at
    // byte 2, and so finds "d".
    int from;
    bool ignoreCase;
    std::string expected;
};
// An empty result also means that nothing was found, as with an end marker that is absent or
// empty. In the markers, "#" followed by the two GBK characters D2FD BAC5 matches a double quote,
// so src=# and those characters finds src=" in the text. In the trail byte row 0x81 is a lead
// byte, so the ">" right after it belongs to that character and the search goes on to the last
// ">".
const BetweenCase kBetweenCases[] = {
    {"simple", "a<b>c", "<", ">", 1, false, "b"},
    {"from", "a<b>c<d>", "<", ">", 3, false, "d"},
    {"case_exact", "A<b>", "a<", ">", 1, false, ""},
    {"case_ignored", "A<b>", "a<", ">", 1, true, "b"},
    {"no_end_after_start", "<b", "<", ">", 1, false, ""},
    {"empty_end_marker", "<b>", "<", "", 1, false, ""},
    {"quote_placeholder", "src=\"u\"", "src=#\xD2\xFD\xBA\xC5", "#\xD2\xFD\xBA\xC5", 1, false, "u"},
    {"first_start_marker_wins", "[a][b]", "[", "]", 1, false, "a"},
    {"end_marker_not_in_trail_byte", "<\x81>x>", "<", ">", 1, false, "\x81>x"},
};
class TextBetweenTest : public testing::TestWithParam<BetweenCase> {};
TEST_P(TextBetweenTest, Cuts) {
    const auto& c = GetParam();
    EXPECT_EQ(TextBetween(c.text, c.start, c.end, c.from, c.ignoreCase), c.expected);
}
// The row's name becomes part of the test's name, so it may hold only ASCII letters, digits and
// underscores and must differ from the other names of its table.
INSTANTIATE_TEST_SUITE_P(Codepage, TextBetweenTest, testing::ValuesIn(kBetweenCases),
                         [](const auto& row) { return std::string(row.param.name); });

// The cut is at the first colon, so "a: b: c" keeps its second one. Blanks are trimmed at both
// ends but kept inside, and A1A1, the full-width blank of GBK, is trimmed like a space.
TEST(CodepageTest, TextAfterColon) {
    EXPECT_EQ(TextAfterColon("User-Agent:  X Y "), "X Y");
    EXPECT_EQ(TextAfterColon("no colon here"), "");
    EXPECT_EQ(TextAfterColon("a: b: c"), "b: c");
    EXPECT_EQ(TextAfterColon("a:\xA1\xA1x\xA1\xA1"), "x");
}

struct ConvertCase {
    const char* name;
    std::string utf8;
    std::string gbk;
};
// The number of "?" depends on how much of the input forms the start of a possible sequence. E4 B8
// before "b" is a cut-off start and gives one, as does the whole four-byte emoji. ED A0 80 and C0
// AF can start nothing, so each byte gives its own: three and two. Literals are split before "b"
// because a hex escape would take the "b" as another digit. The row with a zero passes its length,
// since a plain literal would end there.
const ConvertCase kUtf8ToGbkCases[] = {
    {"chinese", "\xE4\xB8\xAD\xE6\x96\x87", "\xD6\xD0\xCE\xC4"},
    {"ascii", "<a href=\"/x\">", "<a href=\"/x\">"},
    {"euro_is_0x80", "\xE2\x82\xAC", "\x80"},
    {"emoji_one_default_char",
     "a\xF0\x9F\x98\x80"
     "b",
     "a?b"},
    {"invalid_byte",
     "a\xFF"
     "b",
     "a?b"},
    {"truncated_sequence_keeps_rest",
     "a\xE4\xB8"
     "b",
     "a?b"},
    {"encoded_surrogate", "\xED\xA0\x80", "???"},
    {"overlong", "\xC0\xAF", "??"},
    {"not_in_gbk", "\xC3\xA5", "?"},  // a-ring has no GBK code
    {"stops_at_zero", std::string("ab\0cd", 5), "ab"},
    {"empty", "", ""},
};
class Utf8ToGbkTest : public testing::TestWithParam<ConvertCase> {};
TEST_P(Utf8ToGbkTest, Converts) {
    const auto& c = GetParam();
    EXPECT_EQ(Utf8ToGbk(c.utf8), c.gbk);
    // The one-pass route gives the bytes of the route through UTF-16.
    EXPECT_EQ(Utf8ToGbk(c.utf8), FromUtf16(ToUtf16(c.utf8, kCodePageUtf8), kCodePageGbk));
    // Given a byte at a time, as a body may arrive.
    TextValue streamed;
    Utf8ToGbkStream stream(streamed);
    // One byte a call splits each longer sequence at all its inner places, so the stream has to
    // carry an unfinished one from call to call. The view points at the loop's own variable and is
    // good for this call only.
    for (const char byte : c.utf8) stream.Append(std::string_view(&byte, 1));
    // Has to come before the comparison: only here does the stream learn that no more bytes
    // follow, which settles a sequence still open at the end.
    stream.Finish();
    EXPECT_EQ(streamed, c.gbk);
}
INSTANTIATE_TEST_SUITE_P(Codepage, Utf8ToGbkTest, testing::ValuesIn(kUtf8ToGbkCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CodepageTest, Utf16Routines) {
    // Units are written low byte first, so "a" is 0x61, 0. The second argument true leaves out the
    // closing zero unit, and false in the next line adds it.
    EXPECT_EQ(GbkToUtf16Bytes("ab", true), B({0x61, 0, 0x62, 0}));
    EXPECT_EQ(GbkToUtf16Bytes("ab", false), B({0x61, 0, 0x62, 0, 0, 0}));
    EXPECT_EQ(GbkToUtf16Bytes(""), ByteSet{});
    // Empty text still gets its terminator here, while GbkToUtf16Bytes gives no bytes at all for
    // it.
    EXPECT_EQ(GbkToUtf16(""), B({0, 0}));
    EXPECT_EQ(GbkToUtf16("\xD6\xD0"), B({0x2D, 0x4E, 0, 0}));
    // A zero byte ends the text: inside a long ASCII run (read sixteen at a
    // time), and right after a lead byte, which alone is the default char.
    const std::string longRun = std::string(20, 'a') + std::string(1, '\0') + "bc";
    // The zero is byte 20, counted from 0, so it falls in the second group of sixteen. The "bc"
    // behind it must not show: 20 letters and the terminator make 21 units of two bytes, 42 in
    // all.
    EXPECT_EQ(GbkToUtf16(longRun).size(), 2u * 21) << "20 units and the terminator";
    EXPECT_EQ(GbkToUtf16(std::string("\xD6\0x", 3)), B({'?', 0, 0, 0}));
    EXPECT_EQ(Utf16ToGbk(B({0x61, 0, 0x62, 0})), "ab");
    EXPECT_EQ(Utf16ToGbk(B({0x61, 0, 0x62, 0, 0x63})), "ab") << "odd last byte ignored";
    EXPECT_EQ(Utf16ToGbk(B({0x61, 0, 0, 0, 0x62, 0})), "a") << "a zero unit ends the text";
    EXPECT_EQ(Utf16ToGbk(B({0x00, 0xD8, 0x61, 0})), "?a") << "lone surrogate";
    EXPECT_EQ(Utf16ToGbk(B({0x3D, 0xD8, 0x00, 0xDE})), "?") << "a pair is one character";
    EXPECT_EQ(Utf16ToGbk({}), "");
    // Towards UTF-8 a lone surrogate becomes U+FFFD, which is EF BF BD, where the GBK route above
    // gives "?".
    EXPECT_EQ(FromUtf16(B({0x00, 0xD8, 0, 0}), kCodePageUtf8), "\xEF\xBF\xBD");
    EXPECT_EQ(FromUtf16(ToUtf16("\xD6\xD0", kCodePageGbk), kCodePageUtf8), "\xE4\xB8\xAD");
    // With no code page given ToUtf16 reads UTF-8: these three bytes come out as the one character
    // D6D0.
    EXPECT_EQ(FromUtf16(ToUtf16("\xE4\xB8\xAD"), kCodePageAnsi), "\xD6\xD0") << "ANSI is 936";
    EXPECT_EQ(ToUtf16("x", 1252), ByteSet{}) << "unsupported code page fails empty";
    EXPECT_EQ(Gbk(u8"中文"), "\xD6\xD0\xCE\xC4");
}

struct ComposeCase {
    const char* name;
    std::u16string units;
    std::string gbk;
};

// The units hold a letter followed by combining marks, and the expected GBK is that of the single
// accented letter. Composing goes on from its own result: u with U+0308 gives A8B9, and a further
// U+0304 turns that into A8B5. A mark that finds no partner becomes "?" by itself and the letter
// before it stays.
const ComposeCase kComposeCases[] = {
    {"acute_e", u"e\u0301", "\xA8\xA6"},
    {"pinyin_tones_of_a", u"a\u0304a\u0301a\u030Ca\u0300", "\xA8\xA1\xA8\xA2\xA8\xA3\xA8\xA4"},
    {"u_diaeresis_then_macron", u"u\u0308\u0304", "\xA8\xB5"},
    {"u_diaeresis", u"u\u0308", "\xA8\xB9"},
    {"e_circumflex", u"e\u0302", "\xA8\xBA"},
    {"n_caron", u"n\u030C", "\xA8\xBE"},
    {"cyrillic_io", u"\u0435\u0308\u0415\u0308", "\xA7\xD7\xA7\xA7"},
    {"precomposed_unchanged", u"\u00E9", "\xA8\xA6"},
    {"in_a_word", u"cafe\u0301!", "caf\xA8\xA6!"},
    // Nothing precomposed in the code page: the mark stays a default character.
    {"no_precomposed_form", u"x\u0301", "x?"},
    {"a_diaeresis_not_in_gbk", u"a\u0308", "a?"},
    {"capital_u_diaeresis_not_in_gbk", u"U\u0308", "U?"},
    {"mark_without_a_letter", u"\u0301a", "?a"},
    {"two_marks_the_second_unknown", u"e\u0301\u0323", "\xA8\xA6?"},
};

class ComposeTest : public testing::TestWithParam<ComposeCase> {};

TEST_P(ComposeTest, Utf16ToGbkComposes) {
    const auto& c = GetParam();
    EXPECT_EQ(Utf16ToGbk(UnitsToBytes(c.units, true)), c.gbk);
}
INSTANTIATE_TEST_SUITE_P(Codepage, ComposeTest, testing::ValuesIn(kComposeCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(CodepageTest, GbkRoundTripsAndLengthsAgree) {
    // Every valid double-byte character goes to UTF-16 and back unchanged.
    std::string all;
    // 126 lead bytes with 190 trail bytes each, 0x7F being no trail byte, make 23940 pairs or
    // 47880 bytes. Some of them stand for no character and are sorted out below.
    for (int lead = 0x81; lead <= 0xFE; ++lead)
        for (int trail = 0x40; trail <= 0xFE; ++trail)
            if (trail != 0x7F) all += {static_cast<char>(lead), static_cast<char>(trail)};
    const std::u16string units = GbkToUnits(all);
    std::string valid;
    for (size_t i = 0; i < all.size(); i += 2) {
        const std::string one = all.substr(i, 2);
        const std::u16string u = GbkToUnits(one);
        // A pair without a character shows as "?" or as more than one unit. No real question mark
        // can be lost here, since the input is two bytes from 0x81 and 0x40 upwards.
        if (u.size() == 1 && u != u"?") valid += one;
    }
    // Guards the filter above: if it threw out nearly everything, the comparisons below would pass
    // on next to nothing. 40000 bytes are 20000 characters.
    ASSERT_GT(valid.size(), 40000u);
    const std::string back = UnitsToGbk(GbkToUnits(valid));
    int mismatches = 0;
    // Bounded by both texts, because a faulty conversion may give a shorter one. Sizes are
    // compared after the loop, so that the first differing characters are reported before them.
    // The counter counts all mismatches, but only five are printed.
    for (size_t i = 0; i + 1 < valid.size() && i + 1 < back.size(); i += 2)
        if (back.compare(i, 2, valid, i, 2) != 0 && ++mismatches <= 5)
            ADD_FAILURE() << "character " << std::hex
                          << (static_cast<unsigned char>(valid[i]) << 8 |
                              static_cast<unsigned char>(valid[i + 1]));
    EXPECT_EQ(back.size(), valid.size());
    EXPECT_EQ(mismatches, 0);
    // These units come from all pairs, including those without a character, so the measured length
    // is checked on default characters too.
    EXPECT_EQ(GbkLengthOfUnits(units), UnitsToGbk(units).size());
}

// UnitsToGbk, out of place and over the units' own memory, gives the GBK of
// its units one by one up to a zero unit: runs of ASCII read sixteen and
// eight at a time, broken by a zero, by units just past ASCII and by
// Chinese at every place within a run.
TEST(CodepageTest, NarrowingInPlaceAndOneByOneAgree) {
    std::mt19937 rng(20);
    // Values on both sides of the ASCII border, 0x7F and 0x80, the first one that needs more than
    // a byte, two characters with GBK forms, and the zero that ends the text.
    const char16_t breaks[] = {u'\0', 0x80, 0xFF, 0x100, 0x4E2D, 0x20AC, 0x7F};
    for (int round = 0; round < 4000; ++round) {
        std::u16string units(rng() % 80, u'a');
        // Gives 0x20 to 0x7E, printable ASCII, so that only the breaks put in below can interrupt
        // a run.
        for (char16_t& u : units) u = static_cast<char16_t>(0x20 + rng() % 0x5F);
        // An empty text is skipped because the remainder by its size would divide by zero. The
        // others get none, one or two breaks.
        if (!units.empty())
            for (int k = static_cast<int>(rng() % 3); k > 0; --k)
                units[rng() % units.size()] = breaks[rng() % std::size(breaks)];
        std::string expected;
        for (const char16_t u : units) {
            if (u == 0) break;
            // A single unit can never fill a run of eight or sixteen, so the expected text does
            // not rest on the wide reads under test.
            expected += UnitsToGbk(std::u16string_view(&u, 1));
        }
        ASSERT_EQ(UnitsToGbk(units), expected);
        std::u16string own = units;
        char* start = reinterpret_cast<char*>(own.data());
        // Source and target share memory. This can work because a unit takes two bytes and gives
        // at most two bytes of GBK, so the writing never overtakes the reading. The call returns
        // the end of what it wrote, and the units in `own` are gone afterwards.
        const char* end = UnitsToGbkAt(own.data(), own.size(), start);
        ASSERT_EQ(std::string_view(start, static_cast<size_t>(end - start)), expected);
    }
}

// A text of some megabytes is decoded in parts at once, cut where a
// character starts; the units are those of the one pass over the whole.
TEST(CodepageTest, ALargeTextDecodedInPartsIsDecodedAsAWhole) {
    // In parts on a machine of one core too.
    struct Cores {
        // Setting the count returns the former one, which the destructor puts back even when an
        // ASSERT leaves the test early.
        unsigned before = SetPartsCoresForTesting(8);
        ~Cores() { SetPartsCoresForTesting(before); }
    } cores;
    std::mt19937 rng(936);
    auto mixed = [&](size_t bytes) {
        // Pairs and ASCII mixed with bytes that form no character. As the pieces are joined at
        // random, a lone 0xA1 may also take the first byte of the next piece as its trail.
        const std::string_view bits[] = {
            "<a href=\"/r\">", "\xD6\xD0\xCE\xC4", "\x80", "\xFF", "\x81\x20", "\xA1", "x",
            "\xB0\xA1",        "\x81\x40"};
        std::string text;
        while (text.size() < bytes) text += bits[rng() % std::size(bits)];
        return text;
    };
    const size_t mb = size_t(1) << 20;
    std::string zeroInPart = mixed(5 * mb);
    // The text ends here although parts behind this place hold decodable bytes. None of their
    // units may appear in the result.
    zeroInPart[3 * mb + 17] = '\0';
    std::string zeroAtCut = mixed(5 * mb);
    // The zero must end the text and not be taken as the trail byte of the 0xD6 before it.
    zeroAtCut.insert(zeroAtCut.size() / 2, std::string("\xD6", 1) + std::string(1, '\0'));
    std::string leadAtEnd = mixed(3 * mb) + "\xD6";
    std::string doubleBytesOnly;
    // 0xD6 and 0xD0 can both be lead or trail, so no byte in these 4 MB shows by itself where a
    // character starts. A cut at an odd place would decode the rest as D0D6.
    for (size_t i = 0; i < 2 * mb; ++i) doubleBytesOnly += "\xD6\xD0";
    const struct {
        const char* name;
        std::string text;
        bool asciiAndPairs;
    } cases[] = {
        {"mixed", mixed(7 * mb), false},
        {"zero_in_a_later_part", zeroInPart, false},
        {"lead_byte_then_zero_midway", zeroAtCut, false},
        {"lone_lead_byte_at_the_end", leadAtEnd, false},
        {"no_byte_to_cut_at", doubleBytesOnly, true},
        {"double_bytes_then_ascii", doubleBytesOnly + std::string(3 * mb, 'a'), true},
        {"ascii_and_pairs_up_to_a_zero_in_a_later_part",
         doubleBytesOnly + std::string(2 * mb, 'a') + std::string(1, '\0') + "\x80\xFF", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One unit for each byte is enough room, as no byte gives more than one. The fill value
        // 0xFFFF makes a unit that was counted but not written stand out.
        std::u16string units(c.text.size(), u'\xFFFF');
        bool asciiAndPairs = false;
        units.resize(GbkToUnitsAt(c.text, units.data(), &asciiAndPairs));
        ASSERT_EQ(units, GbkToUnits(c.text));
        EXPECT_EQ(asciiAndPairs, c.asciiAndPairs);
    }
}

// Whether a text, up to a zero byte where one ends it, is ASCII and pairs
// that their units give back: the regular-expression object keeps such a
// text as it came, rather than converting its units back. The euro sign's
// byte and 0xFF come back too, but as one byte for a unit past ASCII.
TEST(CodepageTest, TextOfASCIIAndPairsIsToldApart) {
    const struct {
        const char* name;
        std::string text;
        bool asciiAndPairs;
    } cases[] = {
        {"empty", "", true},
        {"ascii", "<a href=\"/r\">x</a>", true},
        {"pairs", "\xD6\xD0\xCE\xC4k\xB0\xA1", true},
        {"euro_sign_byte",
         "a\x80"
         "b",
         false},
        {"byte_ff", "a\xFF", false},
        {"invalid_pair", "\x81\x20", false},
        {"lone_lead_byte_at_the_end", "ab\xD6", false},
        {"changes_only_past_a_zero", std::string("\xD6\xD0\0\x80", 4), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::u16string units(c.text.size(), u'\xFFFF');
        // Starts as the opposite of the expected answer, so a call that does not set the flag
        // fails the row.
        bool asciiAndPairs = !c.asciiAndPairs;
        units.resize(GbkToUnitsAt(c.text, units.data(), &asciiAndPairs));
        EXPECT_EQ(asciiAndPairs, c.asciiAndPairs);
        if (asciiAndPairs) {
            // c_str() ends the expected text at the first zero byte, just where the units end. In
            // the last row D6D0 is compared and the 0x80 behind the zero is not.
            EXPECT_EQ(UnitsToGbk(units), std::string_view(c.text.c_str()));
        }
    }
}

TEST(CodepageTest, TextInPiecesConvertsAsAWhole) {
    std::mt19937 rng(65001);
    const std::string_view bits[] = {
        "<a href=",     "\xE4\xB8\xAD", "\xC3\xA9", "\xF0\x9F\x98\x80",
        "\xE2\x82\xAC", "\xFF",         "\xE4\xB8", "\xC0\xAF",
        "\xED\xA0\x80", "\x80",         "x",        std::string_view("\0", 1)};
    TextValue out;  // one text through every round, as the page is
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        for (int k = static_cast<int>(rng() % 40); k > 0; --k) {
            // A zero, where the text ends, now and then.
            const size_t pick = rng() % (std::size(bits) - (rng() % 8 == 0 ? 0 : 1));
            text += bits[pick];
        }
        // `out` still holds the text of the round before. The comparison at the end passes only if
        // the new stream replaces it.
        Utf8ToGbkStream stream(out);
        // The announced length may change how the stream prepares but not what it gives, so only
        // about half of the rounds announce it.
        if (rng() % 2) stream.Expect(text.size());
        for (size_t at = 0; at < text.size();) {
            // Mostly 0 to 4 bytes, to split characters, and now and then up to 63, to reach longer
            // runs. An empty piece is allowed and just repeats the loop.
            const size_t piece = rng() % 4 == 0 ? rng() % 64 : rng() % 5;
            stream.Append(std::string_view(text).substr(at, piece));
            // May go past the end, because substr shortens the last piece by itself. The loop
            // condition covers that.
            at += piece;
        }
        stream.Finish();
        ASSERT_EQ(out, Utf8ToGbk(text)) << testing::PrintToString(text);
    }
}

TEST(CodepageTest, ArbitraryBytesNeverBreakAConversion) {
    std::mt19937 rng(936);
    for (int round = 0; round < 3000; ++round) {
        std::string s(rng() % 64, '\0');
        for (char& c : s) c = static_cast<char>(rng());
        ByteSet b(s.begin(), s.end());
        const std::string gbk = Utf8ToGbk(s);
        // GBK cannot be longer than its UTF-8: an ASCII or invalid byte gives one byte, and a
        // sequence of two or more bytes gives at most two.
        EXPECT_LE(gbk.size(), s.size());
        (void)ToUtf16(s, kCodePageGbk);
        (void)FromUtf16(b, kCodePageUtf8);
        const std::u16string u = GbkToUnits(s);
        EXPECT_EQ(GbkLengthOfUnits(u), UnitsToGbk(u).size());
        // An odd last byte is dropped, as Utf16ToGbk drops it, so that `units` and `b` describe
        // the same text further down.
        std::u16string units(s.size() / 2, u'\0');
        std::memcpy(units.data(), s.data(), units.size() * 2);
        EXPECT_EQ(UnitsToGbk(units).size(), GbkLengthOfUnits(units));
        // Composing only ever joins a letter and its mark.
        EXPECT_LE(Utf16ToGbk(b).size(), GbkLengthOfUnits(units));
        (void)TextBetween(s, s.substr(0, 2), s.size() > 2 ? s.substr(2, 1) : "",
                          static_cast<int>(rng() % 8), rng() & 1);
    }
}

}  // namespace
