#pragma once

// The Internet layer: root handle, connection, request, send, chunked reads
// and the raw response headers, in the shape the page request expects of
// the platform. The default implementation runs on libcurl; tests put a
// recording fake in its place.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "web/text.h"

namespace rivano {

using InternetHandle = std::uint64_t;  // 0 is no handle

inline constexpr int kInternetOpenTypeDirect = 1;
inline constexpr int kInternetOpenTypeProxy = 3;
inline constexpr int kInternetServiceHttp = 3;
inline constexpr int kHttpQueryRawHeadersCrlf = 22;

inline constexpr std::uint32_t kFlagReload = 0x80000000;
inline constexpr std::uint32_t kFlagNeedFile = 0x00000010;
inline constexpr std::uint32_t kFlagNoCookies = 0x00080000;
inline constexpr std::uint32_t kFlagNoAutoRedirect = 0x00200000;
inline constexpr std::uint32_t kFlagSecure = 0x00800000;
inline constexpr std::uint32_t kFlagIgnoreRedirectToHttps = 0x00004000;

// How a transfer went below the page it returns: the failure that cut it,
// if any, and what did arrive. Each request has its own, so a caller never
// reads the reason of some earlier transfer.
enum class TransferFailure {
    None,             // the exchange completed, whatever the HTTP status
    BadAddress,       // no host to connect to, or a request that could not be set up
    Refused,          // nothing listens there, or no route to it
    NameNotResolved,  // the host name has no address
    Tls,              // the secure connection failed: certificate or handshake
    NoAnswer,         // no byte either way for the idle limit, or no connection in time
    Deadline,         // the whole request ran past its deadline
    BodyCap,          // the body passed the cap and was cut there
    Broken,           // the connection broke off during the exchange
    BadAnswer,        // what came back is no HTTP answer (a malformed status line, HTTP/0.9)
    Aborted,          // cut by AbortInternetTransfers
};

struct TransferOutcome {
    TransferFailure failure = TransferFailure::None;
    int status = 0;  // of the last response; 0 when none arrived
    TextValue host;  // of the hop that ended the request: a redirect's target, if followed
    int port = 0;
    std::uint64_t bytesReceived = 0;  // the body handed back
    std::string detail;               // the layer's own words, for a detail line or a log
};

// Takes a response body as it arrives, on the transfer's thread.
class BodySink {
public:
    virtual ~BodySink() = default;
    // The length the response announces, before its first bytes; only when
    // it announces one.
    virtual void Expect(std::uint64_t length) = 0;
    virtual void Take(const std::uint8_t* data, std::size_t size) = 0;
};

class InternetApi {
public:
    virtual ~InternetApi() = default;

    // proxy and bypass absent stand for the platform's null texts.
    virtual InternetHandle Open(std::string_view agent, int accessType,
                                const std::optional<TextValue>& proxy,
                                const std::optional<TextValue>& bypass, std::uint32_t flags) = 0;
    virtual InternetHandle Connect(InternetHandle root, std::string_view host, int port,
                                   int service) = 0;
    virtual InternetHandle OpenRequest(InternetHandle connection, std::string_view verb,
                                       std::string_view path, std::string_view version,
                                       std::uint32_t flags) = 0;
    virtual bool SendRequest(InternetHandle request, std::string_view headers,
                             const ByteSet& body) = 0;
    // Bytes delivered into buffer; 0 at the end of the body or on failure.
    virtual std::uint32_t ReadFile(InternetHandle request, std::uint8_t* buffer,
                                   std::uint32_t size) = 0;
    // Fills buffer with the zero-terminated raw header block (status line and
    // header lines joined by CR LF) when it fits in `size` bytes.
    virtual bool QueryInfo(InternetHandle request, int what, char* buffer, std::uint32_t size) = 0;
    // How many body bytes a read could deliver right now; a sizing hint.
    virtual std::size_t QueryDataAvailable(InternetHandle request) = 0;
    virtual void CloseHandle(InternetHandle handle) = 0;
    // How the request's SendRequest went. Host and port are of the hop that
    // ended it where the layer follows redirects, else empty and the
    // caller's to fill in; so are the bytes received.
    virtual TransferOutcome RequestOutcome(InternetHandle) { return {}; }
    // Counts the body bytes of the request as they arrive, for a caller
    // that shows a transfer under way. The counter must outlive the request.
    virtual void CountReceived(InternetHandle, std::atomic<std::uint64_t>*) {}
    // Hands the body of the response that ends the request to `sink` as it
    // arrives, rather than keeping it for ReadFile; a redirect that is
    // followed keeps its body as before. False where the layer cannot: the
    // body is then read with ReadFile. The sink is used until the request
    // is closed or another is given (null for none).
    virtual bool StreamBody(InternetHandle, BodySink*) { return false; }
};

// The process's libcurl layer; the first call initialises libcurl.
InternetApi& DefaultInternet();
void InitInternet();

// The bounds on every transfer. A transfer cut by any of them keeps the
// bytes that arrived before the cut.
struct InternetLimits {
    long connectMs = 60000;    // to set the connection up (TLS included)
    long idleMs = 30000;       // once connected, without a single byte either way
    long deadlineMs = 120000;  // from the start of a request, redirects included
    std::size_t maxBodyBytes = std::size_t(256) << 20;
};
// Smaller bounds, so that tests of stalled or endless servers need not
// wait the platform's; InternetLimits{} goes back to the real ones.
// Returns the limits that were in force.
InternetLimits SetInternetLimitsForTesting(const InternetLimits& limits);

// Cuts every transfer under way now, at once, as a time-out would; those
// started later run as usual. For a program that is closing while a
// transfer runs on another thread.
void AbortInternetTransfers();

// One transfer's own way to be cut: once set, every request of the thread
// that holds it ends at once, as a time-out would, whether it had started
// yet or not. Made before the transfer's thread starts, so that no abort
// can come too early to be seen.
using AbortToken = std::shared_ptr<std::atomic<bool>>;
AbortToken MakeAbortToken();
// Sets the token and wakes the transfers waiting on the network, so that
// its thread's request ends now, not at its next look.
void AbortTransfer(const AbortToken& token);
// The calling thread's token from now on (null for none); returns the one
// it held before.
AbortToken SetThreadAbortToken(AbortToken token);
// Trusts the certificates in this PEM file instead of the system's store,
// so that a test's own https server can be trusted without touching the
// machine's; empty goes back to the system's store.
// Returns the file that was trusted before.
std::string SetInternetTrustForTesting(std::string_view caFile);

}  // namespace rivano
