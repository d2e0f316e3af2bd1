// The libcurl layer against real servers on 127.0.0.1.

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <optional>
#include <set>
#include <thread>

#include "tests/support/internet_settings.h"
#include "tests/support/loopback_http.h"
#include "tests/support/raw_server.h"
#include "tests/support/tls_certificate.h"
#include "web/http.h"

using namespace rivano;
using namespace std::chrono_literals;
using rivano::test::LoopbackHttp;
using rivano::test::RawServer;
using rivano::test::TlsCertificate;

namespace {

// Longer than any test runs: a server told to stall this long stalls
// until the test ends it.
constexpr auto kForever = std::chrono::hours(1);

// Builds from the byte range, so zeros inside the body are kept. As text, a failed comparison is
// also readable.
std::string AsText(const ByteSet& b) {
    return std::string(b.begin(), b.end());
}

class InternetTest : public testing::Test {
protected:
    // Limits the tests start from: two seconds to connect and one second of silence. Tests that
    // need others set them in their first line.
    test::ScopedInternetSettings settings_{{.connectMs = 2000, .idleMs = 1000}};
};

TEST_F(InternetTest, SendsExactlyTheBlockAndWhatTheTransferNeeds) {
    LoopbackHttp<> http;
    // The handler runs on a thread of the server, so what it stores is written and read under this
    // lock.
    std::mutex m;
    httplib::Request seen;
    http.server.Post("/form", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m);
        seen = req;
        res.set_content("ok", "text/plain");
    });
    ASSERT_TRUE(http.Start());
    const std::string url = http.url("/form?q=1");
    const ByteSet body = HttpFetch(url, {.method = 1, .postText = "a=1"});
    EXPECT_EQ(AsText(body), "ok");
    std::lock_guard lock(m);
    EXPECT_EQ(seen.method, "POST");
    EXPECT_EQ(seen.target, "/form?q=1");
    EXPECT_EQ(seen.version, "HTTP/1.1");
    EXPECT_EQ(seen.body, "a=1");
    std::set<std::string> names;
    // httplib puts the REMOTE_ and LOCAL_ entries into the header map itself. They did not come
    // over the wire, so they are left out of the comparison.
    for (const auto& [name, value] : seen.headers)
        if (name.rfind("REMOTE_", 0) != 0 && name.rfind("LOCAL_", 0) != 0) names.insert(name);
    // Compares the whole set, so a header that libcurl adds on its own account fails the test just
    // as an absent one does.
    EXPECT_EQ(names, (std::set<std::string>{"Accept", "Referer", "Accept-Language", "Content-Type",
                                            "Host", "User-Agent", "Content-Length"}));
    EXPECT_EQ(seen.get_header_value("Accept"), "*/*");
    EXPECT_EQ(seen.get_header_value("Referer"), url);
    EXPECT_EQ(seen.get_header_value("User-Agent"), DefaultUserAgent);
    EXPECT_EQ(seen.get_header_value("Host"), "127.0.0.1:" + std::to_string(http.port()));
}

// HEAD sends its body by the rule POST follows, and its answer ends with
// the headers, whatever length they announce.
TEST_F(InternetTest, RequestBodiesOfPostAndHead) {
    struct Case {
        const char* name;
        int method;
        std::string postText;
        ByteSet postBytes;
        std::string sent;
    };
    // The braces make a string of three characters with the zero in the middle. A literal without
    // a length would stop after "b".
    const std::string zero{'b', '\0', '2'};
    const std::vector<Case> cases = {
        {"POST text", 1, "a=1", {}, "a=1"},
        {"POST bytes over text", 1, "a=1", {'b', 0, '2'}, zero},
        {"HEAD text", 2, "a=1", {}, "a=1"},
        {"HEAD bytes over text", 2, "a=1", {'b', 0, '2'}, zero},
        {"HEAD without a body", 2, "", {}, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool head = c.method == 2;
        // The HEAD answer announces 5 bytes that never come, and the server then holds the
        // connection for 3 seconds. A client that waited for them would run into the idle limit of
        // one second and report a failure.
        RawServer server(head ? "HTTP/1.1 200 OK\r\nContent-Length: 5\r\n\r\n"
                              : "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok",
                         3s);
        TransferOutcome outcome;
        const ByteSet body = HttpFetch(server.url("/x"), {.method = c.method,
                                                          .postText = c.postText,
                                                          .postBytes = c.postBytes,
                                                          .outcome = &outcome});
        EXPECT_EQ(outcome.failure, TransferFailure::None) << outcome.detail;
        EXPECT_EQ(outcome.status, 200);
        EXPECT_EQ(AsText(body), head ? "" : "ok");
        const std::string sentHead = server.lastHead();
        // rfind from position 0 gives 0 only if the text starts with the pattern.
        EXPECT_EQ(sentHead.rfind(std::string(head ? "HEAD" : "POST") + " /x HTTP/1.1\r\n", 0), 0u)
            << sentHead;
        EXPECT_EQ(server.lastBody(), c.sent);
        if (!c.sent.empty()) {
            EXPECT_NE(sentHead.find("Content-Length: " + std::to_string(c.sent.size())),
                      std::string::npos)
                << sentHead;
        }
    }
}

TEST_F(InternetTest, BodiesOfErrorsAndZeroBytesComeBackWhole) {
    LoopbackHttp<> http;
    http.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/html");
    });
    http.server.Get("/zero", [](const httplib::Request&, httplib::Response& res) {
        // The length is given because the literal would otherwise end at its zero.
        res.set_content(std::string("a\0b", 3), "application/octet-stream");
    });
    ASSERT_TRUE(http.Start());
    EXPECT_EQ(AsText(HttpFetch(http.url("/missing"))), "not here");
    EXPECT_EQ(HttpFetch(http.url("/zero")), (ByteSet{'a', 0, 'b'}));
    TextValue raw;
    HttpFetch(http.url("/missing"), {.rawHeaders = &raw});
    EXPECT_EQ(raw.rfind("HTTP/1.1 404", 0), 0u) << raw;
    // The raw headers keep the empty line that closes the block.
    EXPECT_EQ(raw.substr(raw.size() - 4), "\r\n\r\n");
}

// /from moves to /to, each with a body; /loop moves to itself.
void ServeRedirects(LoopbackHttp<>& http) {
    // The body of a redirecting answer differs from that of its target, so the text returned tells
    // which of the two a fetch ended on.
    http.server.Get("/from", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/to");
        res.set_content("moved", "text/plain");
    });
    http.server.Get("/to", [](const httplib::Request&, httplib::Response& res) {
        res.set_content("arrived", "text/plain");
    });
    http.server.Get("/loop", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("/loop");
        res.set_content("again", "text/plain");
    });
}

TEST_F(InternetTest, Redirects) {
    LoopbackHttp<> http;
    ServeRedirects(http);
    http.server.Get("/passwd", [](const httplib::Request&, httplib::Response& res) {
        res.set_redirect("file:///etc/passwd");
        res.set_content("refused", "text/plain");
    });
    ASSERT_TRUE(http.Start());
    EXPECT_EQ(AsText(HttpFetch(http.url("/from"))), "arrived");
    EXPECT_EQ(AsText(HttpFetch(http.url("/from"), {.noRedirect = true})), "moved");
    EXPECT_EQ(AsText(HttpFetch(http.url("/loop"))), "again") << "gives up after ten hops";
    // The redirect leads to a file address, which is not followed. The fetch ends on the
    // redirecting answer and returns its body.
    EXPECT_EQ(AsText(HttpFetch(http.url("/passwd"))), "refused");
    EXPECT_TRUE(HttpFetch("file:///etc/passwd").empty());
    EXPECT_TRUE(DownloadUrl("file:///etc/passwd").empty());
}

// Keeps what it is given, as a caller decoding a page as it arrives would.
struct KeepingSink final : BodySink {
    // Stays without a value if Expect is not called, which keeps an unannounced length apart from
    // a length of 0.
    std::optional<std::uint64_t> expected;
    std::string taken;
    int pieces = 0;
    void Expect(std::uint64_t length) override { expected = length; }
    void Take(const std::uint8_t* data, std::size_t size) override {
        taken.append(reinterpret_cast<const char*>(data), size);
        ++pieces;
    }
};

TEST_F(InternetTest, ABodyTakenAsItArrivesIsTheBodyReturned) {
    // The cap lies between the 70000 bytes of /plain and the 300000 of /big, so just one case is
    // cut.
    SetInternetLimitsForTesting({.connectMs = 2000, .idleMs = 1000, .maxBodyBytes = 100000});
    std::string big;
    for (int i = 0; i < 300000; ++i) big += static_cast<char>('a' + i % 26);
    LoopbackHttp<> http;
    http.server.Get("/plain", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(big.substr(0, 70000), "text/plain");
    });
    http.server.Get("/chunked", [](const httplib::Request&, httplib::Response& res) {
        // `sent` is the number of bytes sent so far: 500 writes of 10 bytes reach 5000 and end the
        // body. A chunked answer announces no length.
        res.set_chunked_content_provider("text/plain", [](size_t sent, httplib::DataSink& sink) {
            if (sent >= 5000) {
                sink.done();
                return true;
            }
            return sink.write("0123456789", 10);
        });
    });
    ServeRedirects(http);
    http.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
        res.status = 404;
        res.set_content("not here", "text/html");
    });
    http.server.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "text/plain");
    });
    ASSERT_TRUE(http.Start());
    // Announces 100 bytes, sends 10 and closes.
    RawServer closes("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789");
    const struct {
        const char* name;
        std::string url;
        bool noRedirect;
        // It is the length of the answer finally taken: 7 for "arrived", not the 5 of "moved" on
        // the way there. For /big it is the cap, not the 300000 announced. A broken transfer still
        // shows the announced 100, so the value is no promise of how much arrives.
        std::optional<std::uint64_t> expected;  // the length the sink is told
    } cases[] = {
        {"announced_length", http.url("/plain"), false, 70000},
        {"chunked", http.url("/chunked"), false, std::nullopt},
        {"redirect_followed", http.url("/from"), false, 7},
        {"redirect_not_followed", http.url("/from"), true, 5},
        {"redirects_given_up", http.url("/loop"), false, std::nullopt},
        {"error_status", http.url("/missing"), false, 8},
        {"past_the_cap", http.url("/big"), false, 100000},
        {"broken_off", closes.url(), false, 100},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TransferOutcome whole, streamed;
        // The same address is fetched twice, first into a returned body and then into the sink.
        // The first result is the measure for the second.
        const ByteSet body = HttpFetch(c.url, {.noRedirect = c.noRedirect, .outcome = &whole});
        KeepingSink sink;
        // With a sink the returned body is empty, since the bytes went to the sink.
        EXPECT_TRUE(
            HttpFetch(c.url, {.noRedirect = c.noRedirect, .outcome = &streamed, .sink = &sink})
                .empty());
        EXPECT_EQ(sink.taken, AsText(body));
        // Without this line two empty results would count as equal and prove nothing.
        EXPECT_FALSE(body.empty());
        EXPECT_EQ(streamed.bytesReceived, whole.bytesReceived);
        EXPECT_EQ(streamed.failure, whole.failure);
        EXPECT_EQ(streamed.status, whole.status);
        EXPECT_EQ(sink.expected, c.expected);
    }
}

TEST_F(InternetTest, PlatformCookieStoreOnlyWhenCookiesOmitted) {
    LoopbackHttp<> http;
    std::mutex m;
    std::vector<std::string> cookieHeaders;
    http.server.Get("/set", [](const httplib::Request&, httplib::Response& res) {
        // The odd letter case shows that the store and the harvest both find the header however it
        // is written.
        res.set_header("SeT-CooKie", "storeTest=42; Path=/");
        res.set_content("set", "text/plain");
    });
    http.server.Get("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m);
        cookieHeaders.push_back(req.get_header_value("Cookie"));
        res.set_content("echo", "text/plain");
    });
    http.server.Get("/set-and-go", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "hopTest=7; Path=/");
        res.set_redirect("/hop");
    });
    std::string hopCookie;
    http.server.Get("/hop", [&](const httplib::Request& req, httplib::Response& res) {
        std::lock_guard lock(m);
        hopCookie = req.get_header_value("Cookie");
        res.set_content("hop", "text/plain");
    });
    ASSERT_TRUE(http.Start());
    EXPECT_EQ(AsText(HttpFetch(http.url("/set-and-go"))), "hop");
    EXPECT_NE(hopCookie.find("hopTest=7"), std::string::npos)
        << "a cookie set by a redirect goes along";
    TextValue fresh;
    // `newCookies` only reports. As `cookies` is not given, the cookie also goes into the store,
    // on which the requests to /echo below rely.
    HttpFetch(http.url("/set"), {.newCookies = &fresh});
    EXPECT_EQ(fresh, "storeTest=42");
    HttpFetch(http.url("/echo"));
    TextValue own = "mine=1";
    HttpFetch(http.url("/echo"), {.cookies = &own});
    HttpFetch(http.url("/echo"), {.noRedirect = true});
    (void)DownloadUrl(http.url("/echo"));
    std::lock_guard lock(m);
    // Plain fetch, fetch with its own cookies, fetch without redirects, and download, recorded in
    // this order because each call returns before the next begins.
    ASSERT_EQ(cookieHeaders.size(), 4u);
    auto has = [](const std::string& header) {
        return header.find("storeTest=42") != std::string::npos;
    };
    // Searches for the cookie rather than comparing the whole header, because the store also holds
    // hopTest=7 from the first fetch.
    EXPECT_TRUE(has(cookieHeaders[0])) << cookieHeaders[0];
    EXPECT_EQ(cookieHeaders[1], "mine=1") << "the store stays out when cookies are given";
    EXPECT_TRUE(has(cookieHeaders[2])) << cookieHeaders[2];
    EXPECT_TRUE(has(cookieHeaders[3])) << "the download call shares the store";
}

TEST_F(InternetTest, CookiesGivenAreMergedAndNotStored) {
    LoopbackHttp<> http;
    http.server.Get("/set", [](const httplib::Request&, httplib::Response& res) {
        res.set_header("Set-Cookie", "givenOnly=1; Path=/");
        res.set_content("set", "text/plain");
    });
    // Written on the server's thread and read on the test's, hence atomic.
    std::atomic<bool> leaked{false};
    http.server.Get("/echo", [&](const httplib::Request& req, httplib::Response& res) {
        if (req.get_header_value("Cookie").find("givenOnly") != std::string::npos) leaked = true;
        res.set_content("echo", "text/plain");
    });
    ASSERT_TRUE(http.Start());
    TextValue cookies;
    HttpFetch(http.url("/set"), {.cookies = &cookies});
    EXPECT_EQ(cookies, "givenOnly=1");
    // This fetch gives no cookies and so uses the store. Had the one before put its cookie there,
    // it would be sent now.
    HttpFetch(http.url("/echo"));
    EXPECT_FALSE(leaked);
}

// A peer that breaks off, or falls silent, leaves what it sent, and the
// outcome says which of them it was. The silent ones stay silent for as
// long as the test runs: only the idle limit can end their transfers.
TEST_F(InternetTest, BrokenTransfersKeepWhatArrived) {
    const std::string head = "HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789";
    RawServer closes(head);
    RawServer stallsMidBody(head, kForever), stallsAgain(head, kForever);
    // Here the delay is the third argument and comes before the answer, so not even a header
    // arrives. In the two above it is the second and follows the bytes sent.
    RawServer stallsBeforeHeaders("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", {}, kForever);
    TransferOutcome closed, midBody, download, beforeHeaders;
    EXPECT_EQ(AsText(HttpFetch(closes.url(), {.outcome = &closed})), "0123456789");
    // Ten of 100 announced bytes and then a closed connection count as broken off, whereas silence
    // on an open one counts as no answer.
    EXPECT_EQ(closed.failure, TransferFailure::Broken);
    EXPECT_EQ(AsText(HttpFetch(stallsMidBody.url(), {.outcome = &midBody})), "0123456789");
    EXPECT_EQ(midBody.failure, TransferFailure::NoAnswer);
    EXPECT_EQ(AsText(DownloadUrl(stallsAgain.url(), DefaultInternet(), &download)), "0123456789");
    EXPECT_EQ(download.failure, TransferFailure::NoAnswer);
    EXPECT_TRUE(HttpFetch(stallsBeforeHeaders.url(), {.outcome = &beforeHeaders}).empty());
    EXPECT_EQ(beforeHeaders.failure, TransferFailure::NoAnswer);
}

// A body sent one byte at a time with `gap` between bytes, `count` bytes in
// all (0: without end, until the client goes).
void Trickle(LoopbackHttp<>& http, std::chrono::milliseconds gap, int count) {
    http.server.Get("/", [gap, count](const httplib::Request&, httplib::Response& res) {
        res.set_chunked_content_provider("text/plain",
                                         [gap, count](size_t sent, httplib::DataSink& sink) {
                                             // `sent` counts the bytes so far, one for each call,
                                             // so it can be compared with `count` directly.
                                             if (count > 0 && sent >= static_cast<size_t>(count)) {
                                                 sink.done();
                                                 return true;
                                             }
                                             std::this_thread::sleep_for(gap);
                                             // Returns the result of the write, so a client that
                                             // has gone away ends even the endless body.
                                             return sink.write("x", 1);
                                         });
    });
    // A failed ASSERT leaves this helper only, and the calling test carries on. The handler is
    // registered before the server starts.
    ASSERT_TRUE(http.Start());
}

// Each gap is shorter than the idle limit: only the deadline ends the
// transfer, and what arrived before it is kept.
TEST_F(InternetTest, SlowBytesKeepATransferGoingUntilTheDeadline) {
    SetInternetLimitsForTesting({.connectMs = 2000, .idleMs = 1500, .deadlineMs = 2500});
    {
        // The whole is longer than the idle limit.
        LoopbackHttp<> http;
        // Two bytes a second apart take 2000 ms: more than the idle limit of 1500, less than the
        // deadline of 2500. A limit that measured the whole transfer instead of the silence would
        // cut it.
        Trickle(http, 1000ms, 2);
        TransferOutcome outcome;
        EXPECT_EQ(AsText(HttpFetch(http.url("/"), {.outcome = &outcome})), "xx");
        EXPECT_EQ(outcome.failure, TransferFailure::None);
    }
    {
        LoopbackHttp<> http;
        Trickle(http, 100ms, 0);
        TransferOutcome outcome;
        const std::string body = AsText(HttpFetch(http.url("/"), {.outcome = &outcome}));
        EXPECT_EQ(outcome.failure, TransferFailure::Deadline) << "the deadline ends an endless trickle";
        EXPECT_FALSE(body.empty()) << "what arrived is kept";
        // How many bytes arrive in 2.5 seconds depends on the machine, so the content is checked
        // against whatever length came.
        EXPECT_EQ(body, std::string(body.size(), 'x'));
        EXPECT_EQ(outcome.bytesReceived, body.size());
    }
}

TEST_F(InternetTest, ABodyPastTheCapIsCutThere) {
    SetInternetLimitsForTesting({.connectMs = 2000, .idleMs = 1000, .maxBodyBytes = 1000});
    LoopbackHttp<> http;
    std::string big;
    for (int i = 0; i < 5000; ++i) big += static_cast<char>('a' + i % 26);
    http.server.Get("/big", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(big, "text/plain");
    });
    http.server.Get("/fits", [&](const httplib::Request&, httplib::Response& res) {
        res.set_content(big.substr(0, 1000), "text/plain");
    });
    ASSERT_TRUE(http.Start());
    EXPECT_EQ(AsText(HttpFetch(http.url("/big"))), big.substr(0, 1000));
    EXPECT_EQ(AsText(DownloadUrl(http.url("/big"))), big.substr(0, 1000));
    // Exactly 1000 bytes with a cap of 1000: the border itself still fits.
    EXPECT_EQ(AsText(HttpFetch(http.url("/fits"))), big.substr(0, 1000));
}

// The abort comes once the first bytes are in, and only it can end the
// transfer: the peer stays silent for as long as the test runs, and the
// idle limit is longer than any test.
TEST_F(InternetTest, AbortEndsATransferAtOnceAndNotTheNext) {
    SetInternetLimitsForTesting({.connectMs = 2000, .idleMs = 600000, .deadlineMs = 600000});
    RawServer stalls("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123", kForever);
    // The transfer counts up in this variable while the other thread watches it, so the abort can
    // wait for real bytes rather than for a guessed time.
    std::atomic<std::uint64_t> received{0};
    std::atomic<bool> fetched{false};  // a fetch that fails first ends the wait too
    std::thread aborter([&received, &fetched] {
        while (received < 4 && !fetched) std::this_thread::sleep_for(1ms);
        AbortInternetTransfers();
    });
    TransferOutcome outcome;
    const ByteSet body = HttpFetch(stalls.url(), {.outcome = &outcome, .received = &received});
    // Set before the join. After a fetch that ended early the other thread would otherwise wait
    // for bytes that never come, and the join with it.
    fetched = true;
    aborter.join();
    EXPECT_EQ(AsText(body), "0123");
    EXPECT_EQ(outcome.failure, TransferFailure::Aborted);

    // A new server and an ordinary answer: the abort must not stay in force for transfers that
    // begin after it.
    RawServer answers("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    EXPECT_EQ(AsText(HttpFetch(answers.url())), "ok");
}

// A site asked again is asked on the connection its last answer came on,
// as a browser asks it. One the server has closed meanwhile, while idle or
// as the request went out, is made anew, and the request does not fail.
TEST_F(InternetTest, ASiteAskedAgainIsAskedOnItsOpenConnection) {
    // Answers with the port the client called from. A new connection would normally come from
    // another port, so an equal text means that the connection was used again.
    const auto port = [](const httplib::Request& req, httplib::Response& res) {
        res.set_content(req.get_header_value("REMOTE_PORT"), "text/plain");
    };
    LoopbackHttp<> keeps;
    keeps.server.set_keep_alive_timeout(3);  // far longer than the test's requests take
    keeps.server.Get("/", port);
    ASSERT_TRUE(keeps.Start());
    const std::string first = AsText(HttpFetch(keeps.url()));
    ASSERT_FALSE(first.empty());
    EXPECT_EQ(AsText(HttpFetch(keeps.url())), first);
    EXPECT_EQ(AsText(DownloadUrl(keeps.url())), first);

    // Servers of one answer a connection: closed right after it, or held
    // unread until it closes (a request then on its way gets nothing).
    const std::string ok = "HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok";
    // With 0 ms the connection is already closed when the second request starts. With 300 ms it
    // still looks open, and that request is lost on it. The hold is shorter than the idle limit of
    // one second, so the close and not the limit brings the retry about.
    for (const auto held : {0ms, 300ms}) {
        RawServer oneEach(ok, held);
        EXPECT_EQ(AsText(HttpFetch(oneEach.url())), "ok") << held.count();
        EXPECT_EQ(AsText(HttpFetch(oneEach.url())), "ok") << held.count();
        // One connection for each answer. The lost request must not show up as a failure to the
        // caller.
        EXPECT_EQ(oneEach.connections(), 2) << held.count();
    }
}

TEST_F(InternetTest, RequestTargetIsPercentEncodedAsABrowserSendsIt) {
    struct Case {
        const char* name;
        std::string path;  // GBK, as the directory page gives it
        std::string sent;
    };
    // The GBK pair D6D0 is first turned into UTF-8, E4 B8 AD, and then escaped byte by byte. An
    // escape already there, %41, is kept as it is and does not become %2541.
    const Case cases[] = {
        {"space_and_chinese", "/room/a b c\xD6\xD0", "/room/a%20b%20c%E4%B8%AD"},
        {"ascii_unchanged_escapes_kept", "/x/y?q=%41&r=a+b~!*'();:@$,",
         "/x/y?q=%41&r=a+b~!*'();:@$,"},
    };
    // (An address with a control character is refused before any request:
    // http_policy_test's ControlCharacterTest.)
    RawServer server("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    for (const Case& c : cases) {
        EXPECT_EQ(AsText(HttpFetch(server.url(c.path))), "ok") << c.name;
        // Compares only the first line of the request, up to its line end. The headers are the
        // matter of other tests.
        EXPECT_EQ(server.lastHead().substr(0, server.lastHead().find("\r\n")),
                  "GET " + c.sent + " HTTP/1.1")
            << c.name;
        EXPECT_EQ(AsText(DownloadUrl(server.url(c.path))), "ok") << c.name;
        EXPECT_EQ(server.lastHead().substr(0, server.lastHead().find("\r\n")),
                  "GET " + c.sent + " HTTP/1.1")
            << c.name;
    }
}

TEST_F(InternetTest, ProxyListChoosesByScheme) {
    // The "proxy" answers everything; the host behind it does not exist.
    RawServer proxy("HTTP/1.1 200 OK\r\nContent-Length: 7\r\n\r\nproxied");
    const std::string at = "127.0.0.1:" + std::to_string(proxy.port());
    // Names under .invalid are reserved and never resolve, so this answer can only have come
    // through the proxy.
    EXPECT_EQ(AsText(HttpFetch("http://unresolvable.invalid/x", {.proxy = at})), "proxied");
    EXPECT_EQ(proxy.connections(), 1);
    // "http=" plus an https entry: an http URL uses the http entry.
    EXPECT_EQ(
        AsText(HttpFetch("http://unresolvable.invalid/x", {.proxy = at + " https=127.0.0.1:1"})),
        "proxied");
    // An https URL with only an http= entry in the list goes direct, and fails.
    EXPECT_TRUE(HttpFetch("https://unresolvable.invalid/x", {.proxy = "http=" + at}).empty());
    // Still the two connections of the fetches before: the https request did not touch the proxy.
    EXPECT_EQ(proxy.connections(), 2);
}

TEST_F(InternetTest, NothingToConnectTo) {
    // Supplies an address where connecting is refused, so the failure is Refused and does not
    // depend on a time limit.
    const test::RefusedPort refused;
    ASSERT_TRUE(refused.ok());
    TransferOutcome outcome;
    EXPECT_TRUE(HttpFetch(refused.url(), {.outcome = &outcome}).empty());
    EXPECT_EQ(outcome.failure, TransferFailure::Refused) << outcome.detail;
    EXPECT_FALSE(outcome.detail.empty());
    EXPECT_TRUE(HttpFetch("http://name-that-does-not-resolve.invalid/").empty());
    EXPECT_TRUE(DownloadUrl("").empty());
}

TEST_F(InternetTest, SelfSignedCertificateIsRefused) {
    TlsCertificate certificate;
    ASSERT_TRUE(certificate.ok());
    LoopbackHttp<httplib::SSLServer> https(certificate.cert().c_str(), certificate.key().c_str());
    std::atomic<int> served{0};
    https.server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        ++served;
        res.set_content("secret", "text/plain");
    });
    ASSERT_TRUE(https.Start());
    TransferOutcome outcome;
    EXPECT_TRUE(HttpFetch(https.url("/", "https"), {.outcome = &outcome}).empty());
    EXPECT_NE(outcome.detail.find("certificate"), std::string::npos) << outcome.detail;
    EXPECT_TRUE(DownloadUrl(https.url("/", "https")).empty());
    // The certificate is checked while the connection is set up, before a request goes out, so the
    // handler did not run.
    EXPECT_EQ(served, 0);

    // The same server once its certificate is trusted.
    SetInternetTrustForTesting(certificate.cert());
    EXPECT_EQ(AsText(HttpFetch(https.url("/", "https"), {.outcome = &outcome})), "secret");
    // `outcome` still held the refusal from above, so this also shows that a new transfer
    // overwrites both the failure and its detail.
    EXPECT_EQ(outcome.failure, TransferFailure::None);
    EXPECT_EQ(outcome.detail, "");
    EXPECT_EQ(AsText(DownloadUrl(https.url("/", "https"))), "secret");
    // One fetch and one download after the certificate was accepted. The two refused attempts
    // added nothing.
    EXPECT_EQ(served, 2);
}

}  // namespace
