#pragma once

// What the code page conversions share, inside web/: code page 936's
// tables, read once from the system's converter, and the steps every
// conversion takes a character at a time.

#include <array>
#include <bitset>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string_view>

namespace rivano::codepage {

constexpr char16_t kReplacement = 0xFFFD;
constexpr unsigned char kDefaultChar = '?';

// Code page 936 as the system maps it, read once from iconv's CP936 into
// two tables so that a page converts in one pass without a call per character.
struct Gbk936 {
    // Double-byte characters: [lead - 0x81][trail - 0x40]; 0 where invalid.
    std::array<std::array<char16_t, 191>, 126> toUnicode{};
    // BMP code point to GBK: 0 unmappable, below 0x100 one byte, else two.
    std::unique_ptr<std::uint16_t[]> fromUnicode{new std::uint16_t[0x10000]()};
    // Pairs whose character is encoded back otherwise: [lead - 0x81] bit
    // (trail - 0x40).
    std::array<std::bitset<191>, 126> pairChanges{};
    bool ok = false;
};

// The tables, built at the first conversion and kept to the end; `ok` is
// false when the system has no converter for code page 936.
const Gbk936& Tables();

inline std::string_view UpToZero(std::string_view s) {
    const size_t z = s.find('\0');
    return z == std::string_view::npos ? s : s.substr(0, z);
}

// Decodes one UTF-8 character at s[i]; an ill-formed sequence gives U+FFFD
// for its maximal valid prefix, as the system's conversion does.
char32_t DecodeUtf8Rare(const unsigned char* s, size_t n, size_t& i);

[[gnu::always_inline]] inline char32_t DecodeUtf8(const unsigned char* s, size_t n, size_t& i) {
    const unsigned char c = s[i];
    if (c >= 0xE1 && c != 0xED && c <= 0xEF && i + 2 < n && (s[i + 1] & 0xC0) == 0x80 &&
        (s[i + 2] & 0xC0) == 0x80) {
        // Most CJK text: a well-formed three-byte sequence with nothing to rule out.
        i += 3;
        return static_cast<char32_t>((c & 0x0F) << 12 | (s[i - 2] & 0x3F) << 6 | (s[i - 1] & 0x3F));
    }
    return DecodeUtf8Rare(s, n, i);
}

// Writes one character's GBK code from the table (0: the default character).
inline char* PutGbkCode(char* o, std::uint16_t g) {
    if (g >= 0x100) {
        o[0] = static_cast<char>(g >> 8);
        o[1] = static_cast<char>(g & 0xFF);
        return o + 2;
    }
    *o = static_cast<char>(g == 0 ? kDefaultChar : g);
    return o + 1;
}

}  // namespace rivano::codepage
