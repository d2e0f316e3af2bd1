#include "web/url.h"

#include <climits>

#include "web/codepage.h"

namespace rivano {
namespace {

// The C rules for a decimal value: leading white space, an optional sign,
// digits up to the first non-digit; no digits give 0. Out of range wraps
// as a 32-bit integer would rather than being undefined.
int DecimalValue(std::string_view s) {
    size_t i = 0;
    while (i < s.size() && (s[i] == ' ' || (s[i] >= '\t' && s[i] <= '\r'))) ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    std::uint32_t value = 0;
    for (; i < s.size() && s[i] >= '0' && s[i] <= '9'; ++i)
        value = value * 10u + static_cast<std::uint32_t>(s[i] - '0');
    if (negative) value = 0u - value;
    return static_cast<int>(value);
}

}  // namespace

TextValue UrlHost(std::string_view url, bool stripSubdomains, bool keepPort,
                  std::optional<int> levels) {
    TextValue text = LowerAscii(url);
    TextValue host;
    if (!levels) {
        if (RightText(text, 1) != "/") text += "/";
        if (LeftText(text, 8) == "https://") {
            host = TextBetween(text, "https://", "/");
        } else {
            if (!ContainsText(text, "http://")) text = "http://" + text;
            host = TextBetween(text, "http://", "/");
        }
        if (stripSubdomains) {
            const TextArray labels = SplitText(host, ".");
            const int n = labels.Count();
            if (n >= 2) host = labels[n - 1] + "." + labels[n];
        }
    } else {
        text = RemoveAll(text, "http://");
        text = RemoveAll(text, "https://");
        const int slash = FindText(text, "/");
        if (slash != -1) text = LeftText(text, slash - 1);
        const int length = static_cast<int>(text.size());
        int cursor = length;
        for (int k = 0; k < *levels; ++k) {
            const int next = FindTextBackward(text, ".", cursor);
            if (next == cursor) break;  // it stays there for the rest of the count
            cursor = next;
        }
        const int d = FindTextBackward(text, ".", cursor);
        if (stripSubdomains) {
            host = RightText(text, length - d);
        } else {
            host = text;
            if (d != -1) {
                const int e = FindTextBackward(text, ".", d);
                if (e != -1) host = RightText(text, length - e);
            }
        }
    }
    if (!keepPort) {
        const int colon = FindText(host, ":");
        if (colon != -1) host = LeftText(host, colon - 1);
    }
    return host;
}

int UrlPort(std::string_view url) {
    const TextValue host = UrlHost(url, false, true);
    const int colon = FindTextBackward(host, ":", static_cast<int>(host.size()) + 1);
    if (colon != -1) return DecimalValue(std::string_view(host).substr(static_cast<size_t>(colon)));
    return LeftText(LowerAscii(url), 5) == "https" ? 443 : 80;
}

TextValue UrlPath(std::string_view url) {
    const TextValue host = UrlHost(url);
    // The host is looked for after the scheme, so that a host such as "t"
    // is not found inside "http" itself.
    const int scheme = FindText(url, "://");
    const int a = FindText(url, host, scheme == -1 ? 1 : scheme + 3, true);
    const int b = FindText(url, "/", a, true);
    if (b == -1) return "/";
    return TextValue(url.substr(static_cast<size_t>(b - 1)));
}

}  // namespace rivano
