#pragma once

// What a match must contain, and a search for it from the back: a run is
// pruned where a literal its every match needs does not occur any more.

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rivano {

// The literal runs that every match must contain after its start, in the
// simple patterns that pages are cut with; nullopt where the pattern uses
// anything this reading does not follow (alternation, look-around,
// back-references, escapes it does not know).
std::optional<std::vector<std::u16string>> RequiredLiterals(std::u16string_view pattern);

// Offset of the last occurrence of needle in s, or npos; caseless folds as
// PCRE2's caseless matching does for ASCII letters.
size_t LastOccurrence(std::u16string_view s, std::u16string_view needle, bool caseless);

}  // namespace rivano
