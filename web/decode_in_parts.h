#pragma once

// A text of some megabytes decoded to UTF-16 units in parts at once, each
// part on a thread of its own (web/parts.h). The rule: the units are those
// the one pass over the whole makes, up to the first zero byte. A part
// starts at a byte below 0x40, which is never the second byte of a GBK
// pair, so each part starts a character; the parts' units are counted
// first, to know where each part's go. The code-page routines use it from
// a megabyte of text, where it earns its place (bench/README.md).

#include <cstddef>
#include <functional>
#include <string_view>

namespace rivano {

// `count` gives a part's units and says whether it holds a zero byte and
// whether any of its bytes decode to another; `decode` writes a part's
// units at `to`; `whole` is the one pass over the whole text, for a text
// too small for parts, and says whether any byte decodes to another.
// Returns the units made; `changes` is set when any byte decoded to another.
size_t DecodeInParts(
    std::string_view text, char16_t* out, bool& changes,
    const std::function<size_t(std::string_view part, bool& zero, bool& change)>& count,
    const std::function<void(std::string_view part, char16_t* to)>& decode,
    const std::function<size_t(bool& change)>& whole);

}  // namespace rivano
