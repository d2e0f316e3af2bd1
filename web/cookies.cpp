#include "web/cookies.h"

namespace rivano {
namespace {

constexpr std::string_view kDeleted = "=deleted";
constexpr std::string_view kJoin = "; ";

// Drops `count` bytes from the end; an empty text stays empty.
void DropLast(TextValue& text, size_t count) {
    text.resize(text.size() > count ? text.size() - count : 0);
}

}  // namespace

TextValue CookieName(std::string_view item) {
    const int eq = FindText(item, "=");
    return TrimBlanks(eq == -1 ? item : item.substr(0, static_cast<size_t>(eq - 1)));
}

bool HasCookieName(const TextArray& items, std::string_view name) {
    for (const TextValue& item : items)
        if (CookieName(item) == name) return true;
    return false;
}

int IndexOfItem(const TextArray& items, std::string_view item) {
    for (int i = 1; i <= items.Count(); ++i)
        if (items[i] == item) return i;
    return -1;
}

TextValue DistinctItems(std::string_view text, std::string_view separator) {
    TextArray kept;
    TextValue out;
    for (const TextValue& piece : SplitText(text, separator)) {
        if (IndexOfItem(kept, piece) != -1) continue;
        kept.Append(piece);
        out += piece;
        out += separator;
    }
    DropLast(out, separator.size());
    return out;
}

TextValue MergeCookies(TextValue& current, TextValue& incoming) {
    current = RemoveBlanks(current);
    incoming = RemoveBlanks(incoming);
    const TextArray old = SplitText(current, ";");
    TextArray result = SplitText(incoming, ";");
    for (const TextValue& item : old)
        if (!HasCookieName(result, CookieName(item))) result.Append(item);
    TextValue joined;
    for (const TextValue& item : result) {
        if (RightText(item, static_cast<int>(kDeleted.size())) == kDeleted) continue;
        joined += item;
        joined += kJoin;
    }
    DropLast(joined, kJoin.size());
    current = DistinctItems(joined, kJoin);
    return current;
}

}  // namespace rivano
