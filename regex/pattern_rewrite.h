#pragma once

// The pattern as PCRE2 is given it, and how it may be run.

#include <string>
#include <string_view>

namespace rivano {

// The pattern as PCRE2 is given it, the same language written in ways its
// JIT runs faster or that its options cannot express:
//  - a class of a set and its complement ([\s\S], [\d\D], [\w\W]) is
//    "any character", which PCRE2 matches as a dot in dot-all mode several
//    times faster than as a class (in UTF mode twice as fast again);
//  - with `skips`, such a lazy scan followed by a literal character c, as
//    in [\s\S]*?data-original=, becomes [^c]*+(?:c[^c]*+)*?: the match
//    can only go on at a c, so the places in between are passed in one
//    possessive run instead of one backtracking step each. The places are
//    tried in the same order, so the matches are the same; a run through
//    millions of c can exhaust the JIT stack, and the caller then runs the
//    form without skips;
//  - in multiline mode a line ends at a carriage return as well as at a
//    line feed, while a dot still stands for everything but a line feed:
//    so the newline convention stays LF, and each anchor outside a class
//    and not escaped also accepts the carriage-return side.
std::u16string RewritePattern(std::u16string_view pattern, bool multiline, bool skips);

// Whether the pattern means the same read unit by unit as in UTF mode over
// a subject without surrogates (every subject): its characters have no case beyond ASCII
// (the Chinese ones have none) and its escapes are the ones that stand for
// ASCII classes or characters. Caseless UTF mode also lets k and s stand
// for the Kelvin and long s signs, but code page 936 has neither, so no
// subject holds them. PCRE2 runs such patterns about twice as fast without
// UTF mode's character decoding and case tables.
bool ReadsAsUnits(std::u16string_view pattern);

}  // namespace rivano
