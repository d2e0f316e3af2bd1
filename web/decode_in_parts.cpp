/*
 * Splits a text at character starts, counts every part's units, sums the counts into write
 * offsets, then lets the parts decode into the one output. The counting run has to end before the
 * offsets can be summed, and the decoding run needs those offsets. The caller's output must have
 * room for all the units returned.
 */
#include "web/decode_in_parts.h"

#include <algorithm>
#include <vector>

#include "web/parts.h"

namespace rivano {
namespace {

constexpr size_t kBytesPerPart = size_t(1) << 20;

}  // namespace

size_t DecodeInParts(
    std::string_view text, char16_t* out, bool& changes,
    const std::function<size_t(std::string_view part, bool& zero, bool& change)>& count,
    const std::function<void(std::string_view part, char16_t* to)>& decode,
    const std::function<size_t(bool& change)>& whole) {
    const size_t n = text.size();
    const unsigned parts = PartsFor(n, kBytesPerPart);
    if (parts < 2) return whole(changes);
    std::vector<size_t> cut(parts + 1, n), units(parts), at(parts);
    cut[0] = 0;
    for (unsigned k = 1; k < parts; ++k) {
        // The search starts no earlier than the previous cut, so cuts never go back. One that
        // finds no byte below 0x40 ends at n, leaving later parts empty.
        size_t p = std::max(cut[k - 1], n * k / parts);
        while (p < n && static_cast<unsigned char>(text[p]) >= 0x40) ++p;
        cut[k] = p;
    }
    // Not vector<bool>: written by the parts.
    std::vector<char> ended(parts, 0), changed(parts, 0);
    auto part = [&](unsigned k) { return text.substr(cut[k], cut[k + 1] - cut[k]); };
    RunInParts(parts, [&](unsigned k) {
        bool zero = false, change = false;
        units[k] = count(part(k), zero, change);
        ended[k] = zero;
        changed[k] = change;
    });
    // The text ends in the first part that holds a zero byte.
    unsigned last = 0;
    size_t made = 0;
    for (; last < parts; ++last) {
        at[last] = made;
        made += units[last];
        if (changed[last]) changes = true;
        if (ended[last]) break;
    }
    // Parts beyond the one with the zero byte have no offset and must not write.
    RunInParts(parts, [&](unsigned k) {
        if (k <= last) decode(part(k), out + at[k]);
    });
    return made;
}

}  // namespace rivano
