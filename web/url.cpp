#include "web/url.h"

#include <algorithm>
#include <cctype>
#include <climits>
#include <cstdint>
#include <string>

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

// RFC 3492's encoding of one label's code points, after "xn--".
std::string Punycode(const std::u16string& label) {
    constexpr std::uint64_t kBase = 36, kTMin = 1, kTMax = 26, kSkew = 38, kDamp = 700;
    auto digit = [](std::uint64_t d) { return static_cast<char>(d < 26 ? 'a' + d : '0' + d - 26); };
    auto adapt = [&](std::uint64_t delta, std::uint64_t points, bool first) {
        delta = first ? delta / kDamp : delta / 2;
        delta += delta / points;
        std::uint64_t k = 0;
        while (delta > ((kBase - kTMin) * kTMax) / 2) {
            delta /= kBase - kTMin;
            k += kBase;
        }
        return k + (kBase - kTMin + 1) * delta / (delta + kSkew);
    };
    std::string out;
    for (char16_t c : label)
        if (c < 0x80) out.push_back(static_cast<char>(c));
    const std::uint64_t basic = out.size();
    if (basic > 0) out.push_back('-');
    std::uint64_t n = 0x80, delta = 0, bias = 72, handled = basic;
    while (handled < label.size()) {
        std::uint64_t m = UINT32_MAX;
        for (char16_t c : label)
            if (c >= n) m = std::min<std::uint64_t>(m, c);
        delta += (m - n) * (handled + 1);
        n = m;
        for (char16_t c : label) {
            if (c < n) ++delta;
            if (c != n) continue;
            std::uint64_t q = delta;
            for (std::uint64_t k = kBase;; k += kBase) {
                const std::uint64_t t = k <= bias ? kTMin : k >= bias + kTMax ? kTMax : k - bias;
                if (q < t) break;
                out.push_back(digit(t + (q - t) % (kBase - t)));
                q = (q - t) / (kBase - t);
            }
            out.push_back(digit(q));
            bias = adapt(delta, handled + 1, handled == basic);
            delta = 0;
            ++handled;
        }
        ++delta;
        ++n;
    }
    return out;
}

// A letter, digit, hyphen or underscore, or a character of another script;
// "?" for anything else (controls, punctuation, marks that turn the
// direction of text).
char16_t ShownUnit(char16_t c) {
    if (c < 0x80) return std::isalnum(static_cast<int>(c)) || c == '-' || c == '_' ? c : u'?';
    const bool format = c < 0xA0 || c == 0xAD || c == 0x200E || c == 0x200F ||
                        (c >= 0x200B && c <= 0x200D) || (c >= 0x202A && c <= 0x202E) ||
                        (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
    return format ? u'?' : c;
}

TextValue WithoutPort(TextValue host) {
    const int colon = FindText(host, ":");
    if (colon != -1) host = LeftText(host, colon - 1);
    return host;
}

// The port of a URL whose host, with its port if it names one, is
// `hostWithPort`.
int PortOf(std::string_view hostWithPort, std::string_view url) {
    const int colon = FindTextBackward(hostWithPort, ":", static_cast<int>(hostWithPort.size()) + 1);
    if (colon != -1) return DecimalValue(hostWithPort.substr(static_cast<size_t>(colon)));
    return LeftText(LowerAscii(url), 5) == "https" ? 443 : 80;
}

// The path of a URL whose host is `host`.
TextValue PathAfter(std::string_view url, std::string_view host) {
    // The host is looked for after the scheme, so that a host such as "t"
    // is not found inside "http" itself.
    const int scheme = FindText(url, "://");
    const int a = FindText(url, host, scheme == -1 ? 1 : scheme + 3, true);
    const int b = FindText(url, "/", a, true);
    if (b == -1) return "/";
    return TextValue(url.substr(static_cast<size_t>(b - 1)));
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
    return keepPort ? host : WithoutPort(std::move(host));
}

int UrlPort(std::string_view url) {
    return PortOf(UrlHost(url, false, true), url);
}

TextValue UrlPath(std::string_view url) {
    return PathAfter(url, UrlHost(url));
}

UrlParts SplitUrl(std::string_view url) {
    UrlParts parts;
    const TextValue withPort = UrlHost(url, false, true);
    parts.host = WithoutPort(withPort);
    parts.port = PortOf(withPort, url);
    parts.path = PathAfter(url, parts.host);
    return parts;
}

TextValue ShownHost(std::string_view host) {
    // Label by label: a label of plain letters, digits and hyphens stands
    // as it is; any other is shown in its ASCII form, so that no letter of
    // another script passes for a Latin one, and no control or direction
    // character reaches the screen.
    // (GBK text decodes to the basic plane only: a unit is a character.)
    std::string shown;
    std::u16string label;
    auto flush = [&] {
        const bool plain =
            std::all_of(label.begin(), label.end(), [](char16_t c) { return c < 0x80; });
        if (!plain)
            shown += "xn--" + Punycode(label);
        else
            for (char16_t c : label) shown.push_back(static_cast<char>(c));
        label.clear();
    };
    for (char16_t c : GbkToUnits(host)) {
        if (c == '.' || c == ':' || c == '[' || c == ']') {
            flush();
            shown.push_back(static_cast<char>(c));
            continue;
        }
        label.push_back(ShownUnit(c));
    }
    flush();
    // A host longer than a pane can show keeps its two ends.
    constexpr size_t kKept = 22;
    if (shown.size() > 2 * kKept + 4)
        return TextValue(shown.substr(0, kKept)) + Utf8ToGbk("…") +
               TextValue(shown.substr(shown.size() - kKept));
    return TextValue(shown);
}

}  // namespace rivano
