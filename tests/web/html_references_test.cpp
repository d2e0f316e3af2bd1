// Character references in text cut out of a page read as a browser reads
// them, in GBK.

#include <gtest/gtest.h>

#include "web/codepage.h"
#include "web/html_references.h"

using namespace rivano;

namespace {

struct ReferenceCase {
    const char* name;
    const char* page;  // UTF-8
    bool inAttribute;
    const char* read;  // UTF-8
};

class HtmlReferencesTest : public testing::TestWithParam<ReferenceCase> {};

TEST_P(HtmlReferencesTest, ReadAsABrowserReadsThem) {
    const ReferenceCase& c = GetParam();
    const TextValue read = DecodeHtmlReferences(Utf8ToGbk(c.page), c.inAttribute);
    EXPECT_EQ(UnitsToUtf8(GbkToUnits(read)), c.read);
}

INSTANTIATE_TEST_SUITE_P(
    References, HtmlReferencesTest,
    testing::Values(
        ReferenceCase{"none", "巅峰复盘走起", false, "巅峰复盘走起"},
        ReferenceCase{"amp_in_a_title", "巅峰复盘走起 &amp; 抽奖", false, "巅峰复盘走起 & 抽奖"},
        ReferenceCase{"lt_gt_quot_apos", "&lt;b&gt; &quot;x&quot; &#39;y&#39; &apos;", false,
                      "<b> \"x\" 'y' '"},
        ReferenceCase{"hex_and_decimal", "&#x4E2D;&#X6587;&#25991;", false, "中文文"},
        // ¥ has no GBK form (GBK writes the full-width ￥).
        ReferenceCase{"named_past_ascii", "&hellip;&mdash;&yen;&middot;&sect;", false, "…—?·§"},
        ReferenceCase{"no_gbk_form_is_a_question_mark", "&AElig;&#x1F600;x", false, "??x"},
        ReferenceCase{"c1_as_windows_1252", "&#128;&#150;", false, "€–"},
        ReferenceCase{"nothing_that_is_no_character", "&#0;&#xD800;&#x110000;&#99999999999;", false,
                      "????"},
        ReferenceCase{"unknown_names_stay", "&nosuch; &amp &; & x &#; &#x;", false,
                      "&nosuch; & &; & x &#; &#x;"},
        ReferenceCase{"legacy_without_semicolon_in_text", "&sect2026 &ltit;", false, "§2026 <it;"},
        ReferenceCase{"address_query", "https://img.example.com/c.jpg?a=1&amp;b=2", true,
                      "https://img.example.com/c.jpg?a=1&b=2"},
        // In an attribute a legacy name before a letter, digit or "=" is
        // part of the address, as a browser leaves it.
        ReferenceCase{"legacy_before_equals_in_an_address", "x?a=1&copy=2&not3&amp", true,
                      "x?a=1&copy=2&not3&"},
        // A double-byte character whose second byte looks like "A" is not
        // read as the start of a name.
        ReferenceCase{"double_byte_characters_walked_whole", "丂&amp;丄", false, "丂&丄"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
