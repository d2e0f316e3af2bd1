// UrlHost, UrlPort and UrlPath on arbitrary text, with every option; the
// URL split once gives what the three give.

#include <cstddef>
#include <cstdint>
#include <string>

#include "web/url.h"

using namespace rivano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0) return 0;
    const std::string url(reinterpret_cast<const char*>(data) + 1, size - 1);
    const uint8_t flags = data[0];
    const std::optional<int> levels =
        (flags & 4) ? std::optional<int>((flags >> 3) - 4) : std::nullopt;
    (void)UrlHost(url, flags & 1, flags & 2, levels);
    const int port = UrlPort(url);
    const std::string path = UrlPath(url);
    if (path.empty() || path[0] != '/') __builtin_trap();
    if (!(SplitUrl(url) == UrlParts{UrlHost(url), port, path})) __builtin_trap();
    return 0;
}
