#pragma once

// The conversions between GBK (code page 936), UTF-8 (65001) and UTF-16.
// Code page 0, the ANSI code page, is 936 in this program. UTF-16 travels as
// little-endian code units in a ByteSet. Conversions never throw: a failed
// one gives the empty value.

#include <string>
#include <string_view>

#include "web/text.h"

namespace rivano {

inline constexpr int kCodePageAnsi = 0;
inline constexpr int kCodePageGbk = 936;
inline constexpr int kCodePageUtf8 = 65001;

// Whether the system's converter for code page 936 was found (glibc's gconv
// modules); without it every conversion gives the empty text.
bool CodePageReady();
// Names another converter before the first conversion, so that a test can
// play a system that lacks code page 936.
void UseCodePageForTesting(const char* iconvName);

TextValue Utf8ToGbk(std::string_view text);
// The same into `out`, whose memory is used again when it is of the size
// the text needs (within half to twice): a large page decoded load after
// load is not fresh memory each time.
void Utf8ToGbkInto(std::string_view text, TextValue& out);
// Utf8ToGbkInto of a text given piece by piece, as a body arrives: `out`
// holds the same bytes once Finish is called, wherever the pieces were cut.
class Utf8ToGbkStream {
public:
    explicit Utf8ToGbkStream(TextValue& out);
    // The whole text's length, when known before its first piece: `out` is
    // sized once (and its memory used again as Utf8ToGbkInto does).
    void Expect(size_t length);
    void Append(std::string_view piece);
    void Finish();

private:
    TextValue& out_;
    size_t used_ = 0;  // bytes of out_ written
    // The start of a character cut at the end of the last piece.
    unsigned char carry_[3];
    size_t carried_ = 0;
    bool ended_ = false;  // a zero byte ended the text, or there is no code page
};

// With its terminating zero unit.
ByteSet ToUtf16(std::string_view text, int codePage = kCodePageUtf8);
TextValue FromUtf16(const ByteSet& bytes, int codePage = kCodePageAnsi);
ByteSet GbkToUtf16(std::string_view text);
ByteSet GbkToUtf16Bytes(std::string_view text, bool dropTerminator = false);
TextValue Utf16ToGbk(const ByteSet& bytes);

// The same conversions on code units, for the regular-expression engine.
// GBK text decodes to characters of the basic plane only: the UTF-16 that
// GbkToUtf16 and GbkToUnits make never holds a surrogate.
std::u16string GbkToUnits(std::string_view text);
TextValue UnitsToGbk(std::u16string_view units);
// GBK decoded into `out`, which has room for text.size() units, up to the
// first zero byte (nothing without the code page); returns the units made.
// `asciiAndPairs`, when given, is told whether the text is all ASCII bytes
// and pairs that their characters are encoded as again: then UnitsToGbk of
// the units gives it back byte for byte, each unit past ASCII two bytes.
size_t GbkToUnitsAt(std::string_view text, char16_t* out, bool* asciiAndPairs = nullptr);
// UnitsToGbk of n units written at `out`, which may be the units' own
// memory at or before them (bytes never pass the unit they come from);
// returns the end of what was written.
char* UnitsToGbkAt(const char16_t* units, size_t n, char* out);
std::string UnitsToUtf8(std::u16string_view units);
// UTF-16 byte sets and code units, both ways; an odd last byte is ignored.
ByteSet UnitsToBytes(std::u16string_view units, bool terminator);
std::u16string BytesToUnits(const ByteSet& bytes, size_t first = 0,
                            size_t count = std::u16string::npos);
// Number of GBK bytes that UnitsToGbk makes of these units.
size_t GbkLengthOfUnits(std::u16string_view units);

}  // namespace rivano
