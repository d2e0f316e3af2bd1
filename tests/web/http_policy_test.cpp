/*
 * Checks what a fetch asks of the Internet layer and what it makes of the answer, with
 * FakeInternet in place of the network. Each test sets up the fake, runs HttpFetch or DownloadUrl,
 * and compares the recorded agent, flags, headers, body and closed handles. The values a caller
 * passes by pointer, such as cookies and raw headers, are checked both after success and after a
 * failure to open. Tables hold the rules for methods, header lines, failures, cookie harvesting
 * and refused addresses.
 */
#include <gtest/gtest.h>

#include "tests/web/fake_internet.h"
#include "web/http.h"

using namespace rivano;
using rivano::test::FakeInternet;

namespace {

constexpr const char* kUrl = "http://a.example.com/dir/page?x=1";
// Has no line end after the last header. An added line therefore brings its own "\r\n" in front,
// as the cookie tests show.
constexpr const char* kDefaultBlock =
    "Accept: */*\r\nReferer: http://a.example.com/dir/page?x=1\r\nAccept-Language: zh-cn\r\n"
    "Content-Type: application/x-www-form-urlencoded";

TEST(HttpPolicyTest, UrlAlone) {
    FakeInternet net;
    net.body = {'h', 'i'};
    const ByteSet body = HttpFetch(kUrl, {}, net);
    EXPECT_EQ(body, (ByteSet{'h', 'i'}));
    EXPECT_EQ(net.agent, DefaultUserAgent);
    EXPECT_EQ(net.accessType, kInternetOpenTypeDirect);
    // Without a proxy the value is absent altogether, which differs from the present but empty
    // bypass text in the proxy test.
    EXPECT_FALSE(net.proxy.has_value());
    EXPECT_FALSE(net.bypass.has_value());
    EXPECT_EQ(net.host, "a.example.com");
    EXPECT_EQ(net.port, 80);
    EXPECT_EQ(net.verb, "GET");
    EXPECT_EQ(net.path, "/dir/page?x=1");
    EXPECT_EQ(net.version, "HTTP/1.1");
    EXPECT_EQ(net.flags, 0x80004010u);
    EXPECT_EQ(net.headers, kDefaultBlock);
    EXPECT_TRUE(net.sentBody.empty());
    for (auto size : net.readSizes) EXPECT_EQ(size, 1024u);
    EXPECT_EQ(net.closed, (std::vector<InternetHandle>{3, 2, 1})) << "request, connection, root";
}

TEST(HttpPolicyTest, HttpsFlagsAndPort) {
    FakeInternet net;
    HttpFetch("HTTPS://secure.example.com/", {}, net);
    // Compared with the http flags above, 0x4000 is gone and 0x800000 has come in. The scheme is
    // recognised in capitals too.
    EXPECT_EQ(net.flags, 0x80800010u);
    EXPECT_EQ(net.port, 443);
}

TEST(HttpPolicyTest, FlagsForCookiesAndNoRedirect) {
    FakeInternet net;
    TextValue cookies;
    // The cookies text is empty, yet passing it is enough for kFlagNoCookies. The pointer decides,
    // not the content.
    HttpFetch(kUrl, {.cookies = &cookies, .noRedirect = true}, net);
    EXPECT_EQ(net.flags, 0x80004010u | kFlagNoCookies | kFlagNoAutoRedirect);
}

struct MethodCase {
    const char* name;
    std::optional<int> method;
    std::string postText;
    ByteSet postBytes;
    const char* verb;
    ByteSet sent;
};
// 1 is POST and 2 is HEAD; an omitted method, 0 and values outside the range are GET. GET drops a
// body it is given, while HEAD sends one like POST. Bytes win over text when both are there, and a
// zero inside them is sent as it is.
const MethodCase kMethodCases[] = {
    {"omitted_is_get", {}, "", {}, "GET", {}},
    {"three_is_get", 3, "ignored", {}, "GET", {}},
    {"minus_one_is_get", -1, "", {}, "GET", {}},
    {"get_sends_no_body", 0, "text", {'b'}, "GET", {}},
    {"post_text_without_zero", 1, "a=1", {}, "POST", {'a', '=', '1'}},
    {"post_bytes_win", 1, "a=1", {'x', 0, 'y'}, "POST", {'x', 0, 'y'}},
    {"head_sends_like_post", 2, "q", {}, "HEAD", {'q'}},
    {"post_empty_is_none", 1, "", {}, "POST", {}},
};
class HttpMethodTest : public testing::TestWithParam<MethodCase> {};
TEST_P(HttpMethodTest, VerbAndBody) {
    const auto& c = GetParam();
    FakeInternet net;
    HttpFetch(kUrl, {.method = c.method, .postText = c.postText, .postBytes = c.postBytes}, net);
    EXPECT_EQ(net.verb, c.verb);
    EXPECT_EQ(net.sentBody, c.sent);
}
INSTANTIATE_TEST_SUITE_P(Http, HttpMethodTest, testing::ValuesIn(kMethodCases),
                         [](const auto& row) { return std::string(row.param.name); });

struct HeaderCase {
    const char* name;
    std::string extraHeaders;
    std::string agent;
    std::string blockStart;
};
const HeaderCase kHeaderCases[] = {
    {"agent_line_without_line_end", "User-Agent: X", "X", "User-Agent: X\r\nAccept: */*\r\n"},
    {"agent_lower_case", "user-agent: X", "X", "user-agent: X\r\nAccept: */*\r\n"},
    {"agent_cut_before_next_line", "User-Agent:  Y Z \r\nAccept: a/b", "Y Z",
     "User-Agent:  Y Z \r\nAccept: a/b\r\nReferer: "},
    {"accept_case_exact", "accept: text/html", std::string(DefaultUserAgent),
     "accept: text/html\r\nAccept: */*\r\n"},
    {"own_referer_kept", "Referer: r", std::string(DefaultUserAgent),
     "Referer: r\r\nAccept: */*\r\nAccept-Language: zh-cn\r\n"},
};
class HttpHeaderTest : public testing::TestWithParam<HeaderCase> {};
TEST_P(HttpHeaderTest, AgentAndBlock) {
    const auto& c = GetParam();
    FakeInternet net;
    HttpFetch(kUrl, {.extraHeaders = c.extraHeaders}, net);
    EXPECT_EQ(net.agent, c.agent);
    // Compares only as much as the row spells out, because further default lines follow.
    EXPECT_EQ(net.headers.substr(0, c.blockStart.size()), c.blockStart) << net.headers;
}
INSTANTIATE_TEST_SUITE_P(Http, HttpHeaderTest, testing::ValuesIn(kHeaderCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HttpPolicyTest, ProxyText) {
    FakeInternet http;
    HttpFetch("http://x/", {.proxy = "p:8080"}, http);
    EXPECT_EQ(http.accessType, kInternetOpenTypeProxy);
    // For an http address the bare proxy text gets "http=" in front. For https, below, it is
    // passed on as given.
    EXPECT_EQ(http.proxy, TextValue("http=p:8080"));
    EXPECT_EQ(http.bypass, TextValue(""));
    FakeInternet https;
    HttpFetch("https://x/", {.proxy = "p:8080"}, https);
    EXPECT_EQ(https.proxy, TextValue("p:8080"));
}

TEST(HttpPolicyTest, CookieLineOnlyWhenNotEmpty) {
    FakeInternet a;
    TextValue empty;
    HttpFetch(kUrl, {.cookies = &empty}, a);
    EXPECT_EQ(a.headers, kDefaultBlock);
    FakeInternet b;
    TextValue some = "a=1";
    HttpFetch(kUrl, {.cookies = &some}, b);
    EXPECT_EQ(b.headers, std::string(kDefaultBlock) + "\r\nCookie: a=1");
}

struct FailCase {
    const char* name;
    bool open, connect, request;
    std::vector<InternetHandle> closed;
};
// Only handles that were really obtained are closed, newest first. A refused request leaves {2,
// 1}, and a refused root leaves nothing to close.
const FailCase kFailCases[] = {
    {"no_root", true, false, false, {}},
    {"no_connection", false, true, false, {1}},
    {"no_request", false, false, true, {2, 1}},
};
class HttpFailTest : public testing::TestWithParam<FailCase> {};
TEST_P(HttpFailTest, LeavesOutputsUntouched) {
    const auto& c = GetParam();
    FakeInternet net;
    net.failOpen = c.open, net.failConnect = c.connect, net.failRequest = c.request;
    net.body = {'x'};
    // Body and headers are ready in the fake, so code that carried on after the failure would
    // change one of the values checked below.
    net.SetRawHeaders("HTTP/1.1 200 OK\r\nSet-Cookie: a=1\r\n\r\n");
    TextValue cookies = "keep=1", fresh = "old", raw = "old";
    EXPECT_TRUE(
        HttpFetch(kUrl, {.cookies = &cookies, .newCookies = &fresh, .rawHeaders = &raw}, net)
            .empty());
    EXPECT_EQ(cookies, "keep=1");
    EXPECT_EQ(fresh, "old");
    EXPECT_EQ(raw, "old");
    EXPECT_FALSE(net.sent);
    EXPECT_EQ(net.closed, c.closed);
}
INSTANTIATE_TEST_SUITE_P(Http, HttpFailTest, testing::ValuesIn(kFailCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HttpPolicyTest, UndeliveredHeadersStayBlanks) {
    FakeInternet net;
    TextValue raw, fresh = "x", cookies = "b = 2";
    HttpFetch(kUrl, {.cookies = &cookies, .newCookies = &fresh, .rawHeaders = &raw}, net);
    // The block was never set, so QueryInfo refuses and the caller sees the 5000 blanks of the
    // unfilled buffer. `fresh` is emptied all the same.
    EXPECT_EQ(raw, std::string(5000, ' '));
    EXPECT_EQ(fresh, "");
    EXPECT_EQ(cookies, "b=2") << "still normalised by the merge";
}

TEST(HttpPolicyTest, HeaderBlockOf5000BytesIsNotDelivered) {
    FakeInternet net;
    // The block is 17 + 3 + 4990 + 4 = 5014 bytes, too long for the buffer, so the fake's
    // QueryInfo turns it down and the blanks remain.
    net.SetRawHeaders("HTTP/1.1 200 OK\r\nX: " + std::string(4990, 'a') + "\r\n\r\n");
    TextValue raw;
    HttpFetch(kUrl, {.rawHeaders = &raw}, net);
    EXPECT_EQ(raw, std::string(5000, ' '));
}

struct HarvestCase {
    const char* name;
    std::string raw;
    std::string rawAfter;
    std::string newCookies;
};
// Header names in odd letter case are rewritten to "Set-Cookie" in the raw text itself. The new
// cookies keep just the part before the first ";", so "a=1; path=/" gives "a=1", and they are
// joined by "; ".
const HarvestCase kHarvestCases[] = {
    {"odd_letter_case", "HTTP/1.1 200 OK\r\nset-cookie: a=1; path=/\r\nSET-COOKIE: b=2\r\n\r\n",
     "HTTP/1.1 200 OK\r\nSet-Cookie: a=1; path=/\r\nSet-Cookie: b=2\r\n\r\n", "a=1; b=2"},
    {"no_attributes", "HTTP/1.1 200 OK\r\nSet-Cookie: c=3\r\n\r\n",
     "HTTP/1.1 200 OK\r\nSet-Cookie: c=3\r\n\r\n", "c=3"},
    {"none", "HTTP/1.1 200 OK\r\nX: y\r\n\r\n", "HTTP/1.1 200 OK\r\nX: y\r\n\r\n", ""},
};
class HttpHarvestTest : public testing::TestWithParam<HarvestCase> {};
TEST_P(HttpHarvestTest, Harvests) {
    const auto& c = GetParam();
    FakeInternet net;
    net.SetRawHeaders(c.raw);
    // Starts with old text so that the row without cookies proves that the value is emptied and
    // not left alone.
    TextValue raw, fresh = "stale";
    HttpFetch(kUrl, {.newCookies = &fresh, .rawHeaders = &raw}, net);
    EXPECT_EQ(raw, c.rawAfter);
    EXPECT_EQ(fresh, c.newCookies);
}
INSTANTIATE_TEST_SUITE_P(Http, HttpHarvestTest, testing::ValuesIn(kHarvestCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(HttpPolicyTest, MergeIntoCallersCookies) {
    FakeInternet net;
    net.SetRawHeaders("HTTP/1.1 200 OK\r\nSet-Cookie: b=3; path=/\r\nSet-Cookie: c=4\r\n\r\n");
    TextValue cookies = "a=1; b=2", fresh;
    HttpFetch(kUrl, {.cookies = &cookies, .newCookies = &fresh}, net);
    EXPECT_EQ(cookies, "b=3; c=4; a=1");
    EXPECT_EQ(fresh, "b=3;c=4") << "blanks removed by the merge";
    // The request carries the cookies as they were before the answer came. The merged list serves
    // the caller's next request.
    EXPECT_EQ(net.headers, std::string(kDefaultBlock) + "\r\nCookie: a=1; b=2");
}

TEST(HttpPolicyTest, DownloadOfEmptyUrlAsksNothing) {
    FakeInternet net;
    EXPECT_TRUE(DownloadUrl("", net).empty());
    // Open records its agent first of all, so an empty agent shows that it was not called.
    EXPECT_TRUE(net.agent.empty());
}

// An address with a control character in it, as a page's references
// decode to, is refused before anything is opened: nothing of it can reach
// a request line or a header.
struct ControlCase {
    const char* name;
    std::string url;
};

class ControlCharacterTest : public testing::TestWithParam<ControlCase> {};

TEST_P(ControlCharacterTest, RefusedBeforeAnyRequest) {
    const std::string& url = GetParam().url;
    // Both ways in have to refuse by themselves. Each round uses a new fake, so that one cannot
    // hide behind the records of the other.
    for (const bool download : {false, true}) {
        FakeInternet net;
        TransferOutcome outcome;
        const ByteSet body = download ? DownloadUrl(url, net, &outcome)
                                      : HttpFetch(url, {.outcome = &outcome}, net);
        EXPECT_TRUE(body.empty());
        EXPECT_TRUE(net.agent.empty()) << "nothing was opened";
        EXPECT_TRUE(net.headers.empty());
        EXPECT_EQ(outcome.failure, TransferFailure::BadAddress);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Http, ControlCharacterTest,
    testing::Values(ControlCase{"cr_lf_header", "http://a.example.com/room\r\nX-Injected: 1\r\n"},
                    ControlCase{"lf_alone", "http://a.example.com/r\nCookie: a=1"},
                    ControlCase{"tab", "http://a.example.com/\tr"},
                    ControlCase{"delete", "http://a.example.com/r\x7F"},
                    ControlCase{"in_the_host", "http://a.exa\rmple.com/"}),
    [](const auto& row) { return std::string(row.param.name); });

}  // namespace
