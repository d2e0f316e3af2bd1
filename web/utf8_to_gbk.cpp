#include <algorithm>
#include <bit>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "web/codepage.h"
#include "web/codepage_tables.h"
#include "web/page_buffer.h"

// UTF-8 straight to GBK, as a page's body arrives.

namespace rivano {

using namespace codepage;

TextValue Utf8ToGbk(std::string_view text) {
    TextValue out;
    Utf8ToGbkInto(text, out);
    return out;
}

namespace {

// Copies the run of ASCII bytes at s to o; returns its length. Sixteen
// bytes at a time, copied as they are checked: the bytes past the run are
// written too (o has room for n), for the caller to write over.
size_t CopyAscii(const unsigned char* s, size_t n, char* o) {
    size_t i = 0;
#if defined(__SSE2__)
    while (i + 16 <= n) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s + i));
        _mm_storeu_si128(reinterpret_cast<__m128i*>(o + i), v);
        const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
        if (high != 0) return i + static_cast<size_t>(std::countr_zero(high));
        i += 16;
    }
#endif
    for (; i < n && s[i] < 0x80; ++i) o[i] = static_cast<char>(s[i]);
    return i;
}

// UTF-8 at s (n bytes, no zero among them) to GBK at o, which has room for
// n bytes (GBK is never longer, byte for byte of what is read). A
// character is decoded only where its longest form fits before n, unless
// the text ends at n: what is left (under four bytes) waits for the bytes
// that follow. Returns the bytes read.
size_t ConvertUtf8(const unsigned char* s, size_t n, bool ends, char*& o, const Gbk936& t) {
    size_t i = 0;
    while (i < n) {
        const unsigned char c = s[i];
        if (c < 0x80) {
            const size_t run = CopyAscii(s + i, n - i, o);
            o += run;
            i += run;
            continue;
        }
        if (!ends && n - i < 4) break;
        const char32_t cp = DecodeUtf8(s, n, i);
        o = PutGbkCode(o, cp < 0x10000 ? t.fromUnicode[cp] : 0);
    }
    return i;
}

// Readies `out` to take a text of about n bytes over what it holds: its
// memory is kept when it is of that size (within half to twice), and so is
// what it holds, which the text is written over (a text made longer is
// filled first). Fresh memory has room for a text a little longer, as the
// next page of a category often is.
void PrepareForText(TextValue& out, size_t n) {
    if (out.capacity() >= n && out.capacity() / 2 <= n) return;
    TextValue().swap(out);
    out.reserve(n + n / 16);
    AdviseHugePages(out.data(), out.capacity());
}

}  // namespace

void Utf8ToGbkInto(std::string_view text, TextValue& out) {
    // UTF-8 straight to GBK in one pass: the same bytes as going through
    // UTF-16, without the intermediate text. The result is never longer
    // than the input, so the buffer is sized once.
    Utf8ToGbkStream stream(out);
    stream.Expect(UpToZero(text).size());
    stream.Append(text);
    stream.Finish();
}

Utf8ToGbkStream::Utf8ToGbkStream(TextValue& out) : out_(out) {
    ended_ = !Tables().ok;
}

void Utf8ToGbkStream::Expect(size_t length) {
    if (used_ == 0 && carried_ == 0) PrepareForText(out_, length);
}

void Utf8ToGbkStream::Append(std::string_view piece) {
    if (ended_) return;
    const size_t zero = piece.find('\0');
    const bool ends = zero != std::string_view::npos;
    if (ends) piece = piece.substr(0, zero);
    // Room for all of it: GBK is never longer than the UTF-8 it comes from.
    // Grown no further than that, so that memory kept from a larger text,
    // or for a longer one, is touched only as far as this one needs.
    const size_t need = used_ + carried_ + piece.size();
    if (out_.size() < need) {
        if (out_.capacity() < need) out_.reserve(std::max(need, 2 * out_.capacity()));
        out_.resize(need);
    }
    const Gbk936& t = Tables();
    char* o = out_.data() + used_;
    const auto* s = reinterpret_cast<const unsigned char*>(piece.data());
    size_t from = 0;
    if (carried_ > 0) {
        // The character cut at the last piece's end, with what follows it.
        unsigned char joined[sizeof carry_ + 3];
        std::memcpy(joined, carry_, carried_);
        const size_t more = std::min<size_t>(3, piece.size());
        std::memcpy(joined + carried_, s, more);
        // Ends with the text only if the piece is all in it.
        const size_t read =
            ConvertUtf8(joined, carried_ + more, ends && more == piece.size(), o, t);
        if (read < carried_) {  // still cut: the piece was too short
            std::memmove(carry_, joined + read, carried_ + more - read);
            carried_ += more - read;
            used_ = static_cast<size_t>(o - out_.data());
            return;
        }
        from = read - carried_;
        carried_ = 0;
    }
    from += ConvertUtf8(s + from, piece.size() - from, ends, o, t);
    carried_ = piece.size() - from;
    std::memcpy(carry_, s + from, carried_);
    used_ = static_cast<size_t>(o - out_.data());
    ended_ = ends;
}

void Utf8ToGbkStream::Finish() {
    if (carried_ > 0 && !ended_) {
        char* o = out_.data() + used_;
        ConvertUtf8(carry_, carried_, true, o, Tables());
        used_ = static_cast<size_t>(o - out_.data());
    }
    carried_ = 0;
    ended_ = true;
    out_.resize(used_);
    // Far more memory than the text, kept from a larger one, goes.
    if (out_.capacity() > (size_t(1) << 20) && out_.capacity() / 2 > used_)
        TextValue(out_).swap(out_);
}

}  // namespace rivano
