#pragma once

// Text model shared by the whole core. Texts are GBK (code page 936) byte
// strings; UTF-16 travels as little-endian code units in a byte set.
// Positions are 1-based byte positions and a failed search gives -1.
// Searches never match at the second byte of a double-byte character and
// case folding touches ASCII A-Z only.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace rivano {

// GBK text; the empty and the missing text are the same.
using TextValue = std::string;

// A counted byte sequence; the empty and the missing byte set are the same.
using ByteSet = std::vector<std::uint8_t>;

// The 1-based array that splitting a text returns.
class TextArray {
public:
    TextArray() = default;
    explicit TextArray(std::vector<TextValue> items) : items_(std::move(items)) {}

    int Count() const { return static_cast<int>(items_.size()); }
    // index is 1-based, as every caller counts.
    const TextValue& operator[](int index) const { return items_[static_cast<size_t>(index - 1)]; }
    TextValue& operator[](int index) { return items_[static_cast<size_t>(index - 1)]; }
    void Append(TextValue item) { items_.push_back(std::move(item)); }

    auto begin() const { return items_.begin(); }
    auto end() const { return items_.end(); }
    const std::vector<TextValue>& Items() const { return items_; }

private:
    std::vector<TextValue> items_;
};

// A lead byte of a GBK double-byte character.
inline bool IsGbkLead(unsigned char c) {
    return c >= 0x81 && c <= 0xFE;
}

// Forward search from the 1-based position `from` (1 or less: the start).
int FindText(std::string_view text, std::string_view needle, int from = 1, bool ignoreCase = false);

// The last occurrence that ends at position before-1 or earlier.
int FindTextBackward(std::string_view text, std::string_view needle, int before,
                     bool ignoreCase = false);

inline bool ContainsText(std::string_view text, std::string_view needle, bool ignoreCase = false) {
    return FindText(text, needle, 1, ignoreCase) != -1;
}

TextValue LeftText(std::string_view text, int count);
TextValue RightText(std::string_view text, int count);
// `count` bytes from the 1-based position `start`.
TextValue MidText(std::string_view text, int start, int count);

TextValue LowerAscii(std::string_view text);

// Pieces between separators; adjacent separators give an empty piece, a
// final empty piece is dropped, an empty text gives none.
TextArray SplitText(std::string_view text, std::string_view separator);

// Blanks are the ASCII space and the full-width space A1 A1 only.
TextValue TrimBlanks(std::string_view text);
TextValue RemoveBlanks(std::string_view text);

TextValue ReplaceAll(std::string_view text, std::string_view what, std::string_view with,
                     bool ignoreCase = false);
inline TextValue RemoveAll(std::string_view text, std::string_view what, bool ignoreCase = false) {
    return ReplaceAll(text, what, {}, ignoreCase);
}

// Whole-text comparison folding ASCII letters only.
bool EqualsIgnoreCase(std::string_view a, std::string_view b);

// A downloaded body read as text: the bytes up to the first zero byte.
TextValue BytesToText(const ByteSet& bytes);

// Stands for one double quote in the markers of TextBetween.
inline constexpr std::string_view QuotePlaceholder = "#\xD2\xFD\xBA\xC5";  // "#引号" in GBK

TextValue TextBetween(std::string_view text, std::string_view startMarker,
                      std::string_view endMarker, int from = 1, bool ignoreCase = false);
TextValue TextAfterColon(std::string_view line);
ByteSet TextToBytes(std::string_view text);

}  // namespace rivano
