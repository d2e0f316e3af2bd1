// The text helpers and conversions on arbitrary bytes.

#include <cstddef>
#include <cstdint>
#include <string>

#include "web/codepage.h"

using namespace rivano;

// Runs one input through the conversions and text helpers. Most results are dropped, so those
// calls only have to finish without a crash; two properties trap: Utf8ToGbk never lengthens its
// input, and GbkLengthOfUnits equals the size UnitsToGbk really produces.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string in(reinterpret_cast<const char*>(data), size);
    // Ranges from 0 to size inclusive, so either part may be empty: 7 bytes starting with 10 give
    // 10 % 8 = 2.
    const size_t cut = size ? data[0] % (size + 1) : 0;
    const std::string a = in.substr(0, cut), b = in.substr(cut);
    (void)TextBetween(b, a.substr(0, a.size() / 2), a.substr(a.size() / 2),
                      size ? data[size - 1] % 8 : 1, cut & 1);
    (void)TextAfterColon(in);
    (void)TrimBlanks(in);
    (void)RemoveBlanks(in);
    (void)LowerAscii(in);
    (void)SplitText(b, a);
    (void)ReplaceAll(b, a, "x", cut & 2);
    (void)FindTextBackward(b, a, static_cast<int>(cut));
    const std::string gbk = Utf8ToGbk(in);
    if (gbk.size() > in.size()) __builtin_trap();
    const ByteSet bytes(data, data + size);
    (void)FromUtf16(bytes, kCodePageUtf8);
    (void)Utf16ToGbk(bytes);
    const std::u16string units = GbkToUnits(in);
    if (GbkLengthOfUnits(units) != UnitsToGbk(units).size()) __builtin_trap();
    (void)GbkToUtf16Bytes(in, cut & 1);
    (void)ToUtf16(in, kCodePageGbk);
    return 0;
}
