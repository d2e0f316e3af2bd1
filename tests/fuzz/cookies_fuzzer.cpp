// MergeCookies and the cookie harvest of a raw header block. A merge is
// settled (merging the same incoming cookies again changes nothing), and no
// deleted cookie survives it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>

#include "web/codepage.h"
#include "web/cookies.h"
#include "web/http.h"
#include "web/text.h"

using namespace rivano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // A text ends at its first zero byte, as everywhere in the program.
    std::string in(reinterpret_cast<const char*>(data), size);
    in.resize(std::min(in.find('\0'), in.size()));
    size = in.size();
    const size_t cut = size ? data[0] % (size + 1) : 0;
    TextValue current = in.substr(0, cut), incoming = in.substr(cut);
    const TextValue merged = MergeCookies(current, incoming);
    // Settled, for well-formed GBK: a stray lead byte joins the separator
    // after it into one character, as the code page reads it.
    const auto wellFormed = [](const std::string& t) { return UnitsToGbk(GbkToUnits(t)) == t; };
    TextValue again = merged, incomingAgain = in.substr(cut);
    if (wellFormed(in.substr(0, cut)) && wellFormed(in.substr(cut)) &&
        MergeCookies(again, incomingAgain) != merged)
        __builtin_trap();
    for (const TextValue& item : SplitText(merged, "; "))
        if (item.size() >= 8 && item.compare(item.size() - 8, 8, "=deleted") == 0) __builtin_trap();
    (void)HarvestCookies(in);
    return 0;
}
