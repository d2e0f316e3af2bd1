#include "web/codepage_tables.h"

#include <iconv.h>

#include "web/codepage.h"

namespace rivano {
namespace codepage {
namespace {

const char* g_codePageName = "CP936";

struct IconvHandle {
    iconv_t cd;
    IconvHandle(const char* to, const char* from) : cd(iconv_open(to, from)) {}
    ~IconvHandle() {
        if (valid()) iconv_close(cd);
    }
    IconvHandle(const IconvHandle&) = delete;
    IconvHandle& operator=(const IconvHandle&) = delete;
    bool valid() const { return cd != reinterpret_cast<iconv_t>(-1); }
    // Converts one short sequence; returns the number of output bytes or 0.
    size_t Convert(const char* in, size_t inLen, char* out, size_t outCap) {
        iconv(cd, nullptr, nullptr, nullptr, nullptr);
        char* ip = const_cast<char*>(in);
        char* op = out;
        size_t il = inLen, ol = outCap;
        if (iconv(cd, &ip, &il, &op, &ol) == static_cast<size_t>(-1) || il != 0) return 0;
        return outCap - ol;
    }
};

}  // namespace

const Gbk936& Tables() {
    static const Gbk936* tables = [] {
        auto* t = new Gbk936;
        IconvHandle decode("UTF-16LE", g_codePageName);
        IconvHandle encode(g_codePageName, "UTF-16LE");
        if (!decode.valid() || !encode.valid()) return t;
        char out[8];
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                if (trail == 0x7F) continue;
                const char in[2] = {static_cast<char>(lead), static_cast<char>(trail)};
                if (decode.Convert(in, 2, out, sizeof out) == 2) {
                    const auto u = static_cast<char16_t>(static_cast<unsigned char>(out[0]) |
                                                         static_cast<unsigned char>(out[1]) << 8);
                    // Decoded text holds no surrogates (the regular-expression
                    // engine relies on it); code page 936 maps to none.
                    if (u < 0xD800 || u > 0xDFFF)
                        t->toUnicode[static_cast<size_t>(lead - 0x81)]
                                    [static_cast<size_t>(trail - 0x40)] = u;
                }
            }
        }
        for (unsigned c = 0x80; c <= 0xFFFF; ++c) {
            if (c >= 0xD800 && c <= 0xDFFF) continue;
            const char in[2] = {static_cast<char>(c & 0xFF), static_cast<char>(c >> 8)};
            const size_t n = encode.Convert(in, 2, out, sizeof out);
            if (n == 1) t->fromUnicode[c] = static_cast<unsigned char>(out[0]);
            if (n == 2)
                t->fromUnicode[c] = static_cast<std::uint16_t>(
                    static_cast<unsigned char>(out[0]) << 8 | static_cast<unsigned char>(out[1]));
        }
        // Characters iconv decodes but will not encode (the user-defined
        // areas) map back to where they came from, as the system's code
        // page round-trips them.
        for (int lead = 0x81; lead <= 0xFE; ++lead) {
            for (int trail = 0x40; trail <= 0xFE; ++trail) {
                const char16_t u = t->toUnicode[static_cast<size_t>(lead - 0x81)]
                                               [static_cast<size_t>(trail - 0x40)];
                if (u >= 0x80 && t->fromUnicode[u] == 0)
                    t->fromUnicode[u] = static_cast<std::uint16_t>(lead << 8 | trail);
            }
        }
        // The system's code page 936 also gives 0xFF a private-use character.
        t->fromUnicode[0xF8F5] = 0xFF;
        for (size_t lead = 0; lead < t->toUnicode.size(); ++lead)
            for (size_t trail = 0; trail < t->toUnicode[lead].size(); ++trail)
                if (const char16_t u = t->toUnicode[lead][trail])
                    t->pairChanges[lead][trail] =
                        t->fromUnicode[u] != ((lead + 0x81) << 8 | (trail + 0x40));
        t->ok = true;
        return t;
    }();
    return *tables;
}

[[gnu::noinline]] char32_t DecodeUtf8Rare(const unsigned char* s, size_t n, size_t& i) {
    const unsigned char c = s[i++];
    int need;
    unsigned char lower = 0x80, upper = 0xBF;
    char32_t cp;
    if (c >= 0xC2 && c <= 0xDF) {
        need = 1, cp = c & 0x1F;
    } else if (c >= 0xE0 && c <= 0xEF) {
        need = 2, cp = c & 0x0F;
        if (c == 0xE0) lower = 0xA0;
        if (c == 0xED) upper = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        need = 3, cp = c & 0x07;
        if (c == 0xF0) lower = 0x90;
        if (c == 0xF4) upper = 0x8F;
    } else {
        return kReplacement;
    }
    for (int k = 0; k < need; ++k) {
        if (i >= n || s[i] < lower || s[i] > upper) return kReplacement;
        cp = cp << 6 | (s[i++] & 0x3F);
        lower = 0x80, upper = 0xBF;
    }
    return cp;
}

}  // namespace codepage

bool CodePageReady() {
    return codepage::Tables().ok;
}

void UseCodePageForTesting(const char* iconvName) {
    codepage::g_codePageName = iconvName;
}

}  // namespace rivano
