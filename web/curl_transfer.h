#pragma once

// Inside web/ only: one transfer on libcurl, hop by hop. What a request
// holds while it runs, the callbacks libcurl calls on its thread, the
// limits and aborts they look at, and each thread's kept connections. The
// handle table and the request's steps are internet_curl.cpp's.

#include <curl/curl.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "web/internet.h"
#include "web/text.h"

namespace rivano::transfer {

using Clock = std::chrono::steady_clock;

constexpr int kMaxRedirects = 10;

struct Root {
    TextValue agent;
    std::optional<TextValue> proxy;
};

struct Connection {
    InternetHandle root;
    TextValue host;
    int port;
};

struct Request {
    InternetHandle connection = 0;
    TextValue verb;
    TextValue path;
    std::uint32_t flags = 0;
    // Received body, in blocks (kBodyBlock, curl_transfer.cpp); consumed
    // from the front.
    std::deque<std::vector<std::uint8_t>> chunks;
    size_t frontOffset = 0;
    size_t available = 0;
    TextValue rawHeaders;                           // the block of the latest response
    TransferOutcome outcome;                        // of the latest SendRequest
    std::atomic<std::uint64_t>* counter = nullptr;  // the caller's, when it watches
    BodySink* sink = nullptr;  // the caller's, when it takes the body as it comes
    // Of the hop under way.
    CURL* easy = nullptr;
    enum class Body { Undecided, Streamed, Kept } body = Body::Undecided;
    size_t received = 0;
    Clock::time_point lastByte;
    bool capped = false;
    bool outOfMemory = false;
    // A HEAD that sends a body goes out as a custom request, which libcurl
    // would follow with a wait for the body the headers announce: the hop
    // ends at the end of the final response's headers instead.
    bool endsAtHeaders = false;
    bool headersEnded = false;
};

// Says why a request failed, on the request itself and to the log.
void Fail(Request& request, TransferFailure failure, std::string detail);

// What the progress callback of one hop checks.
struct Watch {
    Request* request;
    CURL* easy;
    unsigned generation;
    const std::atomic<bool>* token;  // the transfer's own abort, or null
    curl_off_t up = 0;
    TransferFailure cut = TransferFailure::None;  // why the callback ended it
};

struct CurlDeleter {
    void operator()(CURL* h) const { curl_easy_cleanup(h); }
};
struct SlistDeleter {
    void operator()(curl_slist* l) const { curl_slist_free_all(l); }
};
struct ShareDeleter {
    void operator()(CURLSH* s) const { curl_share_cleanup(s); }
};
struct MultiDeleter {
    void operator()(CURLM* m) const { curl_multi_cleanup(m); }
};
using CurlPtr = std::unique_ptr<CURL, CurlDeleter>;
using MultiPtr = std::unique_ptr<CURLM, MultiDeleter>;
using SlistPtr = std::unique_ptr<curl_slist, SlistDeleter>;
using SharePtr = std::unique_ptr<CURLSH, ShareDeleter>;

// The bounds in force, the certificates trusted instead of the system's
// (empty: the system's store), the abort generation (raised by
// AbortInternetTransfers: a transfer that sees it change ends), and the
// abort token of the transfer this thread runs, if any.
const InternetLimits& Limits();
const std::string& TrustedCaFile();
unsigned AbortGeneration();
const AbortToken& ThreadAbortToken();

// Wakes every thread's wait on its sockets, so that an abort is seen at
// once rather than at that wait's next second.
void WakeTransfers();

// Each thread keeps the connections its transfers leave open, for the
// next of its own: a category after another of the same site goes out at
// once on the connection already there (no connection made, no TLS
// handshake), as a browser's would. libcurl's connection cache is used by
// one thread at a time, so each thread has its own, in a multi handle that
// runs its transfers one after another.
class ThreadConnections {
public:
    ThreadConnections();
    ~ThreadConnections();
    ThreadConnections(const ThreadConnections&) = delete;
    ThreadConnections& operator=(const ThreadConnections&) = delete;

    // As curl_easy_perform, with the connections kept. Once `cut` says so
    // (looked at whenever the wait wakes, an abort's wake-up included), the
    // transfer ends as its progress callback would end it, its connection
    // closed.
    template <typename Cut>
    CURLcode Perform(CURL* h, const Cut& cut) {
        CURLM* m = multi_.get();
        if (!m || curl_multi_add_handle(m, h) != CURLM_OK) return curl_easy_perform(h);
        CURLcode result = CURLE_FAILED_INIT;
        bool ended = false;
        for (;;) {
            int running = 0;
            CURLMcode state = curl_multi_perform(m, &running);
            // libcurl shortens the wait to its own next timeout.
            if (state == CURLM_OK && running) state = curl_multi_poll(m, nullptr, 0, 1000, nullptr);
            if (state != CURLM_OK) {
                result = state == CURLM_OUT_OF_MEMORY ? CURLE_OUT_OF_MEMORY : CURLE_FAILED_INIT;
                break;
            }
            if (!running) {
                ended = true;
                break;
            }
            if (cut()) {
                result = CURLE_ABORTED_BY_CALLBACK;
                break;
            }
        }
        int left = 0;
        while (CURLMsg* message = curl_multi_info_read(m, &left))
            if (ended && message->msg == CURLMSG_DONE && message->easy_handle == h)
                result = message->data.result;
        // Should the handle not come off, the next transfers do without a
        // kept connection rather than share a stack in an unknown state.
        if (curl_multi_remove_handle(m, h) != CURLM_OK) Forget();
        return result;
    }

private:
    void Forget();

    MultiPtr multi_;
};

// This thread's.
ThreadConnections& ThisThreadsConnections();

// The callbacks of one hop, with the Request (OnBody, OnHeader) or its
// Watch (OnProgress) as their user pointer.
size_t OnBody(char* data, size_t size, size_t count, void* user);
size_t OnHeader(char* data, size_t size, size_t count, void* user);
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t up, curl_off_t);

// The failure a libcurl result stands for.
TransferFailure FailureOf(CURLcode result, const Watch& watch, const Request& request,
                          bool pastDeadline, bool connected);
// The URL's scheme, in lower case; false when it has none.
bool SchemeOf(std::string_view url, std::string& scheme);
// The proxy for one URL scheme out of a proxy list such as
// "http=host:port https=host2:port" or a bare "host:port" for every scheme.
// No entry for the scheme means a direct connection (empty result).
std::string ProxyFor(const std::optional<TextValue>& list, std::string_view scheme);
// The request target as a browser sends it from the site's UTF-8 page:
// blanks, control characters and everything beyond ASCII (taken as UTF-8)
// percent-encoded. Everything else, "%XX" escapes included, goes as it is,
// so an ASCII target that libcurl takes today is sent byte for byte.
std::string RequestTarget(std::string_view gbkPath);

}  // namespace rivano::transfer
