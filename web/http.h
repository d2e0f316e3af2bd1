#pragma once

// The HTTP page request: one blocking request whose policy (method, agent,
// proxy rule, flags, default header lines, body, cookie harvest and merge)
// sits on top of the Internet layer.

#include <optional>
#include <string_view>

#include "web/internet.h"
#include "web/text.h"

namespace rivano {

inline constexpr std::string_view DefaultUserAgent =
    "Mozilla/4.0 (compatible; MSIE 9.0; Windows NT 6.1)";

// The optional parameters of HttpFetch, in its order. An out or in/out
// text is given by pointing at it; null means omitted.
struct HttpFetchOptions {
    std::optional<int> method = {};  // 0 GET, 1 POST, 2 HEAD; others GET
    TextValue postText = {};
    TextValue* cookies = nullptr;  // in/out; given (even empty) turns the platform's store off
    TextValue* newCookies = nullptr;
    TextValue extraHeaders = {};  // lines joined by CR LF, no line break at the end
    TextValue* rawHeaders = nullptr;
    bool noRedirect = false;
    ByteSet postBytes = {};  // takes precedence over postText
    TextValue proxy = {};    // platform proxy-list form; empty is direct
    // Beside the result, not part of the request: how this very transfer
    // went, and a counter of the body bytes as they arrive.
    TransferOutcome* outcome = nullptr;
    std::atomic<std::uint64_t>* received = nullptr;
    // Given: the body goes to it as it arrives, and the result is empty.
    BodySink* sink = nullptr;
};

// The response body of any status; empty when setting up the request
// failed or nothing arrived.
ByteSet HttpFetch(std::string_view url, const HttpFetchOptions& options = {},
                  InternetApi& internet = DefaultInternet());

// The cookies a raw header block sets: name=value items joined by "; ".
TextValue HarvestCookies(std::string_view rawHeaders);

// Blocking GET of a URL's bytes for the window toolkit's download call: the
// same agent, cookie store and scheme rules, the body of any status, empty
// for an empty URL or a failed connection.
ByteSet DownloadUrl(std::string_view url, InternetApi& internet = DefaultInternet(),
                    TransferOutcome* outcome = nullptr);

}  // namespace rivano
