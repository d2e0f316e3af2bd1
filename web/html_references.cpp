/*
 * Turns the character references in GBK text into GBK characters. DecodeHtmlReferences walks the
 * text and hands each "&" it meets to ReadReference, which appends UTF-16 units and returns the
 * length it used, or returns 0 so that the "&" is copied as it stands. Numeric references pass
 * through NumericCharacter, named ones through FindNamed. Replaced text is not scanned again, so
 * "&amp;lt;" gives "&lt;".
 */
#include "web/html_references.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <string>

#include "web/codepage.h"

namespace rivano {
namespace {

struct NamedReference {
    std::string_view name;
    char32_t first;
    char32_t second;  // 0 for none
};

// Must stay sorted by name in byte order: FindNamed searches by halves and would miss names out of
// place. A name that needs its semicolon holds it here.
constexpr NamedReference kNamed[] = {
#include "web/html_entities.inc"
};
constexpr size_t kLongestName = 32;

const NamedReference* FindNamed(std::string_view name) {
    const auto* end = std::end(kNamed);
    const auto* it =
        std::lower_bound(std::begin(kNamed), end, name,
                         [](const NamedReference& r, std::string_view n) { return r.name < n; });
    return it != end && it->name == name ? it : nullptr;
}

bool IsAlnum(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// What a browser makes of a numeric reference's value: the C1 controls as
// windows-1252 reads them, and nothing that is no character.
char32_t NumericCharacter(std::uint32_t value) {
    static constexpr char16_t kC1[32] = {
        0x20AC, 0x81,   0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
        0x2039, 0x0152, 0x8D,   0x017D, 0x8F,   0x90,   0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
        0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x9D,   0x017E, 0x0178};
    // Zero, surrogates and values past the last code point become U+FFFD; the 0x110000 at which
    // ReadReference caps a long number lands here too.
    if (value == 0 || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0xFFFD;
    // For "&#150;" the value is 0x96, so entry 22 gives U+2013.
    if (value >= 0x80 && value <= 0x9F) return kC1[value - 0x80];
    return value;
}

void AppendCharacter(std::u16string& units, char32_t c) {
    if (c < 0x10000) {
        units.push_back(static_cast<char16_t>(c));
        return;
    }
    // Above the 16-bit range a surrogate pair is made: U+1F600 leaves 0xF600, which gives 0xD83D
    // and 0xDE00.
    c -= 0x10000;
    units.push_back(static_cast<char16_t>(0xD800 + (c >> 10)));
    units.push_back(static_cast<char16_t>(0xDC00 + (c & 0x3FF)));
}

// The reference at text[at] (an "&"): its length and the character(s) it
// stands for, or 0 when it is none.
size_t ReadReference(std::string_view text, size_t at, bool inAttribute, std::u16string& units) {
    size_t i = at + 1;
    if (i < text.size() && text[i] == '#') {
        ++i;
        const bool hex = i < text.size() && (text[i] == 'x' || text[i] == 'X');
        if (hex) ++i;
        const size_t digits = i;
        std::uint32_t value = 0;
        for (; i < text.size(); ++i) {
            const char c = text[i];
            int d = -1;
            if (c >= '0' && c <= '9')
                d = c - '0';
            else if (hex && c >= 'a' && c <= 'f')
                d = c - 'a' + 10;
            else if (hex && c >= 'A' && c <= 'F')
                d = c - 'A' + 10;
            if (d < 0) break;
            // The cap keeps a long run of digits from wrapping around to a valid character: even
            // 0x110000 * 16 + 15 fits in 32 bits.
            value = std::min<std::uint32_t>(value * (hex ? 16 : 10) + static_cast<std::uint32_t>(d),
                                            0x110000);
        }
        // "&#" or "&#x" without a digit is no reference.
        if (i == digits) return 0;
        if (i < text.size() && text[i] == ';') ++i;
        AppendCharacter(units, NumericCharacter(value));
        return i - at;
    }
    size_t run = 0;
    while (at + 1 + run < text.size() && run < kLongestName && IsAlnum(text[at + 1 + run])) ++run;
    if (run == 0) return 0;
    const std::string_view name = text.substr(at + 1, run);
    if (at + 1 + run < text.size() && text[at + 1 + run] == ';') {
        std::string withSemicolon(name);
        withSemicolon += ';';
        if (const NamedReference* r = FindNamed(withSemicolon)) {
            AppendCharacter(units, r->first);
            if (r->second) AppendCharacter(units, r->second);
            // The two extra bytes are the "&" and the semicolon.
            return run + 2;
        }
    }
    // A legacy name without its semicolon: the longest that stands at the start.
    for (size_t n = run; n >= 2; --n) {
        const NamedReference* r = FindNamed(name.substr(0, n));
        if (!r) continue;
        const size_t after = at + 1 + n;
        // Keeps a link's "&copy=1" whole. Going on to a shorter name would be pointless, as a
        // letter or digit of this run would follow it.
        if (inAttribute && after < text.size() && (IsAlnum(text[after]) || text[after] == '='))
            return 0;
        AppendCharacter(units, r->first);
        if (r->second) AppendCharacter(units, r->second);
        return n + 1;
    }
    return 0;
}

}  // namespace

TextValue DecodeHtmlReferences(std::string_view gbk, bool inAttribute) {
    if (gbk.find('&') == std::string_view::npos) return TextValue(gbk);
    TextValue out;
    out.reserve(gbk.size());
    std::u16string units;
    for (size_t i = 0; i < gbk.size();) {
        const unsigned char c = static_cast<unsigned char>(gbk[i]);
        // A double-byte character's second byte may look like an ASCII
        // letter, never like "&": the text is walked a character at a time.
        if (c >= 0x81 && c <= 0xFE && i + 1 < gbk.size()) {
            out.append(gbk.substr(i, 2));
            i += 2;
            continue;
        }
        if (c == '&') {
            // ReadReference only appends, so the units of the reference before must go first.
            units.clear();
            if (const size_t length = ReadReference(gbk, i, inAttribute, units)) {
                out += UnitsToGbk(units);
                i += length;
                continue;
            }
        }
        out.push_back(static_cast<char>(c));
        ++i;
    }
    return out;
}

}  // namespace rivano
