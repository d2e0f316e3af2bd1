#pragma once

// The Internet layer: root handle, connection, request, send, chunked reads
// and the raw response headers, in the shape the page request expects of
// the platform. The default implementation runs on libcurl; tests put a
// recording fake in its place.

#include <cstddef>
#include <cstdint>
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

// Why the latest request that failed below HTTP failed (libcurl's message
// and details, e.g. "Timeout was reached: ..."), empty once one succeeds.
// The request's own result stays what it is: no body, or the part that
// arrived.
std::string LastInternetError();

// Cuts every transfer under way now, at once, as a time-out would; those
// started later run as usual. For a program that is closing while a
// transfer runs on another thread.
void AbortInternetTransfers();
// Trusts the certificates in this PEM file instead of the system's store,
// so that a test's own https server can be trusted without touching the
// machine's; empty goes back to the system's store.
// Returns the file that was trusted before.
std::string SetInternetTrustForTesting(std::string_view caFile);

}  // namespace rivano
