#include "web/curl_transfer.h"

#include <algorithm>
#include <cctype>
#include <mutex>
#include <new>
#include <utility>

#include "web/codepage.h"
#include "web/diagnostics.h"
#include "web/page_buffer.h"

namespace rivano {
namespace transfer {
namespace {

InternetLimits g_limits;
std::string g_caFile;  // empty: the system's store
std::atomic<unsigned> g_abortGeneration{0};
thread_local AbortToken t_abortToken;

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

// A 1xx block, after which the real response still comes.
bool InterimResponse(std::string_view block) {
    const size_t space = block.find(' ');
    return space != std::string_view::npos && space + 1 < block.size() && block[space + 1] == '1';
}

}  // namespace

void WakeTransfers() {
    Waiting& waiting = WaitingThreads();
    std::lock_guard lock(waiting.mutex);
    for (CURLM* m : waiting.multis) curl_multi_wakeup(m);
}

const InternetLimits& Limits() {
    return g_limits;
}
const std::string& TrustedCaFile() {
    return g_caFile;
}
unsigned AbortGeneration() {
    return g_abortGeneration.load();
}
const AbortToken& ThreadAbortToken() {
    return t_abortToken;
}

void Fail(Request& request, TransferFailure failure, std::string detail) {
    Diagnose("web", detail);
    request.outcome.failure = failure;
    request.outcome.detail = std::move(detail);
}

ThreadConnections::ThreadConnections() : multi_(curl_multi_init()) {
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

ThreadConnections::~ThreadConnections() {
    Forget();
}

void ThreadConnections::Forget() {
    if (!multi_) return;
    {
        Waiting& waiting = WaitingThreads();
        std::lock_guard lock(waiting.mutex);
        std::erase(waiting.multis, multi_.get());
    }
    multi_.reset();
}

ThreadConnections& ThisThreadsConnections() {
    thread_local ThreadConnections connections;
    return connections;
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

}  // namespace transfer

InternetLimits SetInternetLimitsForTesting(const InternetLimits& limits) {
    return std::exchange(transfer::g_limits, limits);
}

void AbortInternetTransfers() {
    ++transfer::g_abortGeneration;
    transfer::WakeTransfers();
}

void AbortTransfer(const AbortToken& token) {
    if (!token) return;
    *token = true;
    transfer::WakeTransfers();
}

AbortToken MakeAbortToken() {
    return std::make_shared<std::atomic<bool>>(false);
}

AbortToken SetThreadAbortToken(AbortToken token) {
    return std::exchange(transfer::t_abortToken, std::move(token));
}

std::string SetInternetTrustForTesting(std::string_view caFile) {
    return std::exchange(transfer::g_caFile, std::string(caFile));
}

}  // namespace rivano
