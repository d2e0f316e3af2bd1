// Each transfer says how it went, beside its body: the failure kind, the
// status, host, port and bytes, never a reason left from an earlier one.

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <thread>

#include "tests/support/internet_settings.h"
#include "tests/support/loopback_http.h"
#include "tests/support/raw_server.h"
#include "tests/support/tls_certificate.h"
#include "web/http.h"
#include "web/url.h"

using namespace rivano;
using namespace std::chrono_literals;
using rivano::test::LoopbackHttp;
using rivano::test::RawServer;

namespace {

// Every kind of peer the rows need, up for the whole suite.
struct Peers {
    LoopbackHttp<> http;
    test::TlsCertificate certificate;
    // Held by pointer because the server takes the certificate's files as it is built: Start makes
    // it only once certificate.ok() has been seen.
    std::unique_ptr<LoopbackHttp<httplib::SSLServer>> https;
    test::RefusedPort refused;
    // A whole valid answer, yet its row expects NoAnswer and no bytes: the 5s given here is longer
    // than the fixture's 700 ms idle limit and its 2500 ms deadline.
    RawServer silent{"HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nhi", {}, 5s};
    // Promises 100 bytes and holds 10, so its row expects Broken with status 200 and exactly those
    // 10 bytes.
    RawServer cutShort{"HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123456789"};
    RawServer badStatusLine{"HTTP/1.1 OK 200\r\nContent-Length: 2\r\n\r\nhi"};
    RawServer http09{"hello, no status line here\n"};

    // Routes are set before the server starts, and the first peer that is not ready makes this
    // return false, before the TLS server is built from a certificate that may not exist.
    bool Start() {
        http.server.Get("/ok", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("hello", "text/html");
        });
        http.server.Get("/missing", [](const httplib::Request&, httplib::Response& res) {
            res.status = 404;
            res.set_content("nope", "text/html");
        });
        // No body on purpose: the row expects 0 bytes and still no failure, since a 500 is an
        // answer that arrived, not a transfer that broke.
        http.server.Get("/error", [](const httplib::Request&, httplib::Response& res) {
            res.status = 500;
        });
        http.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
            res.set_content(std::string(5000, 'b'), "text/plain");
        });
        // Captures this and asks for the refused port's address at each request, so the Peers
        // object must stay where it is while the server runs; the suite keeps it on the heap.
        http.server.Get("/to-refused", [this](const httplib::Request&, httplib::Response& res) {
            res.set_redirect(refused.url("/there"));
        });
        // One byte every 100 ms never leaves a gap as long as the 700 ms idle limit, so only the
        // 2500 ms deadline can end this body, after some two dozen bytes at most.
        http.server.Get("/endless", [](const httplib::Request&, httplib::Response& res) {
            res.set_chunked_content_provider("text/plain", [](size_t, httplib::DataSink& sink) {
                std::this_thread::sleep_for(100ms);
                return sink.write("x", 1);
            });
        });
        if (!http.Start() || !certificate.ok() || !refused.ok()) return false;
        https = std::make_unique<LoopbackHttp<httplib::SSLServer>>(certificate.cert().c_str(),
                                                                   certificate.key().c_str());
        https->server.Get("/", [](const httplib::Request&, httplib::Response& res) {
            res.set_content("secret", "text/plain");
        });
        return https->Start();
    }
};

// Null until the suite is set up. The rows below are built before that, which is why they hold
// functions of Peers rather than finished addresses: ports are known only once the peers are up.
Peers* g_peers = nullptr;

struct OutcomeCase {
    const char* name;
    std::function<std::string(const Peers&)> url;
    TransferFailure failure;
    int status;
    // Not compared in the Deadline row, where the count depends on timing.
    std::uint64_t bytes;
    // Where the transfer ended, when not at its first URL.
    std::function<std::string(const Peers&)> endsAt = {};
};

class TransferOutcomeTest : public testing::TestWithParam<OutcomeCase> {
protected:
    // The pointer is stored before Start is checked, so the teardown has the object to delete even
    // when a peer failed to come up.
    static void SetUpTestSuite() {
        g_peers = new Peers;
        ASSERT_TRUE(g_peers->Start());
    }
    static void TearDownTestSuite() { delete std::exchange(g_peers, nullptr); }

    // Made anew for each test. The numbers are spaced so that a row meets one limit at a time: the
    // 5000 byte page passes the 1000 byte cap at once, while the short pages stay far below it.
    test::ScopedInternetSettings settings_{
        {.connectMs = 2000, .idleMs = 700, .deadlineMs = 2500, .maxBodyBytes = 1000}};
};

// Status is what was learned before the end: 200 for the trickle, the cap and the cut body, whose
// heads came in, and 0 where no valid status line was read. The redirect row expects 0 too,
// because the status belongs to the hop that failed and not to the redirect before it.
const OutcomeCase kOutcomeCases[] = {
    {"page", [](const Peers& p) { return p.http.url("/ok"); }, TransferFailure::None, 200, 5},
    {"not_found", [](const Peers& p) { return p.http.url("/missing"); }, TransferFailure::None, 404,
     4},
    {"server_error", [](const Peers& p) { return p.http.url("/error"); }, TransferFailure::None,
     500, 0},
    {"refused", [](const Peers& p) { return p.refused.url(); }, TransferFailure::Refused, 0, 0},
    {"name_not_resolved", [](const Peers&) { return std::string("http://no-such-host.invalid/"); },
     TransferFailure::NameNotResolved, 0, 0},
    {"self_signed_tls", [](const Peers& p) { return p.https->url("/", "https"); },
     TransferFailure::Tls, 0, 0},
    {"silent_server", [](const Peers& p) { return p.silent.url(); }, TransferFailure::NoAnswer, 0,
     0},
    {"endless_trickle", [](const Peers& p) { return p.http.url("/endless"); },
     TransferFailure::Deadline, 200, 0},
    {"past_the_body_cap", [](const Peers& p) { return p.http.url("/big"); },
     TransferFailure::BodyCap, 200, 1000},
    {"closed_mid_body", [](const Peers& p) { return p.cutShort.url(); }, TransferFailure::Broken,
     200, 10},
    {"no_host", [](const Peers&) { return std::string("http:///x"); }, TransferFailure::BadAddress,
     0, 0},
    {"malformed_status_line", [](const Peers& p) { return p.badStatusLine.url(); },
     TransferFailure::BadAnswer, 0, 0},
    {"http_0_9_answer", [](const Peers& p) { return p.http09.url(); }, TransferFailure::BadAnswer,
     0, 0},
    // The hop that failed is named, not the site that redirected to it.
    {"redirect_to_a_refused_port", [](const Peers& p) { return p.http.url("/to-refused"); },
     TransferFailure::Refused, 0, 0, [](const Peers& p) { return p.refused.url("/there"); }},
};

// Each row runs through both entry points, HttpFetch and DownloadUrl, which must fill the outcome
// alike.
TEST_P(TransferOutcomeTest, SaysHowTheTransferWent) {
    const OutcomeCase& c = GetParam();
    const std::string url = c.url(*g_peers);
    for (const bool download : {false, true}) {
        SCOPED_TRACE(download ? "DownloadUrl" : "HttpFetch");
        TransferOutcome outcome;
        // A stale reason is planted so that a call which leaves detail untouched is caught, on
        // success as well as on failure.
        outcome.detail = "left from before";
        const ByteSet body = download ? DownloadUrl(url, DefaultInternet(), &outcome)
                                      : HttpFetch(url, {.outcome = &outcome});
        EXPECT_EQ(outcome.failure, c.failure) << outcome.detail;
        if (c.failure != TransferFailure::Deadline) {
            EXPECT_EQ(outcome.bytesReceived, c.bytes);
        } else {
            EXPECT_GT(outcome.bytesReceived, 0u) << "what trickled in is counted";
        }
        // What arrived is returned even when the transfer fails: past the cap, for example, the
        // body holds 1000 of the 5000 bytes and the count says the same.
        EXPECT_EQ(outcome.bytesReceived, body.size());
        EXPECT_EQ(outcome.status, c.status);
        const std::string endsAt = c.endsAt ? c.endsAt(*g_peers) : url;
        EXPECT_EQ(outcome.host, UrlHost(endsAt));
        EXPECT_EQ(outcome.port, UrlPort(endsAt));
        EXPECT_NE(outcome.detail, "left from before");
        // Checked both ways: a failure without a reason is as wrong as a success that gives one.
        EXPECT_EQ(outcome.detail.empty(), c.failure == TransferFailure::None) << outcome.detail;
    }
}

// The row's name becomes part of the test's name, so it must be unique and use only letters,
// digits and underscores.
INSTANTIATE_TEST_SUITE_P(Outcomes, TransferOutcomeTest, testing::ValuesIn(kOutcomeCases),
                         [](const auto& row) { return std::string(row.param.name); });

TEST(TransferOutcome, NeverTheReasonOfAnEarlierTransfer) {
    test::ScopedInternetSettings settings({.connectMs = 2000, .idleMs = 1000});
    test::RefusedPort refused;
    ASSERT_TRUE(refused.ok());
    TransferOutcome first, second;
    HttpFetch(refused.url(), {.outcome = &first});
    ASSERT_EQ(first.failure, TransferFailure::Refused);
    // Fails before any connection is tried: nothing of the refusal remains.
    HttpFetch("http:///no-host", {.outcome = &second});
    EXPECT_EQ(second.failure, TransferFailure::BadAddress);
    // The word stands for the refusal's text; finding it here would mean the first transfer's
    // reason had leaked into the second outcome.
    EXPECT_EQ(second.detail.find("connect"), std::string::npos) << second.detail;
    EXPECT_EQ(second.port, 80);

    // One given outcome reused: each call starts it afresh.
    HttpFetch(refused.url(), {.outcome = &first});
    HttpFetch("", {.outcome = &first});
    EXPECT_EQ(first.failure, TransferFailure::BadAddress);
    // An empty address has the default port 80; the refused peer's port here would mean the reused
    // outcome had not been reset.
    EXPECT_EQ(first.port, 80);
}

TEST(TransferOutcome, BytesAreCountedAsTheyArrive) {
    test::ScopedInternetSettings settings({.connectMs = 2000, .idleMs = 2000});
    LoopbackHttp<> http;
    std::atomic<bool> release{false};
    http.server.Get("/", [&](const httplib::Request&, httplib::Response& res) {
        // sent is the offset reached so far: blocks go out at 0, 1000 and 2000, and at 3000 the
        // provider holds the body open until release is set.
        res.set_chunked_content_provider("text/plain", [&](size_t sent, httplib::DataSink& sink) {
            if (sent >= 3000) {
                while (!release) std::this_thread::sleep_for(5ms);
                sink.done();
                return true;
            }
            return sink.write(std::string(1000, 'r').data(), 1000);
        });
    });
    ASSERT_TRUE(http.Start());
    // Written by the fetching thread while this one reads it, hence atomic.
    std::atomic<std::uint64_t> received{0};
    std::thread fetch([&] { HttpFetch(http.url("/"), {.received = &received}); });
    // Three blocks are in while the body has not ended yet.
    const auto giveUp = std::chrono::steady_clock::now() + 10s;
    // The ten second bound turns a counter that never moves into a failed check instead of a hang.
    while (received < 3000 && std::chrono::steady_clock::now() < giveUp)
        std::this_thread::sleep_for(5ms);
    // EXPECT, not ASSERT: returning here would leave the provider waiting and destroy a thread
    // that was not joined, which ends the whole program.
    EXPECT_EQ(received.load(), 3000u);
    release = true;
    fetch.join();
}

}  // namespace

namespace {

// A transfer's own token cuts it whenever it is set: before the request
// has started as well as during it, and no other thread's request. The
// peer stalls, and the limits run, for longer than any test: only the
// token can end the transfer.
TEST(TransferOutcome, ATransfersOwnAbortIsNeverTooEarly) {
    // Idle and deadline limits are ten minutes each, so neither can be mistaken for the abort.
    test::ScopedInternetSettings settings(
        {.connectMs = 2000, .idleMs = 600000, .deadlineMs = 600000});
    RawServer stalls("HTTP/1.1 200 OK\r\nContent-Length: 100\r\n\r\n0123", std::chrono::hours(1));
    const AbortToken early = MakeAbortToken(), late = MakeAbortToken();
    *early = true;
    TransferOutcome before, during, other;
    std::thread first([&] {
        // The token belongs to the thread that sets it, so it is set on the fetching thread,
        // before the fetch.
        SetThreadAbortToken(early);
        HttpFetch(stalls.url(), {.outcome = &before});
    });
    first.join();
    EXPECT_EQ(before.failure, TransferFailure::Aborted);
    // No connection at all shows that the token was seen before the peer was contacted.
    EXPECT_EQ(stalls.connections(), 0);

    RawServer answers("HTTP/1.1 200 OK\r\nContent-Length: 2\r\n\r\nok");
    std::atomic<std::uint64_t> received{0};
    std::atomic<bool> fetched{false};  // a fetch that fails first ends the wait too
    std::thread second([&] {
        SetThreadAbortToken(late);
        HttpFetch(stalls.url(), {.outcome = &during, .received = &received});
        fetched = true;
    });
    std::thread bystander([&] { HttpFetch(answers.url(), {.outcome = &other}); });
    // This fetch sets no token and finishes while early is already set and the second transfer is
    // under way, so another thread's token did not reach it.
    bystander.join();
    while (received < 4 && !fetched) std::this_thread::sleep_for(1ms);  // its first bytes in
    *late = true;
    second.join();
    EXPECT_EQ(during.failure, TransferFailure::Aborted);
    // The 4 bytes of 0123 that came before the stall stay counted after the abort.
    EXPECT_EQ(during.bytesReceived, 4u);
    EXPECT_EQ(other.failure, TransferFailure::None);
}

}  // namespace
