#pragma once

// A large subject searched, and its GBK made back, in parts at once
// (regex/in_parts.cpp states the rule). Inside the regex library only.

#include <cstddef>
#include <string_view>
#include <vector>

#include "regex/search_loop.h"

namespace rivano::search {

// The parts a search with global matching over `units` runs in; under two,
// it runs in one loop.
unsigned PartsForSearch(size_t units);
// Every match of the one loop over the whole, found in `parts` loops at
// once and joined, into `out`; false (and `out` empty) when a part's
// search failed: the caller then searches in one loop, which says why.
bool SearchInParts(const Searches& search, pcre2_match_data* md, pcre2_match_context* context,
                   unsigned parts, std::vector<Offset>& out);

// The parts the narrowing of `units` runs in; under two, in one pass.
unsigned PartsForNarrowing(size_t units);
// NarrowWithOffsets for matches in order, in `parts` at once.
size_t NarrowInParts(char16_t* units, size_t count, RegexObject::Matches& m, unsigned parts);
// For units that give their GBK back byte for byte (each unit past ASCII
// two bytes): `gbk` copied over the units' memory, each offset into the
// units turned into its offset into the GBK; matches in order. Returns
// the number of bytes.
size_t CopyBackWithOffsets(char16_t* units, size_t count, std::string_view gbk,
                           RegexObject::Matches& m);

}  // namespace rivano::search
