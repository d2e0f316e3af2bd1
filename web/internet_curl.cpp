// The Internet layer on libcurl: the handle table and a request's steps
// (web/curl_transfer.h has what a hop holds and libcurl calls). A request is
// carried out whole by
// SendRequest (redirects included) and its body is then handed out by
// ReadFile in the caller's chunks, freeing what has been read.

#include <curl/curl.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <chrono>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <new>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "web/codepage.h"
#include "web/curl_transfer.h"
#include "web/diagnostics.h"
#include "web/internet.h"
#include "web/page_buffer.h"
#include "web/url.h"

namespace rivano {
namespace {

using namespace transfer;

// Handles are numbers into one locked table whose entries are a Root, a Connection or a Request; a
// connection and a request name their parent by number, not by pointer. Calls run Open, Connect,
// OpenRequest, SendRequest, then QueryInfo and ReadFile, then CloseHandle. SendRequest carries the
// whole exchange out on the calling thread, one libcurl handle per hop, and leaves headers, body
// and outcome in the Request, where the later calls find them. Requests that allow cookies meet in
// one shared store.
class CurlInternet final : public InternetApi {
public:
    // A failed start does not throw: handles can still be made, and each SendRequest then fails
    // with BadAddress and says why.
    CurlInternet() {
        const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (init != CURLE_OK) {
            Diagnose("web", std::string("libcurl did not start: ") + curl_easy_strerror(init));
            return;
        }
        // Set only after curl_global_init succeeded, so that the destructor pairs its cleanup with
        // a start that took place.
        started_ = true;
        share_.reset(curl_share_init());
        // Without the shared store each request keeps its cookies to itself.
        // Requests on two threads at once take turns at it.
        if (share_ &&
            (curl_share_setopt(share_.get(), CURLSHOPT_LOCKFUNC, LockShare) != CURLSHE_OK ||
             curl_share_setopt(share_.get(), CURLSHOPT_UNLOCKFUNC, UnlockShare) != CURLSHE_OK ||
             curl_share_setopt(share_.get(), CURLSHOPT_USERDATA, &shareLocks_) != CURLSHE_OK ||
             curl_share_setopt(share_.get(), CURLSHOPT_SHARE, CURL_LOCK_DATA_COOKIE) !=
                 CURLSHE_OK))
            share_.reset();
    }
    ~CurlInternet() override {
        // The share has to go before curl_global_cleanup; left to the member's own destructor, it
        // would be freed after libcurl had shut down.
        share_.reset();
        if (started_) curl_global_cleanup();
    }

    InternetHandle Open(std::string_view agent, int accessType,
                        const std::optional<TextValue>& proxy, const std::optional<TextValue>&,
                        std::uint32_t) override {
        Root root{TextValue(agent), std::nullopt};
        // A proxy counts only with the proxy access type and a non-empty text; otherwise the root
        // goes direct. The bypass list and the flags are not used.
        if (accessType == kInternetOpenTypeProxy && proxy && !proxy->empty()) root.proxy = proxy;
        return Add(std::move(root));
    }

    InternetHandle Connect(InternetHandle root, std::string_view host, int port,
                           int service) override {
        // Nothing is connected here: the host and port are only noted, and the network is first
        // touched by SendRequest.
        if (!Find<Root>(root) || service != kInternetServiceHttp || host.empty()) return 0;
        return Add(Connection{root, TextValue(host), port});
    }

    InternetHandle OpenRequest(InternetHandle connection, std::string_view verb,
                               std::string_view path, std::string_view,
                               std::uint32_t flags) override {
        // The version argument is ignored, since SetUpHop asks for HTTP/1.1 on every hop. The
        // flags are kept for SendRequest, which reads the secure, cookie and redirect bits from
        // them.
        if (!Find<Connection>(connection)) return 0;
        Request request;
        request.connection = connection;
        request.verb = TextValue(verb);
        request.path = TextValue(path);
        request.flags = flags;
        return Add(std::move(request));
    }

    // True means that the exchange completed, whatever the status: a 404 is true as well. The
    // parents are looked up now, so closing the connection or root beforehand makes the send fail.
    // The request and its root must stay open until this returns, because Perform works on them
    // without the lock.
    bool SendRequest(InternetHandle handle, std::string_view headers,
                     const ByteSet& body) override {
        Request* request = Find<Request>(handle);
        const Connection* connection = request ? Find<Connection>(request->connection) : nullptr;
        const Root* root = connection ? Find<Root>(connection->root) : nullptr;
        if (!request) return false;
        // Cleared first, so that a request sent again never shows the failure of its earlier try.
        request->outcome = {};
        if (!root || !started_) {
            Fail(*request, TransferFailure::BadAddress,
                 started_ ? "no such request handle" : "libcurl did not start");
            return false;
        }
        const bool secure = request->flags & kFlagSecure;
        std::string url = std::string(secure ? "https://" : "http://") + connection->host + ":" +
                          std::to_string(connection->port) + RequestTarget(request->path);
        return Perform(*request, *root, std::move(url), headers, body);
    }

    // Copies across chunk borders until the buffer is full or nothing is left. With chunks of 5
    // and 4 bytes and a size of 7, it takes 5 and drops the first chunk, then takes 2; frontOffset
    // and available are then both 2.
    std::uint32_t ReadFile(InternetHandle handle, std::uint8_t* buffer,
                           std::uint32_t size) override {
        Request* request = Find<Request>(handle);
        if (!request) return 0;
        std::uint32_t delivered = 0;
        while (delivered < size && !request->chunks.empty()) {
            auto& front = request->chunks.front();
            const size_t n =
                std::min<size_t>(size - delivered, front.size() - request->frontOffset);
            std::memcpy(buffer + delivered, front.data() + request->frontOffset, n);
            delivered += static_cast<std::uint32_t>(n);
            request->frontOffset += n;
            request->available -= n;
            // A chunk is freed as soon as it is used up, so memory shrinks while the caller reads.
            // An empty chunk is dropped here too, and the loop cannot stall on it.
            if (request->frontOffset == front.size()) {
                request->chunks.pop_front();
                request->frontOffset = 0;
            }
        }
        return delivered;
    }

    // Answers the raw header query and no other. Whenever it returns false, the buffer has not
    // been touched.
    bool QueryInfo(InternetHandle handle, int what, char* buffer, std::uint32_t size) override {
        const Request* request = Find<Request>(handle);
        if (!request || what != kHttpQueryRawHeadersCrlf || request->rawHeaders.empty())
            return false;
        // A block that does not fit with its zero is not delivered.
        if (request->rawHeaders.size() + 1 > size) return false;
        std::memcpy(buffer, request->rawHeaders.data(), request->rawHeaders.size());
        buffer[request->rawHeaders.size()] = '\0';
        return true;
    }

    std::size_t QueryDataAvailable(InternetHandle handle) override {
        const Request* request = Find<Request>(handle);
        // Counts the kept bytes not yet read; the transfer is over by the time SendRequest
        // returns, so this is all that remains.
        return request ? request->available : 0;
    }

    void CloseHandle(InternetHandle handle) override {
        std::lock_guard lock(handlesMutex_);
        // An unknown or already closed number does nothing. Closing a root or connection leaves
        // its children in the table until they are closed themselves. Pointers that Find gave for
        // this handle end here.
        handles_.erase(handle);
    }

    TransferOutcome RequestOutcome(InternetHandle handle) override {
        const Request* request = Find<Request>(handle);
        // An unknown handle gets a default outcome: failure None and status 0.
        return request ? request->outcome : TransferOutcome{};
    }

    void CountReceived(InternetHandle handle, std::atomic<std::uint64_t>* counter) override {
        // Only the pointer is kept. It has to be given before SendRequest, which does not return
        // until the transfer has ended.
        if (Request* request = Find<Request>(handle)) request->counter = counter;
    }

    bool StreamBody(InternetHandle handle, BodySink* sink) override {
        Request* request = Find<Request>(handle);
        if (!request) return false;
        // Like the counter, the sink is borrowed and must be in place before SendRequest to see
        // the body.
        request->sink = sink;
        return true;
    }

private:
    using Object = std::variant<Root, Connection, Request>;

    InternetHandle Add(Object object) {
        std::lock_guard lock(handlesMutex_);
        // Numbers start at 1 and are not given out again, so 0 stays free for no handle, and a
        // stale number finds nothing instead of a newer object.
        const InternetHandle h = ++lastHandle_;
        handles_.emplace(h, std::move(object));
        return h;
    }

    // Null for 0, for a closed handle and for one of another kind: a connection's number asked for
    // as a Request gives null through get_if. std::map keeps its nodes in place while others come
    // and go, which the returned pointer relies on.
    template <typename T>
    T* Find(InternetHandle h) {
        // A handle's object stays where it is until that handle is closed,
        // so the pointer outlives the lock.
        std::lock_guard lock(handlesMutex_);
        auto it = handles_.find(h);
        return it == handles_.end() ? nullptr : std::get_if<T>(&it->second);
    }

    // What stays the same over the hops of one request.
    struct Exchange {
        // The root, header list and body are borrowed for one call of Perform and must outlive its
        // last hop.
        const Root& root;
        const curl_slist* headers;
        const ByteSet& body;
        // The verb of the next hop to run; RedirectTarget may change it, and sendBody with it,
        // between hops.
        std::string verb;
        bool sendBody;
        bool cookies;
    };

    // The hop's options; false when libcurl refuses one.
    bool SetUpHop(CURL* h, const Exchange& x, const std::string& url, const std::string& proxy,
                  long remainingMs, Watch& watch, char* reason) {
        Request& request = *watch.request;
        // Every option is tried and the results are gathered in ok, so one refusal anywhere fails
        // the hop.
        bool ok = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
        // Keeps libcurl from using signals for its time-outs, which would be unsound with
        // transfers on several threads.
        ok &= curl_easy_setopt(h, CURLOPT_NOSIGNAL, 1L) == CURLE_OK;
        // Reads of 512 KB rather than 16: a page of some megabytes arrives
        // in a few dozen reads and writes to the body, not in hundreds.
        ok &= curl_easy_setopt(h, CURLOPT_BUFFERSIZE, 512L * 1024) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_HTTP_VERSION, CURL_HTTP_VERSION_1_1) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_USERAGENT, x.root.agent.c_str()) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_HTTPHEADER, x.headers) == CURLE_OK;
        // An explicit proxy setting, empty for direct, so that the process
        // environment never chooses one.
        ok &= curl_easy_setopt(h, CURLOPT_PROXY, proxy.c_str()) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_NOPROXY, "") == CURLE_OK;
        // Keeps a proxy's answer to CONNECT away from OnHeader, so that it is not taken for the
        // site's own header block.
        ok &= curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
        // The value 2 demands that the certificate also names the host asked for, not merely that
        // it is valid.
        ok &= curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
        if (!TrustedCaFile().empty())
            ok &= curl_easy_setopt(h, CURLOPT_CAINFO, TrustedCaFile().c_str()) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, Limits().connectMs) == CURLE_OK;
        // What is left of the whole request's time, not a fresh allowance: of 120000 ms with 45000
        // spent, this hop gets 75000.
        ok &= curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, remainingMs) == CURLE_OK;
        // libcurl calls the progress function only with this set to 0; without it OnProgress would
        // never run.
        ok &= curl_easy_setopt(h, CURLOPT_NOPROGRESS, 0L) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_XFERINFOFUNCTION, OnProgress) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_XFERINFODATA, &watch) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_WRITEFUNCTION, OnBody) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_WRITEDATA, &request) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_HEADERFUNCTION, OnHeader) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_HEADERDATA, &request) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_ERRORBUFFER, reason) == CURLE_OK;
        if (x.cookies && share_) {
            ok &= curl_easy_setopt(h, CURLOPT_SHARE, share_.get()) == CURLE_OK;
            // An empty file name turns the cookie engine on without a file:
            // the store lives in memory only.
            ok &= curl_easy_setopt(h, CURLOPT_COOKIEFILE, "") == CURLE_OK;
        }
        // A HEAD with a body goes out through the POST fields, so libcurl would wait for an answer
        // body that HEAD never brings. The mark lets the transfer stop at the end of the headers,
        // and Perform accepts the write error that comes of it.
        request.endsAtHeaders = x.verb == "HEAD" && x.sendBody;
        request.headersEnded = false;
        if (x.verb == "HEAD" && !x.sendBody) {
            ok &= curl_easy_setopt(h, CURLOPT_NOBODY, 1L) == CURLE_OK;
        } else if (x.verb == "POST") {
            ok &= curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK;
        }
        if (x.sendBody || x.verb == "POST") {
            // The explicit size lets a body with zero bytes in it go out whole, and gives a POST
            // without a body a length of 0.
            ok &= curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                                   static_cast<curl_off_t>(x.sendBody ? x.body.size() : 0)) ==
                  CURLE_OK;
            // libcurl does not copy these bytes; the caller's body must stay unchanged until the
            // hop is done.
            ok &= curl_easy_setopt(
                      h, CURLOPT_POSTFIELDS,
                      x.sendBody ? reinterpret_cast<const char*>(x.body.data()) : "") == CURLE_OK;
            // Setting the fields turns the request into a POST, so any other verb has to be put
            // back by name.
            if (x.verb != "POST")
                ok &= curl_easy_setopt(h, CURLOPT_CUSTOMREQUEST, x.verb.c_str()) == CURLE_OK;
        }
        return ok;
    }

    // The next hop's URL when the finished one redirects and may be
    // followed; empty when the request ends here.
    static std::string RedirectTarget(CURL* h, const Request& request, const std::string& scheme,
                                      Exchange& x) {
        long status = 0;
        char* location = nullptr;
        // libcurl is not told to follow redirects; it only reports the absolute address it would
        // go to, with a relative Location already resolved. The text belongs to the handle, so it
        // is copied before the handle goes.
        if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) != CURLE_OK ||
            curl_easy_getinfo(h, CURLINFO_REDIRECT_URL, &location) != CURLE_OK)
            return {};
        if (status < 300 || status > 399 || !location) return {};
        std::string next = location, nextScheme;
        if (!SchemeOf(next, nextScheme) || (nextScheme != "http" && nextScheme != "https"))
            return {};
        // Never from https down to plain http; up to https only as the
        // request's flags allow.
        if (scheme == "https" && nextScheme == "http") return {};
        if (scheme == "http" && nextScheme == "https" &&
            !(request.flags & kFlagIgnoreRedirectToHttps))
            return {};
        // A POST answered with 301 or 302 goes on as a GET without its body, and so does any verb
        // but HEAD after 303. A PUT answered with 302, or any verb after 307 or 308, is repeated
        // with its body.
        if (status == 303 || ((status == 301 || status == 302) && x.verb == "POST")) {
            if (x.verb != "HEAD") x.verb = "GET";
            x.sendBody = false;
        }
        return next;
    }

    // Runs one hop per turn until an answer does not redirect, the redirect limit is reached or
    // something fails. A failure is noted in the request's outcome before false is returned.
    bool Perform(Request& request, const Root& root, std::string url, std::string_view headers,
                 const ByteSet& body) {
        const SlistPtr list = HeaderList(headers);
        Exchange x{root,
                   list.get(),
                   body,
                   request.verb,
                   request.verb != "GET" && !body.empty(),
                   !(request.flags & kFlagNoCookies)};
        const bool follow = !(request.flags & kFlagNoAutoRedirect);
        // Fixed once before the loop, so a chain of redirects cannot stretch the request beyond
        // its limit.
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(Limits().deadlineMs);
        // Taken at the start, so that an abort during the exchange shows as a changed number,
        // while a request begun afterwards starts from the new one.
        const unsigned generation = AbortGeneration();
        // Holding the shared pointer here keeps the flag alive for the raw pointer that each hop's
        // Watch carries.
        const AbortToken token = ThreadAbortToken();

        for (int hop = 0;; ++hop) {
            const long remainingMs = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count());
            // A remainder of 0 must not reach libcurl, where a time-out of 0 means no limit at
            // all.
            if (remainingMs <= 0) {
                Fail(request, TransferFailure::Deadline, "the request's deadline passed");
                return false;
            }
            // Looked at before each hop, so that an abort set before the start or between two hops
            // ends the request without another connection.
            if (AbortGeneration() != generation || (token && *token)) {
                Fail(request, TransferFailure::Aborted, "the transfer was aborted");
                return false;
            }
            // A fresh handle for every hop: a reused one would keep state of
            // the hop before (and libcurl's cookie-file list leaks on reset).
            CurlPtr easy(curl_easy_init());
            if (!easy) {
                Fail(request, TransferFailure::Broken, "libcurl could not make a handle");
                return false;
            }
            CURL* h = easy.get();
            std::string scheme;
            SchemeOf(url, scheme);
            Watch watch{&request, h, generation, token.get()};
            // Whatever this hop ends in, it is this hop's site that said so.
            request.outcome.host = UrlHost(url);
            request.outcome.port = UrlPort(url);
            request.easy = h;
            request.body = Request::Body::Undecided;
            request.received = 0;
            request.capped = false;
            // The idle limit counts from here for this hop, not from the last byte of the one
            // before.
            request.lastByte = Clock::now();
            char reason[CURL_ERROR_SIZE] = "";
            if (!SetUpHop(h, x, url, ProxyFor(root.proxy, scheme), remainingMs, watch, reason)) {
                Fail(request, TransferFailure::BadAddress,
                     "libcurl refused an option of the request");
                return false;
            }

            // The abort test goes along with the hop, so that a wait on the network can end
            // midway.
            const CURLcode result = ThisThreadsConnections().Perform(h, [&] {
                return AbortGeneration() != generation || (token && *token);
            });
            // An exception must not pass through libcurl's C code, so a shortage met during the
            // transfer is left as a flag and thrown from here.
            if (request.outOfMemory) throw std::bad_alloc();
            long status = 0;
            // Noted before the result is judged, so a transfer cut in its body still reports its
            // status.
            if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
                request.outcome.status = static_cast<int>(status);
            // A broken transfer keeps what arrived before the break.
            if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && request.headersEnded)) {
                // The remaining time was rounded down to whole milliseconds, so libcurl may stop
                // just short of the deadline. A stop within 20 ms counts as reaching it: 119985 of
                // 120000 does.
                const bool pastDeadline = Clock::now() + std::chrono::milliseconds(20) >= deadline;
                curl_off_t connected = 0;
                if (curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected) != CURLE_OK)
                    connected = 0;
                Fail(request, FailureOf(result, watch, request, pastDeadline, connected > 0),
                     std::string(curl_easy_strerror(result)) +
                         (reason[0] ? std::string(": ") + reason : std::string()));
                return false;
            }
            // Hops count from 0, so a limit of 3 would allow four requests. The answer to the last
            // one is handed back as it is, even when it redirects again.
            if (!follow || hop >= kMaxRedirects) return true;
            std::string next = RedirectTarget(h, request, scheme, x);
            if (next.empty()) return true;
            // The redirect's own body is dropped with its read position and count; otherwise
            // ReadFile would deliver it ahead of the final body.
            request.chunks.clear();
            request.frontOffset = 0;
            request.available = 0;
            url = std::move(next);
        }
    }

    // The caller's header lines, and blanks for libcurl's own lines that
    // the transfer does not need.
    static SlistPtr HeaderList(std::string_view headers) {
        SlistPtr list;
        bool hasAccept = false;
        // Splits at CR LF, with or without one at the end. For "A: 1\r\nB: 2" the lines start at 0
        // and 6, and the next start, 12, is past the size of 10. A closing CR LF yields one empty
        // line, which is skipped.
        for (size_t start = 0; start <= headers.size();) {
            size_t end = headers.find("\r\n", start);
            if (end == std::string_view::npos) end = headers.size();
            const std::string line(headers.substr(start, end - start));
            if (!line.empty()) {
                // Any letter case matches, and the colon keeps Accept-Language from passing for
                // Accept.
                if (line.size() >= 7 && strncasecmp(line.c_str(), "Accept:", 7) == 0)
                    hasAccept = true;
                // Ownership is let go for the call and taken back with the returned head, so the
                // list is never freed twice.
                list.reset(AppendLine(list.release(), line.c_str()));
            }
            start = end + 2;
        }
        // A name with nothing after the colon makes libcurl leave its own line out; here that also
        // avoids the wait for a 100 Continue before a larger body.
        list.reset(AppendLine(list.release(), "Expect:"));
        if (!hasAccept) list.reset(AppendLine(list.release(), "Accept:"));
        return list;
    }

    static curl_slist* AppendLine(curl_slist* list, const char* line) {
        curl_slist* grown = curl_slist_append(list, line);
        // On failure curl_slist_append returns null and leaves the list as it was; returning the
        // old head keeps it owned, without the new line.
        return grown ? grown : list;
    }

    bool started_ = false;
    // One lock for each kind of data libcurl shares.
    struct ShareLocks {
        std::mutex locks[CURL_LOCK_DATA_LAST];
    };
    static void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        // The kind of access is ignored, so readers exclude each other as well.
        static_cast<ShareLocks*>(user)->locks[data].lock();
    }
    static void UnlockShare(CURL*, curl_lock_data data, void* user) {
        static_cast<ShareLocks*>(user)->locks[data].unlock();
    }

    // libcurl holds the address of these locks; being declared before share_, they are also
    // destroyed after it.
    ShareLocks shareLocks_;
    SharePtr share_;
    std::mutex handlesMutex_;  // the handles and their numbers; each object is its user's
    InternetHandle lastHandle_ = 0;
    std::map<InternetHandle, Object> handles_;
};

}  // namespace

void InitInternet() {
    // Called for its side effect, so that a program can choose when libcurl starts, best before it
    // has other threads.
    DefaultInternet();
}

InternetApi& DefaultInternet() {
    // Built once, even when threads make the first call together, and destroyed at program exit;
    // transfers have to be over by then.
    static CurlInternet internet;
    return internet;
}

}  // namespace rivano
