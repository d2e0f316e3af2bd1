/*
 * Searches, cuts, trims, splits and replaces in GBK byte strings. CharLength is the step by which
 * the scanning functions move from character to character, so that a trail byte is not taken for a
 * letter, blank or separator. FindFrom does the searching for the rest, with 0-based offsets and
 * npos; FindText and FindTextBackward turn these into 1-based positions and -1. LeftText,
 * RightText and MidText count bytes and do not look at character boundaries. The functions share
 * no state and return new texts.
 */
#include "web/text.h"

#include <algorithm>
#include <cstring>

namespace rivano {
namespace {

// Length of the character that starts at byte i: a lead byte with a byte
// after it makes a double-byte character.
inline size_t CharLength(std::string_view t, size_t i) {
    // A lead byte that ends the text counts as one byte, so a walk by these lengths stops exactly
    // at the size and never beyond it.
    return (IsGbkLead(static_cast<unsigned char>(t[i])) && i + 1 < t.size()) ? 2 : 1;
}

inline unsigned char FoldAscii(unsigned char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + 32) : c;
}

// Compares the needle with the text at a character boundary. Trail bytes of
// the text compare exactly: their values may be those of ASCII letters.
bool MatchesAt(std::string_view t, size_t at, std::string_view needle, bool ignoreCase) {
    // Comes first because both comparisons below read needle.size() bytes of the text from `at`.
    if (at + needle.size() > t.size()) return false;
    if (!ignoreCase) return std::memcmp(t.data() + at, needle.data(), needle.size()) == 0;
    bool trail = false;
    for (size_t j = 0; j < needle.size(); ++j) {
        const auto c = static_cast<unsigned char>(t[at + j]);
        const auto d = static_cast<unsigned char>(needle[j]);
        // In the text C4 41, the 41 is a trail byte and not the letter A, so a needle of C4 61
        // does not match even when case is ignored.
        if (trail) {
            if (c != d) return false;
            trail = false;
        } else if (IsGbkLead(c) && at + j + 1 < t.size()) {
            if (c != d) return false;
            trail = true;
        } else if (FoldAscii(c) != FoldAscii(d)) {
            return false;
        }
    }
    return true;
}

// 0-based offset of the first match at a boundary at or after `start`, or npos.
size_t FindFrom(std::string_view t, std::string_view needle, size_t start, bool ignoreCase) {
    // An empty needle is never found. The size check also keeps the subtraction for `last` from
    // wrapping below zero.
    if (needle.empty() || start >= t.size() || needle.size() > t.size())
        return std::string_view::npos;
    // The walk begins at the start of the text because only the bytes before it tell whether a
    // byte is a lead or a trail. When `start` falls inside a character, the search begins at the
    // next one.
    size_t b = 0;
    while (b < start) b += CharLength(t, b);
    const auto first = static_cast<unsigned char>(needle[0]);
    // memchr looks for a single byte value, so a first letter that may stand in either case is
    // tried at each boundary instead.
    const bool foldFirst =
        ignoreCase && ((first >= 'A' && first <= 'Z') || (first >= 'a' && first <= 'z'));
    const size_t last = t.size() - needle.size();
    while (b <= last) {
        if (!foldFirst) {
            // Skip straight to the next candidate byte, then catch the boundary
            // walker up to it; a candidate inside a character is passed over.
            const void* hit = std::memchr(t.data() + b, first, last - b + 1);
            if (!hit) return std::string_view::npos;
            const auto p = static_cast<size_t>(static_cast<const char*>(hit) - t.data());
            while (b < p) b += CharLength(t, b);
            // In B0 41 41 a search for "A" first hits offset 1, the trail of B0. The walker steps
            // from 0 to 2, the two differ, and the next round finds the real letter at 2.
            if (b != p) continue;
        }
        if (MatchesAt(t, b, needle, ignoreCase)) return b;
        b += CharLength(t, b);
    }
    return std::string_view::npos;
}

bool IsBlankAt(std::string_view t, size_t i, size_t len) {
    if (len == 1) return t[i] == ' ';
    // Reading the second byte is in range because `len` comes from CharLength, which gives 2 only
    // when a byte follows.
    return static_cast<unsigned char>(t[i]) == 0xA1 && static_cast<unsigned char>(t[i + 1]) == 0xA1;
}

}  // namespace

int FindText(std::string_view text, std::string_view needle, int from, bool ignoreCase) {
    const size_t start = from <= 1 ? 0 : static_cast<size_t>(from - 1);
    const size_t p = FindFrom(text, needle, start, ignoreCase);
    return p == std::string_view::npos ? -1 : static_cast<int>(p + 1);
}

int FindTextBackward(std::string_view text, std::string_view needle, int before, bool ignoreCase) {
    if (before <= 1 || needle.empty()) return -1;
    // A match must end at position before-1 or earlier (1-based).
    const size_t limit = std::min(static_cast<size_t>(before - 1), text.size());
    int found = -1;
    size_t p = FindFrom(text, needle, 0, ignoreCase);
    // Matches come in rising order, so the first one to end past the limit stops the search. For
    // "." in "a.b.c" with before = 4 the limit is 3: the dot at position 2 counts, the one at 4
    // does not, and the result is 2.
    while (p != std::string_view::npos && p + needle.size() <= limit) {
        found = static_cast<int>(p + 1);
        // Moves on by one character and not by the needle's length, so that overlapping matches
        // count: the last "aa" in "aaa" is at position 2.
        p = FindFrom(text, needle, p + CharLength(text, p), ignoreCase);
    }
    return found;
}

TextValue LeftText(std::string_view text, int count) {
    if (count <= 0) return {};
    return TextValue(text.substr(0, static_cast<size_t>(count)));
}

TextValue RightText(std::string_view text, int count) {
    if (count <= 0) return {};
    const size_t n = std::min(static_cast<size_t>(count), text.size());
    return TextValue(text.substr(text.size() - n));
}

TextValue MidText(std::string_view text, int start, int count) {
    // A start past the end gives an empty text here, where substr could throw; a count that is too
    // large is cut off by substr.
    if (count <= 0 || start < 1 || static_cast<size_t>(start) > text.size()) return {};
    return TextValue(text.substr(static_cast<size_t>(start - 1), static_cast<size_t>(count)));
}

TextValue LowerAscii(std::string_view text) {
    TextValue out(text);
    for (size_t i = 0; i < out.size();) {
        const size_t len = CharLength(out, i);
        // Double-byte characters are left alone, since a trail byte in the range of A-Z would
        // otherwise turn into a different character.
        if (len == 1) out[i] = static_cast<char>(FoldAscii(static_cast<unsigned char>(out[i])));
        i += len;
    }
    return out;
}

TextArray SplitText(std::string_view text, std::string_view separator) {
    std::vector<TextValue> pieces;
    if (text.empty()) return TextArray{};
    if (separator.empty()) return TextArray{{TextValue(text)}};
    size_t start = 0;
    for (;;) {
        const size_t p = FindFrom(text, separator, start, false);
        if (p == std::string_view::npos) break;
        pieces.emplace_back(text.substr(start, p - start));
        start = p + separator.size();
    }
    // After a separator at the very end, start equals the size and nothing is added: "a,,b," gives
    // "a", "" and "b".
    if (start < text.size()) pieces.emplace_back(text.substr(start));
    return TextArray{std::move(pieces)};
}

TextValue TrimBlanks(std::string_view text) {
    size_t begin = 0;
    size_t end = 0;  // end of the last character that is no blank
    bool leading = true;
    // Goes forward through the whole text, since from the back two A1 bytes could belong to
    // different characters. Blanks between words stay: for "  a b " begin is 2 and end is 5, which
    // gives "a b".
    for (size_t i = 0; i < text.size();) {
        const size_t len = CharLength(text, i);
        if (!IsBlankAt(text, i, len)) {
            if (leading) {
                begin = i;
                leading = false;
            }
            end = i + len;
        }
        i += len;
    }
    if (leading) return {};
    return TextValue(text.substr(begin, end - begin));
}

TextValue RemoveBlanks(std::string_view text) {
    TextValue out;
    out.reserve(text.size());
    for (size_t i = 0; i < text.size();) {
        const size_t len = CharLength(text, i);
        if (!IsBlankAt(text, i, len)) out.append(text.substr(i, len));
        i += len;
    }
    return out;
}

TextValue ReplaceAll(std::string_view text, std::string_view what, std::string_view with,
                     bool ignoreCase) {
    if (what.empty()) return TextValue(text);
    TextValue out;
    out.reserve(text.size());
    size_t start = 0;
    for (;;) {
        const size_t p = FindFrom(text, what, start, ignoreCase);
        if (p == std::string_view::npos) break;
        out.append(text.substr(start, p - start));
        out.append(with);
        // Goes on behind the match in the original text, so the replacement is not searched
        // itself: putting "aa" for "a" comes to an end.
        start = p + what.size();
    }
    out.append(text.substr(std::min(start, text.size())));
    return out;
}

bool EqualsIgnoreCase(std::string_view a, std::string_view b) {
    // Equal sizes make the match at offset 0 cover both texts. The empty pair is settled here,
    // before MatchesAt.
    return a.size() == b.size() && (a.empty() || MatchesAt(a, 0, b, true));
}

TextValue BytesToText(const ByteSet& bytes) {
    const auto* data = reinterpret_cast<const char*>(bytes.data());
    // The data pointer of an empty vector may be null, which memchr must not be given.
    const void* zero = bytes.empty() ? nullptr : std::memchr(data, 0, bytes.size());
    const size_t n =
        zero ? static_cast<size_t>(static_cast<const char*>(zero) - data) : bytes.size();
    return TextValue(data, n);
}

ByteSet TextToBytes(std::string_view text) {
    return ByteSet(text.begin(), text.end());
}

TextValue TextBetween(std::string_view text, std::string_view startMarker,
                      std::string_view endMarker, int from, bool ignoreCase) {
    const TextValue start = ReplaceAll(startMarker, QuotePlaceholder, "\"");
    const TextValue end = ReplaceAll(endMarker, QuotePlaceholder, "\"");
    const int p = FindText(text, start, from, ignoreCase);
    if (p == -1) return {};
    // The first position after the start marker. In "x<b>hi</b>" the marker "<b>" is at 2, so c is
    // 5; "</b>" is at 7, and d - c = 2 bytes give "hi". A marker that is empty or not found gives
    // an empty text, just as two markers side by side do.
    const int c = p + static_cast<int>(start.size());
    const int d = FindText(text, end, c, ignoreCase);
    if (d == -1) return {};
    return MidText(text, c, d - c);
}

TextValue TextAfterColon(std::string_view line) {
    const int p = FindText(line, ":");
    if (p == -1) return {};
    // The colon's 1-based position is also the 0-based offset of the byte after it. Only the first
    // colon counts: "a: b:c" gives "b:c".
    return TrimBlanks(line.substr(static_cast<size_t>(p)));
}

}  // namespace rivano
