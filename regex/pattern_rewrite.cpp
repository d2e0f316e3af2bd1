#include "regex/pattern_rewrite.h"

#include <algorithm>
#include <cctype>
#include <iterator>

namespace rivano {
namespace {

// Where the quantifier that starts at `at` ends (`at` itself without one):
// *, +, ?, {n}, {n,} or {n,m}, each maybe followed by ? or +.
size_t QuantifierEnd(std::u16string_view p, size_t at) {
    auto digit = [&](size_t k) { return k < p.size() && p[k] >= u'0' && p[k] <= u'9'; };
    size_t k = at;
    if (k < p.size() && (p[k] == u'*' || p[k] == u'+' || p[k] == u'?')) {
        ++k;
    } else if (k < p.size() && p[k] == u'{' && digit(k + 1)) {
        size_t j = k + 1;
        while (digit(j)) ++j;
        if (j < p.size() && p[j] == u',') ++j;
        while (digit(j)) ++j;
        if (j >= p.size() || p[j] != u'}') return at;  // a literal brace
        k = j + 1;
    } else {
        return at;
    }
    if (k < p.size() && (p[k] == u'?' || p[k] == u'+')) ++k;
    return k;
}

// A character that stands for itself where it is written outside a class,
// in extended mode too (where blanks and # are not literals).
bool PlainLiteral(char16_t c) {
    return std::u16string_view(u"\\^$.|?*+()[]{}# \t\n\r\f\v").find(c) == std::u16string_view::npos;
}

}  // namespace

std::u16string RewritePattern(std::u16string_view pattern, bool multiline, bool skips) {
    static constexpr std::u16string_view kAnyClasses[] = {u"[\\s\\S]", u"[\\S\\s]", u"[\\d\\D]",
                                                          u"[\\D\\d]", u"[\\w\\W]", u"[\\W\\w]"};
    std::u16string out;
    out.reserve(pattern.size() + 16);
    bool inClass = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        if (c == u'\\') {
            out += c;
            if (i + 1 < pattern.size()) out += pattern[++i];
        } else if (inClass) {
            // The empty class is allowed, so a bracket always closes it.
            if (c == u']') inClass = false;
            out += c;
        } else if (c == u'[') {
            const auto rest = pattern.substr(i);
            const auto any =
                std::find_if(std::begin(kAnyClasses), std::end(kAnyClasses),
                             [&](std::u16string_view k) { return rest.starts_with(k); });
            if (any != std::end(kAnyClasses)) {
                const size_t q = i + any->size();
                const size_t qEnd = QuantifierEnd(pattern, q);
                const std::u16string_view quantifier = pattern.substr(q, qEnd - q);
                // The literal after the scan, when it is one that must be there.
                const bool literalNext = qEnd < pattern.size() && PlainLiteral(pattern[qEnd]) &&
                                         QuantifierEnd(pattern, qEnd + 1) == qEnd + 1;
                if (skips && quantifier == u"*?" && literalNext) {
                    std::u16string notC = u"[^";
                    if (pattern[qEnd] < 0x80 && !std::isalnum(pattern[qEnd])) notC += u'\\';
                    notC += pattern[qEnd];
                    notC += u']';
                    out += u"(?:" + notC + u"*+(?:" + std::u16string(1, pattern[qEnd]) + notC +
                           u"*+)*?)";
                } else {
                    // The quantifier goes inside the group: a repeated group
                    // would take JIT stack for every character it passes.
                    out += u"(?s:.";
                    out += quantifier;
                    out += u')';
                }
                i = qEnd - 1;
                continue;
            }
            inClass = true;
            out += c;
            if (i + 1 < pattern.size() && pattern[i + 1] == u'^') out += pattern[++i];
        } else if (multiline && c == u'^') {
            out += u"(?:^|(?<=\\r))";
        } else if (multiline && c == u'$') {
            out += u"(?:$|(?=\\r))";
        } else {
            out += c;
        }
    }
    return out;
}

bool ReadsAsUnits(std::u16string_view p) {
    for (size_t i = 0; i < p.size(); ++i) {
        const char16_t c = p[i];
        if (c == u'\\') {
            if (++i >= p.size()) return false;
            const char16_t e = p[i];
            if (e >= 0x80) return false;
            if (std::isalnum(e) &&
                std::u16string_view(u"sSdDwWbBnrtf").find(e) == std::u16string_view::npos)
                return false;  // \u, \x, \p, \Q, back-references and the like
        } else if (c >= 0x80) {
            const bool caseless = (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF) ||
                                  (c >= 0x4E00 && c <= 0x9FFF);
            if (!caseless) return false;
        }
    }
    return true;
}


}  // namespace rivano
