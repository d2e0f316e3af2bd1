// MergeCookies and the cookie harvest of a raw header block.

#include <cstddef>
#include <cstdint>
#include <string>

#include "web/cookies.h"
#include "web/http.h"

using namespace rivano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    const size_t cut = size ? data[0] % (size + 1) : 0;
    TextValue current = in.substr(0, cut), incoming = in.substr(cut);
    const TextValue merged = MergeCookies(current, incoming);
    if (merged != current) __builtin_trap();
    (void)HarvestCookies(in);
    return 0;
}
