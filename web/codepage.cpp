#include "web/codepage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <cstring>

#include "web/codepage_tables.h"
#include "web/decode_in_parts.h"
#include "web/page_buffer.h"

namespace rivano {

using namespace codepage;

namespace {

// Length of the leading run of ASCII bytes, eight at a time.
size_t AsciiRun(const unsigned char* s, size_t n) {
    size_t i = 0;
    while (i + 8 <= n) {
        std::uint64_t w;
        std::memcpy(&w, s + i, 8);
        if (w & 0x8080808080808080ull) break;
        i += 8;
    }
    while (i < n && s[i] < 0x80) ++i;
    return i;
}

// Widens a run of ASCII bytes other than zero (where a text ends) at s into
// units at o; returns how many. Without kWrite, only measures the run.
template <bool kWrite = true>
size_t WidenAscii(const unsigned char* s, size_t n, char16_t* o) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i zero = _mm_setzero_si128();
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        if ((_mm_movemask_epi8(v) | _mm_movemask_epi8(_mm_cmpeq_epi8(v, zero))) != 0) break;
        if constexpr (kWrite) {
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), _mm_unpacklo_epi8(v, zero));
            _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i + 8), _mm_unpackhi_epi8(v, zero));
        }
        i += 16;
    }
#endif
    while (i < n && s[i] < 0x80 && s[i] != 0) {
        if constexpr (kWrite) o[i] = s[i];
        ++i;
    }
    return i;
}

// Narrows a run of ASCII units at u into bytes at o, up to a zero unit or a
// unit beyond ASCII; returns how many.
size_t NarrowAscii(const char16_t* u, size_t n, char* o) {
    size_t i = 0;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    // Units of ASCII other than zero: below 0x80, and their bytes packed
    // are then all above zero.
    while (i + 16 <= n) {
        const __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
        const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i + 8));
        const __m128i wide = _mm_and_si128(_mm_or_si128(a, b), high);
        const __m128i bytes = _mm_packus_epi16(a, b);
        if (_mm_movemask_epi8(_mm_cmpeq_epi16(wide, zero)) != 0xFFFF ||
            _mm_movemask_epi8(_mm_cmpeq_epi8(bytes, zero)) != 0)
            break;
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), bytes);
        i += 16;
    }
    while (i + 8 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
        const __m128i ascii = _mm_cmpeq_epi16(_mm_and_si128(v, high), zero);
        if (_mm_movemask_epi8(_mm_andnot_si128(_mm_cmpeq_epi16(v, zero), ascii)) != 0xFFFF) break;
        _mm_storel_epi64(reinterpret_cast<__m128i*>(o + i), _mm_packus_epi16(v, v));
        i += 8;
    }
#endif
    while (i < n && u[i] < 0x80 && u[i] != 0) {
        o[i] = static_cast<char>(u[i]);
        ++i;
    }
    return i;
}

// Decodes GBK text, up to a zero byte, into units at `out`, which has room
// for text.size() units (never more are made); returns the number made.
// Without kWrite, only counts them (`out` unused). `ended`, when given, is
// told whether a zero byte ended the text; `changes`, when given, whether
// any of it is not ASCII or a pair that its unit gives back.
template <bool kWrite>
size_t DecodeGbk(std::string_view text, char16_t* out, const Gbk936& t, bool* ended = nullptr,
                 bool* changes = nullptr) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    char16_t* o = out;
    size_t made = 0;
    size_t i = 0;
    auto put = [&](char16_t u) {
        if constexpr (kWrite) *o++ = u;
        ++made;
    };
    while (i < n) {
        const size_t run = WidenAscii<kWrite>(s + i, n - i, o);
        if constexpr (kWrite) o += run;
        made += run;
        i += run;
        if (i >= n) break;
        const unsigned char c = s[i];
        if (c == 0) {  // the text ends here
            if (ended) *ended = true;
            break;
        }
        if (c == 0x80) {
            put(0x20AC);
            ++i;
            if (changes) *changes = true;
        } else if (c == 0xFF) {
            put(0xF8F5);
            ++i;
            if (changes) *changes = true;
        } else {
            const unsigned char trail = i + 1 < n ? s[i + 1] : 0;
            const char16_t u =
                (trail >= 0x40 && trail <= 0xFE) ? t.toUnicode[c - 0x81][trail - 0x40] : 0;
            if (u) {
                put(u);
                if (changes && t.pairChanges[c - 0x81][trail - 0x40]) *changes = true;
                i += 2;
            } else {
                if (changes) *changes = true;
                // An invalid pair: the lead byte alone becomes the default
                // character and the next byte is read afresh.
                put(kDefaultChar);
                ++i;
            }
        }
    }
    return made;
}

void DecodeUtf8Into(std::string_view text, std::u16string& out) {
    const auto* s = reinterpret_cast<const unsigned char*>(text.data());
    const size_t n = text.size();
    size_t i = 0;
    while (i < n) {
        const size_t run = AsciiRun(s + i, n - i);
        for (size_t k = 0; k < run; ++k) out.push_back(s[i + k]);
        i += run;
        if (i >= n) break;
        const char32_t cp = DecodeUtf8(s, n, i);
        if (cp >= 0x10000) {
            out.push_back(static_cast<char16_t>(0xD7C0 + (cp >> 10)));
            out.push_back(static_cast<char16_t>(0xDC00 | (cp & 0x3FF)));
        } else {
            out.push_back(static_cast<char16_t>(cp));
        }
    }
}

std::u16string_view UnitsUpToZero(std::u16string_view u) {
    const size_t z = u.find(u'\0');
    return z == std::u16string_view::npos ? u : u.substr(0, z);
}

bool IsHigh(char16_t u) {
    return u >= 0xD800 && u <= 0xDBFF;
}
bool IsLow(char16_t u) {
    return u >= 0xDC00 && u <= 0xDFFF;
}

}  // namespace

ByteSet UnitsToBytes(std::u16string_view units, bool terminator) {
    ByteSet out((units.size() + (terminator ? 1 : 0)) * 2);
    if constexpr (std::endian::native == std::endian::little) {
        if (!units.empty()) std::memcpy(out.data(), units.data(), units.size() * 2);
    } else {
        size_t k = 0;
        for (char16_t u : units) {
            out[k++] = static_cast<std::uint8_t>(u & 0xFF);
            out[k++] = static_cast<std::uint8_t>(u >> 8);
        }
    }
    return out;  // the terminator bytes are already zero
}

std::u16string BytesToUnits(const ByteSet& bytes, size_t first, size_t count) {
    const size_t total = bytes.size() / 2;
    first = std::min(first, total);
    count = std::min(count, total - first);
    std::u16string units(count, u'\0');
    if constexpr (std::endian::native == std::endian::little) {
        if (count) std::memcpy(units.data(), bytes.data() + 2 * first, count * 2);
    } else {
        for (size_t k = 0; k < count; ++k)
            units[k] =
                static_cast<char16_t>(bytes[2 * (first + k)] | bytes[2 * (first + k) + 1] << 8);
    }
    return units;
}

std::u16string GbkToUnits(std::string_view text) {
    const Gbk936& t = Tables();
    std::u16string out;
    if (!t.ok) return out;
    out.resize(text.size());
    out.resize(DecodeGbk<true>(text, out.data(), t));
    return out;
}

size_t GbkToUnitsAt(std::string_view text, char16_t* out, bool* asciiAndPairs) {
    const Gbk936& t = Tables();
    bool changes = !t.ok;
    // A text of some megabytes in parts at once; each part's units are
    // counted first, to know where they go.
    const size_t made =
        !t.ok ? 0
              : DecodeInParts(
                    text, out, changes,
                    [&](std::string_view part, bool& zero, bool& change) {
                        return DecodeGbk<false>(part, nullptr, t, &zero, &change);
                    },
                    [&](std::string_view part, char16_t* to) { DecodeGbk<true>(part, to, t); },
                    [&](bool& change) { return DecodeGbk<true>(text, out, t, nullptr, &change); });
    if (asciiAndPairs) *asciiAndPairs = !changes;
    return made;
}

namespace {

// UnitsToGbk's conversion, written at `o`, which may be the units' own
// memory: a character's bytes are written only once its unit is read, and
// never past that unit. Returns the end of the bytes written.
char* NarrowToGbk(const char16_t* units, size_t n, char* o, const Gbk936& t) {
    for (size_t i = 0; i < n;) {
        const size_t run = NarrowAscii(units + i, n - i, o);
        o += run;
        i += run;
        if (i >= n) break;
        const char16_t u = units[i++];
        if (u == 0) break;  // the text ends at a zero unit
        std::uint16_t g = 0;
        if (IsHigh(u) || IsLow(u)) {
            // One default character for a whole pair, as for a lone half.
            if (IsHigh(u) && i < n && IsLow(units[i])) ++i;
        } else {
            g = t.fromUnicode[u];
        }
        o = PutGbkCode(o, g);
    }
    return o;
}

}  // namespace

TextValue UnitsToGbk(std::u16string_view units) {
    const Gbk936& t = Tables();
    TextValue out;
    if (!t.ok) return out;
    out.resize(units.size() * 2);
    char* end = NarrowToGbk(units.data(), units.size(), out.data(), t);
    out.resize(static_cast<size_t>(end - out.data()));
    return out;
}

char* UnitsToGbkAt(const char16_t* units, size_t n, char* out) {
    const Gbk936& t = Tables();
    return t.ok ? NarrowToGbk(units, n, out, t) : out;
}

size_t GbkLengthOfUnits(std::u16string_view units) {
    const Gbk936& t = Tables();
    size_t n = 0;
    for (size_t i = 0; i < units.size(); ++i) {
        const char16_t u = units[i];
        if (u == 0) break;
        if (u < 0x80) {
            ++n;
        } else if (IsHigh(u) || IsLow(u)) {
            if (IsHigh(u) && i + 1 < units.size() && IsLow(units[i + 1])) ++i;
            ++n;
        } else {
            const std::uint16_t g = t.fromUnicode[u];
            n += (g >= 0x100) ? 2 : 1;
        }
    }
    return n;
}

std::string UnitsToUtf8(std::u16string_view units) {
    std::string out;
    units = UnitsUpToZero(units);
    out.reserve(units.size() * 3);
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t cp = units[i];
        if (IsHigh(units[i]) && i + 1 < units.size() && IsLow(units[i + 1])) {
            cp = 0x10000 + ((cp - 0xD800) << 10) + (units[++i] - 0xDC00);
        } else if (IsHigh(units[i]) || IsLow(units[i])) {
            cp = kReplacement;
        }
        if (cp < 0x80) {
            out.push_back(static_cast<char>(cp));
        } else if (cp < 0x800) {
            out.push_back(static_cast<char>(0xC0 | cp >> 6));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else if (cp < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | cp >> 12));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | cp >> 18));
            out.push_back(static_cast<char>(0x80 | (cp >> 12 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp >> 6 & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (cp & 0x3F)));
        }
    }
    return out;
}

ByteSet ToUtf16(std::string_view text, int codePage) {
    text = UpToZero(text);
    std::u16string units;
    if (codePage == kCodePageUtf8) {
        units.reserve(text.size());
        DecodeUtf8Into(text, units);
    } else if (codePage == kCodePageGbk || codePage == kCodePageAnsi) {
        if (!Tables().ok) return {};
        units.resize(text.size());
        units.resize(DecodeGbk<true>(text, units.data(), Tables()));
    } else {
        return {};
    }
    return UnitsToBytes(units, true);
}

TextValue FromUtf16(const ByteSet& bytes, int codePage) {
    const std::u16string units = BytesToUnits(bytes);
    if (codePage == kCodePageUtf8) return UnitsToUtf8(units);
    if (codePage == kCodePageGbk || codePage == kCodePageAnsi) return UnitsToGbk(units);
    return {};
}

namespace {

// GBK decoded straight into the byte set, without a second copy of the
// units.
ByteSet GbkToUnitBytes(std::string_view text, bool terminator) {
    const Gbk936& t = Tables();
    if (!t.ok) return {};
    if constexpr (std::endian::native != std::endian::little) {
        return UnitsToBytes(GbkToUnits(text), terminator);
    } else {
        ByteSet out((text.size() + 1) * 2);
        // operator new aligns the bytes for any unit type.
        const size_t n = DecodeGbk<true>(text, reinterpret_cast<char16_t*>(out.data()), t);
        out.resize((n + (terminator ? 1 : 0)) * 2);
        if (terminator) out[2 * n] = out[2 * n + 1] = 0;
        return out;
    }
}

}  // namespace

ByteSet GbkToUtf16(std::string_view text) {
    return GbkToUnitBytes(text, true);
}

ByteSet GbkToUtf16Bytes(std::string_view text, bool dropTerminator) {
    return text.empty() ? ByteSet() : GbkToUnitBytes(text, !dropTerminator);
}

namespace {

// The letters GBK holds precomposed, as a base and one combining mark
// (grave, acute, circumflex, macron, diaeresis, caron): the pinyin vowels
// with their tones, ü and its tones (from ü, itself a u with a diaeresis),
// ê, ḿ, ń, ň, ǹ and ё/Ё. A letter the converter lacks (ḿ and ǹ in glibc's
// CP936) is not composed, so it converts as two characters, as before.
struct Composition {
    char16_t base, mark, composed;
};
constexpr Composition kCompositions[] = {
    {u'a', 0x304, 0x101}, {u'a', 0x301, 0xE1},  {u'a', 0x30C, 0x1CE},  {u'a', 0x300, 0xE0},
    {u'e', 0x304, 0x113}, {u'e', 0x301, 0xE9},  {u'e', 0x30C, 0x11B},  {u'e', 0x300, 0xE8},
    {u'i', 0x304, 0x12B}, {u'i', 0x301, 0xED},  {u'i', 0x30C, 0x1D0},  {u'i', 0x300, 0xEC},
    {u'o', 0x304, 0x14D}, {u'o', 0x301, 0xF3},  {u'o', 0x30C, 0x1D2},  {u'o', 0x300, 0xF2},
    {u'u', 0x304, 0x16B}, {u'u', 0x301, 0xFA},  {u'u', 0x30C, 0x1D4},  {u'u', 0x300, 0xF9},
    {u'u', 0x308, 0xFC},  {0xFC, 0x304, 0x1D6}, {0xFC, 0x301, 0x1D8},  {0xFC, 0x30C, 0x1DA},
    {0xFC, 0x300, 0x1DC}, {u'e', 0x302, 0xEA},  {u'm', 0x301, 0x1E3F}, {u'n', 0x301, 0x144},
    {u'n', 0x30C, 0x148}, {u'n', 0x300, 0x1F9}, {0x435, 0x308, 0x451}, {0x415, 0x308, 0x401},
};

bool IsCombiningMark(char16_t u) {
    return u >= 0x300 && u <= 0x36F;
}

// A letter followed by combining marks becomes the code page's precomposed
// letter, one mark at a time (u, diaeresis, macron: ü, then ǖ).
std::u16string ComposeForGbk(std::u16string_view units) {
    const Gbk936& t = Tables();
    std::u16string out;
    out.reserve(units.size());
    for (const char16_t u : units) {
        if (IsCombiningMark(u) && !out.empty()) {
            const char16_t base = out.back();
            const auto* c =
                std::find_if(std::begin(kCompositions), std::end(kCompositions),
                             [&](const Composition& k) { return k.base == base && k.mark == u; });
            if (c != std::end(kCompositions) && t.fromUnicode[c->composed] != 0) {
                out.back() = c->composed;
                continue;
            }
        }
        out.push_back(u);
    }
    return out;
}

}  // namespace

TextValue Utf16ToGbk(const ByteSet& bytes) {
    // The composite check: decomposed letters convert as the precomposed
    // letter where the code page has one.
    if (bytes.empty()) return {};
    return UnitsToGbk(ComposeForGbk(BytesToUnits(bytes)));
}

}  // namespace rivano
