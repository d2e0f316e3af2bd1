/*
 * Reads off a pattern the texts that each of its matches must contain, and finds the last place
 * where such a text occurs in a subject. The first half walks the pattern once from left to right,
 * ends a run wherever the matched text stops being fixed, and gives up on syntax it cannot follow.
 * The second half jumps back from one possible first unit to the next and compares the rest there.
 * The two share no state.
 */
#include "regex/required_literals.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <cctype>

namespace rivano {
namespace {

// Folds what PCRE2's caseless matching lets stand for an ASCII letter.
char16_t FoldForSearch(char16_t u) {
    // Only A to Z fold by offset; other units outside the two special cases compare as they are,
    // so case pairs beyond ASCII stay distinct.
    if (u >= 'A' && u <= 'Z') return static_cast<char16_t>(u + 32);
    if (u == 0x212A) return 'k';  // Kelvin sign
    if (u == 0x017F) return 's';  // long s
    return u;
}

// The last index below `end` that holds one of the three units, or npos.
size_t LastOfAny(std::u16string_view s, size_t end, const char16_t (&units)[3]) {
    size_t i = end;
#if defined(__SSE2__)
    // Eight units at a time from the back: a page is mostly text that is
    // none of them.
    const __m128i a = _mm_set1_epi16(static_cast<short>(units[0]));
    const __m128i b = _mm_set1_epi16(static_cast<short>(units[1]));
    const __m128i c = _mm_set1_epi16(static_cast<short>(units[2]));
    while (i >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i - 8));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, a), _mm_cmpeq_epi16(v, b)),
                                         _mm_cmpeq_epi16(v, c));
        // The mask has two bits per unit, so the highest set bit halved is the last hit. With hits
        // in units 2 and 5 the top bit is 11, and 11 / 2 gives 5.
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0)
            return i - 8 +
                   static_cast<size_t>((31 - __builtin_clz(static_cast<unsigned>(mask))) / 2);
        i -= 8;
    }
#endif
    // Takes the fewer than eight units left at the front, or the whole range without SSE2.
    while (i-- > 0)
        if (s[i] == units[0] || s[i] == units[1] || s[i] == units[2]) return i;
    return std::u16string_view::npos;
}

}  // namespace

// For id="(.*?)" the result is the two runs id=" and ". An empty list means that nothing is
// required, unlike nullopt, which means that the pattern was not understood.
std::optional<std::vector<std::u16string>> RequiredLiterals(std::u16string_view p) {
    std::vector<std::u16string> runs;
    std::u16string cur;
    std::vector<size_t> groups;
    auto flush = [&] {
        if (!cur.empty()) runs.push_back(std::move(cur));
        cur.clear();
    };
    // A plus is left out because it still demands one occurrence. A brace counts as optional
    // whatever its numbers, which can only lose a requirement, never invent one.
    auto quantifierAt = [&](size_t i) {
        return i < p.size() && (p[i] == '*' || p[i] == '?' || p[i] == '{');
    };
    size_t i = 0;
    while (i < p.size()) {
        const char16_t c = p[i];
        std::optional<char16_t> literal;
        if (c == '\\') {
            if (i + 1 >= p.size()) return std::nullopt;
            const char16_t e = p[i + 1];
            i += 2;
            if (e == 's' || e == 'S' || e == 'd' || e == 'D' || e == 'w' || e == 'W' || e == 'b' ||
                e == 'B') {
                flush();
                continue;
            }
            if (e == 'n')
                literal = u'\n';
            else if (e == 't')
                literal = u'\t';
            else if (e == 'r')
                literal = u'\r';
            else if (e == 'f')
                literal = u'\f';
            else if (e == 'v')
                literal = u'\v';
            else if (e < 128 && (std::isalnum(e)))
                return std::nullopt;
            else
                literal = e;
        } else if (c == '[') {
            flush();
            ++i;
            if (i < p.size() && p[i] == '^') ++i;
            while (i < p.size() && p[i] != ']') i += (p[i] == '\\') ? 2u : 1u;
            // An escape steps two units, so i may lie past the end here, not just at it.
            if (i >= p.size()) return std::nullopt;
            ++i;
            continue;
        } else if (c == '(') {
            if (i + 1 < p.size() && p[i + 1] == '?') {
                if (i + 2 >= p.size() || p[i + 2] != ':') return std::nullopt;
                // Leaves i on the colon, which the shared step below passes over.
                i += 2;
            }
            flush();
            // Remembers how many runs came before the group, so that closing it can drop just its
            // own, nested groups included: a(b(c)d)?e leaves a and e.
            groups.push_back(runs.size());
            ++i;
            continue;
        } else if (c == ')') {
            if (groups.empty()) return std::nullopt;
            flush();
            const size_t start = groups.back();
            groups.pop_back();
            ++i;
            if (quantifierAt(i)) runs.resize(start);  // an optional group requires nothing
            continue;
        } else if (c == '|') {
            return std::nullopt;
        } else if (c == '.' || c == '^' || c == '$' || c == '*' || c == '+' || c == '?') {
            flush();
            ++i;
            continue;
        } else if (c == '{') {
            flush();
            while (i < p.size() && p[i] != '}') ++i;
            if (i >= p.size()) return std::nullopt;
            ++i;
            continue;
        } else {
            literal = c;
            ++i;
        }
        // The flush comes before the literal is added, so abc?d gives ab and d.
        if (quantifierAt(i)) {
            flush();  // a literal that may be absent
        } else {
            cur.push_back(*literal);
            // More repeats may follow the first, so the run ends after it: ab+c gives ab and c,
            // not abc.
            if (i < p.size() && p[i] == '+') flush();
        }
    }
    if (!groups.empty()) return std::nullopt;
    flush();
    return runs;
}

size_t LastOccurrence(std::u16string_view s, std::u16string_view needle, bool caseless) {
    if (needle.empty()) return s.size();
    if (needle.size() > s.size()) return std::u16string_view::npos;
    // The units that can stand for the needle's first one.
    const char16_t first = caseless ? FoldForSearch(needle[0]) : needle[0];
    char16_t starts[3] = {first, first, first};
    if (caseless && first >= 'a' && first <= 'z') {
        starts[1] = static_cast<char16_t>(first - 32);
        if (first == 'k') starts[2] = 0x212A;
        if (first == 's') starts[2] = 0x017F;
    }
    // One past the last start where the needle still fits: 10 units and a needle of 3 give 8, so
    // at + k stays inside s.
    size_t end = s.size() - needle.size() + 1;
    while (true) {
        const size_t at = LastOfAny(s, end, starts);
        if (at == std::u16string_view::npos) return at;
        size_t k = 1;
        if (caseless) {
            while (k < needle.size() && FoldForSearch(s[at + k]) == FoldForSearch(needle[k])) ++k;
        } else {
            while (k < needle.size() && s[at + k] == needle[k]) ++k;
        }
        if (k == needle.size()) return at;
        // Lowers the bound to the failed start itself, so overlapping candidates are still tried
        // and the loop must end.
        end = at;
    }
}

}  // namespace rivano
