// The Internet layer on libcurl. A request is carried out whole by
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
#include "web/diagnostics.h"
#include "web/internet.h"
#include "web/page_buffer.h"
#include "web/url.h"

namespace rivano {
namespace {

using Clock = std::chrono::steady_clock;

InternetLimits g_limits;
std::string g_caFile;  // empty: the system's store
// Raised by AbortInternetTransfers; a transfer that sees it change ends.
std::atomic<unsigned> g_abortGeneration{0};
// The abort token of the transfer this thread runs, if any.
thread_local AbortToken t_abortToken;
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
    // Received body, in blocks (see kBodyBlock); consumed from the front.
    std::deque<std::vector<std::uint8_t>> chunks;
    size_t frontOffset = 0;
    size_t available = 0;
    TextValue rawHeaders;  // the block of the latest response
    TransferOutcome outcome;  // of the latest SendRequest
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
void Fail(Request& request, TransferFailure failure, std::string detail) {
    Diagnose("web", detail);
    request.outcome.failure = failure;
    request.outcome.detail = std::move(detail);
}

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

// Each thread keeps the connections its transfers leave open, for the
// next of its own: a category after another of the same site goes out at
// once on the connection already there (no connection made, no TLS
// handshake), as a browser's would. libcurl's connection cache is used by
// one thread at a time, so each thread has its own, in a multi handle that
// runs its transfers one after another.
// Every thread's multi handle, so that an abort wakes the ones waiting on
// their sockets at once rather than at their next second's poll. Never
// destroyed: threads end at any time up to the process's end.
struct Waiting {
    std::mutex mutex;
    std::vector<CURLM*> multis;
};
Waiting& WaitingThreads() {
    static auto* waiting = new Waiting;
    return *waiting;
}

void WakeTransfers() {
    Waiting& waiting = WaitingThreads();
    std::lock_guard lock(waiting.mutex);
    for (CURLM* m : waiting.multis) curl_multi_wakeup(m);
}

// Each thread keeps the connections its transfers leave open, for the
// next of its own: a category after another of the same site goes out at
// once on the connection already there (no connection made, no TLS
// handshake), as a browser's would. libcurl's connection cache is used by
// one thread at a time, so each thread has its own, in a multi handle that
// runs its transfers one after another.
class ThreadConnections {
public:
    ThreadConnections() : multi_(curl_multi_init()) {
        // A site and its covers' host, with room to spare; a connection
        // idle for two minutes is closed rather than reused.
        if (multi_ && curl_multi_setopt(multi_.get(), CURLMOPT_MAXCONNECTS, 4L) != CURLM_OK)
            multi_.reset();
        if (multi_) {
            Waiting& waiting = WaitingThreads();
            std::lock_guard lock(waiting.mutex);
            waiting.multis.push_back(multi_.get());
        }
    }
    ~ThreadConnections() { Forget(); }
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
    void Forget() {
        if (!multi_) return;
        {
            Waiting& waiting = WaitingThreads();
            std::lock_guard lock(waiting.mutex);
            std::erase(waiting.multis, multi_.get());
        }
        multi_.reset();
    }

    MultiPtr multi_;
};

thread_local ThreadConnections t_connections;

// The body is kept in blocks reserved 33 MiB at a time, however little of
// one is written (pages never written are never taken). glibc serves an
// allocation that large with a mapping of its own, whatever its adaptive
// threshold has become, and unmaps it when it is freed: so a large body's
// memory goes back to the system as each block is read. Thousands of
// libcurl-sized pieces in the heap instead stay with the process, a page's
// worth of memory nothing uses.
constexpr size_t kBodyBlock = std::size_t(33) << 20;

// Whether the hop's body goes to the caller's sink: decided at its first
// byte, when the response's headers are in. A redirect that will be
// followed keeps its body, which is dropped with the hop.
bool StreamsHop(Request& request) {
    if (request.body == Request::Body::Undecided) {
        // libcurl works the redirect's address out only once the hop is
        // over: its header is looked for in the response's own block, whose
        // first line is the status line.
        long status = 0;
        curl_easy_getinfo(request.easy, CURLINFO_RESPONSE_CODE, &status);
        const bool followed = !(request.flags & kFlagNoAutoRedirect) && status >= 300 &&
                              status <= 399 &&
                              ContainsText(request.rawHeaders, "\r\nLocation:", true);
        request.body = request.sink && !followed ? Request::Body::Streamed : Request::Body::Kept;
        curl_off_t length = -1;
        if (request.body == Request::Body::Streamed &&
            curl_easy_getinfo(request.easy, CURLINFO_CONTENT_LENGTH_DOWNLOAD_T, &length) ==
                CURLE_OK &&
            length >= 0)
            request.sink->Expect(std::min(static_cast<std::uint64_t>(length),
                                          static_cast<std::uint64_t>(g_limits.maxBodyBytes)));
    }
    return request.body == Request::Body::Streamed;
}

// The callbacks run inside libcurl's C frames: nothing may be thrown
// through them, so a failed allocation ends the transfer and is raised
// again once libcurl has returned.
size_t OnBody(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<Request*>(user);
    const size_t n = size * count;
    if (n == 0) return 0;
    request->lastByte = Clock::now();
    // A body past the cap ends the transfer with what fits kept, so that
    // no server can make the program take memory without end.
    const size_t room = g_limits.maxBodyBytes - std::min(request->received, g_limits.maxBodyBytes);
    const size_t kept = std::min(n, room);
    try {
        if (kept > 0 && StreamsHop(*request)) {
            request->sink->Take(reinterpret_cast<const std::uint8_t*>(data), kept);
        } else if (kept > 0) {
            auto& chunks = request->chunks;
            if (chunks.empty() || chunks.back().capacity() - chunks.back().size() < kept) {
                chunks.emplace_back();
                chunks.back().reserve(std::max(kBodyBlock, kept));
                AdviseHugePages(chunks.back().data(), chunks.back().capacity());
            }
            // As bytes, so that the copy is one memcpy, not a loop of
            // conversions from char.
            const auto* bytes = reinterpret_cast<const std::uint8_t*>(data);
            chunks.back().insert(chunks.back().end(), bytes, bytes + kept);
            request->available += kept;
        }
    } catch (const std::bad_alloc&) {
        request->outOfMemory = true;
        return 0;
    }
    request->received += kept;
    if (request->counter) request->counter->fetch_add(kept, std::memory_order_relaxed);
    if (kept != n) request->capped = true;
    return kept == n ? n : 0;
}

// A 1xx block, after which the real response still comes.
bool InterimResponse(std::string_view block) {
    const size_t space = block.find(' ');
    return space != std::string_view::npos && space + 1 < block.size() && block[space + 1] == '1';
}

size_t OnHeader(char* data, size_t size, size_t count, void* user) {
    auto* request = static_cast<Request*>(user);
    const size_t n = size * count;
    request->lastByte = Clock::now();
    std::string_view line(data, n);
    try {
        // Each response (an interim one, a redirect) starts a fresh block.
        if (line.starts_with("HTTP/")) request->rawHeaders.clear();
        while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
        request->rawHeaders.append(line);
        request->rawHeaders.append("\r\n");
    } catch (const std::bad_alloc&) {
        request->outOfMemory = true;
        return 0;
    }
    if (line.empty() && request->endsAtHeaders && !InterimResponse(request->rawHeaders)) {
        request->headersEnded = true;
        return 0;  // ends the transfer; the hop counts as complete
    }
    return n;
}

// Called by libcurl about once a second and whenever bytes move: ends the
// transfer when it is aborted, or when a connected peer has sent and taken
// nothing for the idle time-out. Bytes trickling in at any rate keep it
// going; the overall deadline bounds that.
int OnProgress(void* user, curl_off_t, curl_off_t, curl_off_t up, curl_off_t) {
    auto* watch = static_cast<Watch*>(user);
    if (g_abortGeneration.load() != watch->generation || (watch->token && *watch->token)) {
        watch->cut = TransferFailure::Aborted;
        return 1;
    }
    const Clock::time_point now = Clock::now();
    curl_off_t connected = 0;
    if (curl_easy_getinfo(watch->easy, CURLINFO_CONNECT_TIME_T, &connected) != CURLE_OK)
        connected = 0;
    // Until the connection stands, the connect time-out governs. Bytes
    // received are stamped by the body and header callbacks; bytes sent,
    // here.
    if (connected == 0 || up != watch->up) watch->request->lastByte = now;
    watch->up = up;
    if (now - watch->request->lastByte <= std::chrono::milliseconds(g_limits.idleMs)) return 0;
    watch->cut = TransferFailure::NoAnswer;
    return 1;
}

// The failure a libcurl result stands for.
TransferFailure FailureOf(CURLcode result, const Watch& watch, const Request& request,
                          bool pastDeadline, bool connected) {
    switch (result) {
        case CURLE_COULDNT_CONNECT:
            return TransferFailure::Refused;
        case CURLE_COULDNT_RESOLVE_HOST:
        case CURLE_COULDNT_RESOLVE_PROXY:
            return TransferFailure::NameNotResolved;
        case CURLE_SSL_CONNECT_ERROR:
        case CURLE_PEER_FAILED_VERIFICATION:
        case CURLE_SSL_CERTPROBLEM:
        case CURLE_SSL_CIPHER:
        case CURLE_SSL_CACERT_BADFILE:
        case CURLE_SSL_ISSUER_ERROR:
        case CURLE_SSL_PINNEDPUBKEYNOTMATCH:
        case CURLE_SSL_INVALIDCERTSTATUS:
        case CURLE_SSL_ENGINE_NOTFOUND:
        case CURLE_SSL_ENGINE_SETFAILED:
        case CURLE_SSL_ENGINE_INITFAILED:
            return TransferFailure::Tls;
        case CURLE_OPERATION_TIMEDOUT:
            return pastDeadline ? TransferFailure::Deadline : TransferFailure::NoAnswer;
        case CURLE_ABORTED_BY_CALLBACK:
            return watch.cut == TransferFailure::None ? TransferFailure::Aborted : watch.cut;
        case CURLE_WRITE_ERROR:
            return request.capped ? TransferFailure::BodyCap : TransferFailure::Broken;
        case CURLE_WEIRD_SERVER_REPLY:
            return TransferFailure::BadAnswer;
        // libcurl says this of an answer in no HTTP version it speaks (a
        // malformed status line, HTTP/0.9) as well as of an address.
        case CURLE_UNSUPPORTED_PROTOCOL:
            return connected ? TransferFailure::BadAnswer : TransferFailure::BadAddress;
        case CURLE_URL_MALFORMAT:
            return TransferFailure::BadAddress;
        default:
            return TransferFailure::Broken;
    }
}

bool SchemeOf(std::string_view url, std::string& scheme) {
    const size_t colon = url.find(':');
    if (colon == std::string_view::npos) return false;
    scheme.assign(url.substr(0, colon));
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return true;
}

// The proxy for one URL scheme out of a proxy list such as
// "http=host:port https=host2:port" or a bare "host:port" for every scheme.
// No entry for the scheme means a direct connection (empty result).
std::string ProxyFor(const std::optional<TextValue>& list, std::string_view scheme) {
    if (!list) return {};
    std::string bare;
    size_t i = 0;
    const std::string& s = *list;
    while (i < s.size()) {
        while (i < s.size() && (s[i] == ' ' || s[i] == ';' || s[i] == '\t')) ++i;
        size_t j = i;
        while (j < s.size() && s[j] != ' ' && s[j] != ';' && s[j] != '\t') ++j;
        const std::string_view entry(s.data() + i, j - i);
        i = j;
        if (entry.empty()) continue;
        const size_t eq = entry.find('=');
        if (eq == std::string_view::npos) {
            if (bare.empty()) bare.assign(entry);
        } else if (entry.substr(0, eq) == scheme) {
            return std::string(entry.substr(eq + 1));
        }
    }
    return bare;
}

// The request target as a browser sends it from the site's UTF-8 page:
// blanks, control characters and everything beyond ASCII (taken as UTF-8)
// percent-encoded. Everything else, "%XX" escapes included, goes as it is,
// so an ASCII target that libcurl takes today is sent byte for byte.
std::string RequestTarget(std::string_view gbkPath) {
    const bool ascii = std::all_of(gbkPath.begin(), gbkPath.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    const std::string bytes = ascii ? std::string(gbkPath) : UnitsToUtf8(GbkToUnits(gbkPath));
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(bytes.size());
    for (const char c : bytes) {
        const auto b = static_cast<unsigned char>(c);
        if (b <= 0x20 || b >= 0x7F) {
            out += '%';
            out += kHex[b >> 4];
            out += kHex[b & 0xF];
        } else {
            out += c;
        }
    }
    return out;
}

class CurlInternet final : public InternetApi {
public:
    CurlInternet() {
        const CURLcode init = curl_global_init(CURL_GLOBAL_DEFAULT);
        if (init != CURLE_OK) {
            Diagnose("web", std::string("libcurl did not start: ") + curl_easy_strerror(init));
            return;
        }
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
        share_.reset();
        if (started_) curl_global_cleanup();
    }

    InternetHandle Open(std::string_view agent, int accessType,
                        const std::optional<TextValue>& proxy, const std::optional<TextValue>&,
                        std::uint32_t) override {
        Root root{TextValue(agent), std::nullopt};
        if (accessType == kInternetOpenTypeProxy && proxy && !proxy->empty()) root.proxy = proxy;
        return Add(std::move(root));
    }

    InternetHandle Connect(InternetHandle root, std::string_view host, int port,
                           int service) override {
        if (!Find<Root>(root) || service != kInternetServiceHttp || host.empty()) return 0;
        return Add(Connection{root, TextValue(host), port});
    }

    InternetHandle OpenRequest(InternetHandle connection, std::string_view verb,
                               std::string_view path, std::string_view,
                               std::uint32_t flags) override {
        if (!Find<Connection>(connection)) return 0;
        Request request;
        request.connection = connection;
        request.verb = TextValue(verb);
        request.path = TextValue(path);
        request.flags = flags;
        return Add(std::move(request));
    }

    bool SendRequest(InternetHandle handle, std::string_view headers,
                     const ByteSet& body) override {
        Request* request = Find<Request>(handle);
        const Connection* connection = request ? Find<Connection>(request->connection) : nullptr;
        const Root* root = connection ? Find<Root>(connection->root) : nullptr;
        if (!request) return false;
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
            if (request->frontOffset == front.size()) {
                request->chunks.pop_front();
                request->frontOffset = 0;
            }
        }
        return delivered;
    }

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
        return request ? request->available : 0;
    }

    void CloseHandle(InternetHandle handle) override {
        std::lock_guard lock(handlesMutex_);
        handles_.erase(handle);
    }

    TransferOutcome RequestOutcome(InternetHandle handle) override {
        const Request* request = Find<Request>(handle);
        return request ? request->outcome : TransferOutcome{};
    }

    void CountReceived(InternetHandle handle, std::atomic<std::uint64_t>* counter) override {
        if (Request* request = Find<Request>(handle)) request->counter = counter;
    }

    bool StreamBody(InternetHandle handle, BodySink* sink) override {
        Request* request = Find<Request>(handle);
        if (!request) return false;
        request->sink = sink;
        return true;
    }

private:
    using Object = std::variant<Root, Connection, Request>;

    InternetHandle Add(Object object) {
        std::lock_guard lock(handlesMutex_);
        const InternetHandle h = ++lastHandle_;
        handles_.emplace(h, std::move(object));
        return h;
    }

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
        const Root& root;
        const curl_slist* headers;
        const ByteSet& body;
        std::string verb;
        bool sendBody;
        bool cookies;
    };

    // The hop's options; false when libcurl refuses one.
    bool SetUpHop(CURL* h, const Exchange& x, const std::string& url, const std::string& proxy,
                  long remainingMs, Watch& watch, char* reason) {
        Request& request = *watch.request;
        bool ok = curl_easy_setopt(h, CURLOPT_URL, url.c_str()) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_PROTOCOLS_STR, "http,https") == CURLE_OK;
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
        ok &= curl_easy_setopt(h, CURLOPT_SUPPRESS_CONNECT_HEADERS, 1L) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_SSL_VERIFYPEER, 1L) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_SSL_VERIFYHOST, 2L) == CURLE_OK;
        if (!g_caFile.empty())
            ok &= curl_easy_setopt(h, CURLOPT_CAINFO, g_caFile.c_str()) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_CONNECTTIMEOUT_MS, g_limits.connectMs) == CURLE_OK;
        ok &= curl_easy_setopt(h, CURLOPT_TIMEOUT_MS, remainingMs) == CURLE_OK;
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
        request.endsAtHeaders = x.verb == "HEAD" && x.sendBody;
        request.headersEnded = false;
        if (x.verb == "HEAD" && !x.sendBody) {
            ok &= curl_easy_setopt(h, CURLOPT_NOBODY, 1L) == CURLE_OK;
        } else if (x.verb == "POST") {
            ok &= curl_easy_setopt(h, CURLOPT_POST, 1L) == CURLE_OK;
        }
        if (x.sendBody || x.verb == "POST") {
            ok &= curl_easy_setopt(h, CURLOPT_POSTFIELDSIZE_LARGE,
                                   static_cast<curl_off_t>(x.sendBody ? x.body.size() : 0)) ==
                  CURLE_OK;
            ok &= curl_easy_setopt(
                      h, CURLOPT_POSTFIELDS,
                      x.sendBody ? reinterpret_cast<const char*>(x.body.data()) : "") == CURLE_OK;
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
        if (status == 303 || ((status == 301 || status == 302) && x.verb == "POST")) {
            if (x.verb != "HEAD") x.verb = "GET";
            x.sendBody = false;
        }
        return next;
    }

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
        const Clock::time_point deadline =
            Clock::now() + std::chrono::milliseconds(g_limits.deadlineMs);
        const unsigned generation = g_abortGeneration.load();
        const AbortToken token = t_abortToken;

        for (int hop = 0;; ++hop) {
            const long remainingMs = static_cast<long>(
                std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now())
                    .count());
            if (remainingMs <= 0) {
                Fail(request, TransferFailure::Deadline, "the request's deadline passed");
                return false;
            }
            if (g_abortGeneration.load() != generation || (token && *token)) {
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
            request.lastByte = Clock::now();
            char reason[CURL_ERROR_SIZE] = "";
            if (!SetUpHop(h, x, url, ProxyFor(root.proxy, scheme), remainingMs, watch, reason)) {
                Fail(request, TransferFailure::BadAddress,
                     "libcurl refused an option of the request");
                return false;
            }

            const CURLcode result = t_connections.Perform(h, [&] {
                return g_abortGeneration.load() != generation || (token && *token);
            });
            if (request.outOfMemory) throw std::bad_alloc();
            long status = 0;
            if (curl_easy_getinfo(h, CURLINFO_RESPONSE_CODE, &status) == CURLE_OK)
                request.outcome.status = static_cast<int>(status);
            // A broken transfer keeps what arrived before the break.
            if (result != CURLE_OK && !(result == CURLE_WRITE_ERROR && request.headersEnded)) {
                const bool pastDeadline = Clock::now() + std::chrono::milliseconds(20) >= deadline;
                curl_off_t connected = 0;
                if (curl_easy_getinfo(h, CURLINFO_CONNECT_TIME_T, &connected) != CURLE_OK)
                    connected = 0;
                Fail(request, FailureOf(result, watch, request, pastDeadline, connected > 0),
                     std::string(curl_easy_strerror(result)) +
                         (reason[0] ? std::string(": ") + reason : std::string()));
                return false;
            }
            if (!follow || hop >= kMaxRedirects) return true;
            std::string next = RedirectTarget(h, request, scheme, x);
            if (next.empty()) return true;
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
        for (size_t start = 0; start <= headers.size();) {
            size_t end = headers.find("\r\n", start);
            if (end == std::string_view::npos) end = headers.size();
            const std::string line(headers.substr(start, end - start));
            if (!line.empty()) {
                if (line.size() >= 7 && strncasecmp(line.c_str(), "Accept:", 7) == 0)
                    hasAccept = true;
                list.reset(AppendLine(list.release(), line.c_str()));
            }
            start = end + 2;
        }
        list.reset(AppendLine(list.release(), "Expect:"));
        if (!hasAccept) list.reset(AppendLine(list.release(), "Accept:"));
        return list;
    }

    static curl_slist* AppendLine(curl_slist* list, const char* line) {
        curl_slist* grown = curl_slist_append(list, line);
        return grown ? grown : list;
    }

    bool started_ = false;
    // One lock for each kind of data libcurl shares.
    struct ShareLocks {
        std::mutex locks[CURL_LOCK_DATA_LAST];
    };
    static void LockShare(CURL*, curl_lock_data data, curl_lock_access, void* user) {
        static_cast<ShareLocks*>(user)->locks[data].lock();
    }
    static void UnlockShare(CURL*, curl_lock_data data, void* user) {
        static_cast<ShareLocks*>(user)->locks[data].unlock();
    }

    ShareLocks shareLocks_;
    SharePtr share_;
    std::mutex handlesMutex_;  // the handles and their numbers; each object is its user's
    InternetHandle lastHandle_ = 0;
    std::map<InternetHandle, Object> handles_;
};

}  // namespace

void InitInternet() {
    DefaultInternet();
}

InternetApi& DefaultInternet() {
    static CurlInternet internet;
    return internet;
}

InternetLimits SetInternetLimitsForTesting(const InternetLimits& limits) {
    return std::exchange(g_limits, limits);
}

void AbortInternetTransfers() {
    ++g_abortGeneration;
    WakeTransfers();
}

void AbortTransfer(const AbortToken& token) {
    if (!token) return;
    *token = true;
    WakeTransfers();
}

AbortToken MakeAbortToken() {
    return std::make_shared<std::atomic<bool>>(false);
}

AbortToken SetThreadAbortToken(AbortToken token) {
    return std::exchange(t_abortToken, std::move(token));
}

std::string SetInternetTrustForTesting(std::string_view caFile) {
    return std::exchange(g_caFile, std::string(caFile));
}

}  // namespace rivano
