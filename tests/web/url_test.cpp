/*
 * Pins how an address is taken apart into host, port and path, and how a host is written for the
 * screen. Three tables drive it, each row becoming a test named after it: the first varies
 * UrlHost's options over one address, the second varies the address with the options left at their
 * defaults, and the third sends hosts through ShownHost. The tables are constant and the rows
 * share nothing else, so the tests can run in any order.
 */
#include <gtest/gtest.h>

#include <climits>

#include "web/codepage.h"
#include "web/url.h"

using namespace rivano;

namespace {

constexpr const char* kUrl = "http://a.b.example.com:8080/x/y?z=1";

struct HostCase {
    const char* name;
    bool strip, keepPort;
    // Empty and 0 are different requests: without strip, empty gives the whole host and 0 gives
    // example.com.
    std::optional<int> levels;
    const char* expected;
};
// Without strip, levels n keeps n + 2 labels from the right, so 1 gives b.example.com; with strip
// it keeps n + 1, so 1 gives example.com. A host with fewer labels comes back whole, and strip
// without levels gives the same as strip with 1.
const HostCase kHostCases[] = {
    {"defaults", false, false, {}, "a.b.example.com"},
    {"keep_port", false, true, {}, "a.b.example.com:8080"},
    {"strip", true, false, {}, "example.com"},
    {"strip_keep_port", true, true, {}, "example.com:8080"},
    {"levels_0", false, false, 0, "example.com"},
    {"levels_0_keep_port", false, true, 0, "example.com:8080"},
    {"levels_1", false, false, 1, "b.example.com"},
    {"levels_2_fewer_labels", false, false, 2, "a.b.example.com"},
    {"levels_5_fewer_labels", false, false, 5, "a.b.example.com"},
    {"strip_levels_0", true, false, 0, "com"},
    {"strip_levels_1", true, false, 1, "example.com"},
    {"levels_negative_as_0", false, false, -3, "example.com"},
    // The count stops mattering once no dot is left: this returns at once.
    {"levels_int_max", false, false, INT_MAX, "a.b.example.com"},
    {"strip_levels_int_max", true, false, INT_MAX, "a.b.example.com"},
};
class UrlHostTest : public testing::TestWithParam<HostCase> {};
TEST_P(UrlHostTest, OnOneUrl) {
    const auto& c = GetParam();
    EXPECT_EQ(UrlHost(kUrl, c.strip, c.keepPort, c.levels), c.expected);
}
INSTANTIATE_TEST_SUITE_P(Url, UrlHostTest, testing::ValuesIn(kHostCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct PartsCase {
    const char* name;
    const char* url;
    const char* host;
    int port;
    const char* path;
};
const PartsCase kPartsCases[] = {
    {"ports_path_and_query", kUrl, "a.b.example.com", 8080, "/x/y?z=1"},
    {"no_path", "http://example.com", "example.com", 80, "/"},
    {"no_scheme", "example.com", "example.com", 80, "/"},
    {"capitals_https", "HTTPS://EXAMPLE.COM/A", "example.com", 443, "/A"},
    {"https_port_query", "https://a.b.example.com:8443/p?q", "a.b.example.com", 8443, "/p?q"},
    {"leading_zero_port", "https://example.com:0443/a", "example.com", 443, "/a"},
    {"no_scheme_port", "example.com:81/x", "example.com", 81, "/x"},
    {"path_keeps_case_and_fragment", "http://Example.COM/Index.html?A=B#frag", "example.com", 80,
     "/Index.html?A=B#frag"},
    {"url_in_query", "http://example.com/?next=http://other.example.org/", "example.com", 80,
     "/?next=http://other.example.org/"},
    {"empty", "", "", 80, "/"},
    {"port_without_digits", "http://h:/x", "h", 0, "/x"},
    {"port_sign_and_junk", "http://h:-12ab/", "h", -12, "/"},
    {"host_inside_scheme_name", "http://t/x", "t", 80, "/x"},
    {"file_url_is_no_path", "file:///etc/passwd", "file", 0, "///etc/passwd"},
};
class UrlPartsTest : public testing::TestWithParam<PartsCase> {};
TEST_P(UrlPartsTest, HostPortPath) {
    const auto& c = GetParam();
    EXPECT_EQ(UrlHost(c.url), c.host);
    EXPECT_EQ(UrlPort(c.url), c.port);
    EXPECT_EQ(UrlPath(c.url), c.path);
    // Compared with the row's own values rather than with the three calls above, so a mistake they
    // all share still shows.
    EXPECT_EQ(SplitUrl(c.url), (UrlParts{c.host, c.port, c.path})) << "split once, the same";
}
INSTANTIATE_TEST_SUITE_P(Url, UrlPartsTest, testing::ValuesIn(kPartsCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(UrlTest, WwwIsAnOrdinarySubdomain) {
    EXPECT_EQ(UrlHost("http://www.example.com/", true), "example.com");
}

struct ShownHostCase {
    const char* name;
    const char* host;  // UTF-8
    const char* shown;
};

class ShownHostTest : public testing::TestWithParam<ShownHostCase> {};

// What the site puts in a host reaches the screen only as ASCII letters,
// digits, hyphens and dots, of a length a pane can show.
TEST_P(ShownHostTest, InAsciiAndOfABoundedLength) {
    // ShownHost works on GBK text, so the row is converted on the way in and the result converted
    // back to UTF-8 for comparison.
    EXPECT_EQ(UnitsToUtf8(GbkToUnits(ShownHost(Utf8ToGbk(GetParam().host)))), GetParam().shown);
}

// The control character's literal is split in two because a hex escape takes every hex digit after
// it, and the b that follows would become part of it. The long row loses its middle and keeps both
// ends, so the .com stays readable.
INSTANTIATE_TEST_SUITE_P(
    Url, ShownHostTest,
    testing::Values(
        ShownHostCase{"plain", "live.example.com", "live.example.com"},
        ShownHostCase{"address", "127.0.0.1", "127.0.0.1"}, ShownHostCase{"ipv6", "[::1]", "[::1]"},
        // International labels in their ASCII form: Cyrillic letters that look Latin among them.
        ShownHostCase{"chinese", "中文.example", "xn--fiq228c.example"},
        ShownHostCase{"lookalike", "аррlе.com", "xn--l-7sbq6ba.com"},
        ShownHostCase{"control_and_direction_marks",
                      "a\x01"
                      "b\u202Ec.com",
                      "a?b?c.com"},
        ShownHostCase{
            "long",
            "aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa.com",
            "aaaaaaaaaaaaaaaaaaaaaa…aaaaaaaaaaaaaaaaaa.com"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
