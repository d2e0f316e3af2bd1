#include "directory/messages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>
#include <vector>

#include "web/codepage.h"
#include "web/url.h"

namespace rivano {
namespace {

// The texts are written here in UTF-8 and handed on as GBK.
TextValue Gbk(std::string_view utf8) {
    return Utf8ToGbk(utf8);
}

TextValue HostPort(const TransferOutcome& outcome) {
    return ShownHost(outcome.host) + ":" + std::to_string(outcome.port);
}

PaneMessage Say(std::string_view headlineUtf8, const TransferOutcome& outcome,
                std::string_view detailUtf8) {
    return {Gbk(headlineUtf8), HostPort(outcome) + Gbk(" · ") + Gbk(detailUtf8)};
}

TextValue StatusPhrase(int status) {
    switch (status) {
        case 403:
            return Gbk("，拒绝访问");
        case 404:
            return Gbk("，页面不存在");
        case 500:
            return Gbk("，服务器内部错误");
        case 502:
        case 504:
            return Gbk("，网关出错");
        case 503:
            return Gbk("，服务暂时不可用");
        default:
            return {};
    }
}

bool FromDemoSite(const TransferOutcome& outcome, std::string_view demoSiteRoot) {
    return !demoSiteRoot.empty() && UrlHost(demoSiteRoot) == outcome.host &&
           UrlPort(demoSiteRoot) == outcome.port;
}

// RFC 3492's encoding of one label's code points, after "xn--".
std::string Punycode(const std::vector<char32_t>& label) {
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
    for (char32_t c : label)
        if (c < 0x80) out.push_back(static_cast<char>(c));
    const std::uint64_t basic = out.size();
    if (basic > 0) out.push_back('-');
    std::uint64_t n = 0x80, delta = 0, bias = 72, handled = basic;
    while (handled < label.size()) {
        std::uint64_t m = UINT32_MAX;
        for (char32_t c : label)
            if (c >= n) m = std::min<std::uint64_t>(m, c);
        delta += (m - n) * (handled + 1);
        n = m;
        for (char32_t c : label) {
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
char32_t ShownPoint(char32_t c) {
    if (c < 0x80) return std::isalnum(static_cast<int>(c)) || c == '-' || c == '_' ? c : U'?';
    const bool format = c < 0xA0 || c == 0xAD || c == 0x200E || c == 0x200F ||
                        (c >= 0x200B && c <= 0x200D) || (c >= 0x202A && c <= 0x202E) ||
                        (c >= 0x2060 && c <= 0x2069) || c == 0xFEFF;
    return format ? U'?' : c;
}

std::vector<char32_t> CodePoints(std::string_view gbk) {
    const std::u16string units = GbkToUnits(gbk);
    std::vector<char32_t> points;
    for (size_t i = 0; i < units.size(); ++i) {
        char32_t c = units[i];
        if (c >= 0xD800 && c < 0xDC00 && i + 1 < units.size() && units[i + 1] >= 0xDC00 &&
            units[i + 1] < 0xE000)
            c = 0x10000 + ((c - 0xD800) << 10) + (units[++i] - 0xDC00);
        points.push_back(c);
    }
    return points;
}

}  // namespace

TextValue ShownHost(std::string_view host) {
    // Label by label: a label of plain letters, digits and hyphens stands
    // as it is; any other is shown in its ASCII form, so that no letter of
    // another script passes for a Latin one, and no control or direction
    // character reaches the screen.
    std::string shown;
    const std::vector<char32_t> points = CodePoints(host);
    std::vector<char32_t> label;
    auto flush = [&] {
        const bool plain =
            std::all_of(label.begin(), label.end(), [](char32_t c) { return c < 0x80; });
        if (!plain)
            shown += "xn--" + Punycode(label);
        else
            for (char32_t c : label) shown.push_back(static_cast<char>(c));
        label.clear();
    };
    for (char32_t c : points) {
        if (c == '.' || c == ':' || c == '[' || c == ']') {
            flush();
            shown.push_back(static_cast<char>(c));
            continue;
        }
        label.push_back(ShownPoint(c));
    }
    flush();
    // A host longer than a pane can show keeps its two ends.
    constexpr size_t kKept = 22;
    if (shown.size() > 2 * kKept + 4)
        return TextValue(shown.substr(0, kKept)) + Gbk("…") +
               TextValue(shown.substr(shown.size() - kKept));
    return TextValue(shown);
}

TextValue SizeText(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%llu ", static_cast<unsigned long long>(bytes));
        return text + Gbk("字节");
    }
    const double kb = static_cast<double>(bytes) / 1024.0;
    if (kb < 1024.0) {
        std::snprintf(text, sizeof text, "%.1f KB", kb);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", kb / 1024.0);
    }
    return text;
}

std::optional<PaneMessage> TransferMessage(const TransferOutcome& outcome,
                                           std::string_view demoSiteRoot) {
    switch (outcome.failure) {
        case TransferFailure::None:
            break;
        case TransferFailure::Refused:
            if (FromDemoSite(outcome, demoSiteRoot))
                return PaneMessage{Gbk("演示网站没有运行"),
                                   Gbk("请先启动 rivanotv-demo-site（") + HostPort(outcome) +
                                       Gbk("）")};
            return Say("无法连接到网站", outcome, "连接被拒绝");
        case TransferFailure::NameNotResolved:
            return Say("找不到网站", outcome, "无法解析这个域名");
        case TransferFailure::Tls:
            return Say("无法建立安全连接", outcome,
                       outcome.detail.find("certificate") != std::string::npos
                           ? "网站的证书没有通过验证"
                           : "TLS 握手失败");
        case TransferFailure::NoAnswer:
            return Say("网站没有响应", outcome, "等待超时，没有收到数据");
        case TransferFailure::Deadline:
            return Say("网站没有响应", outcome, "超过时限，页面仍未下载完");
        case TransferFailure::BodyCap:
            return Say("页面太大", outcome, "超过大小上限的部分没有下载");
        case TransferFailure::Broken:
            return PaneMessage{Gbk("页面没有下载完"), HostPort(outcome) + Gbk(" · 连接中断，已收到 ") +
                                                          SizeText(outcome.bytesReceived)};
        case TransferFailure::BadAnswer:
            return Say("网站的回答无法识别", outcome, "收到的不是 HTTP 回答");
        case TransferFailure::BadAddress:
            return Say("地址无法打开", outcome, "无法为这个地址发出请求");
        case TransferFailure::Aborted:
            return Say("下载已取消", outcome, "程序正在关闭");
    }
    if (outcome.status >= 300) {
        const TextValue number = std::to_string(outcome.status);
        return PaneMessage{Gbk("网站返回错误 ") + number, HostPort(outcome) + Gbk(" · HTTP ") +
                                                             number + StatusPhrase(outcome.status)};
    }
    return std::nullopt;
}

PaneMessage LoadingMessage(const TransferOutcome& target, std::uint64_t received) {
    if (received == 0) return Say("正在加载…", target, "等待网站回应");
    return {Gbk("正在加载…"), HostPort(target) + Gbk(" · 已收到 ") + SizeText(received)};
}

PaneMessage NoRoomsMessage(const TransferOutcome& outcome) {
    return {Gbk("这个分类现在没有直播"),
            HostPort(outcome) + Gbk(" · 页面 ") + SizeText(outcome.bytesReceived) +
                Gbk("，没有找到房间")};
}

PaneMessage NoPlayerMessage(const TransferOutcome& outcome) {
    return {Gbk("这个房间没有播放器"), HostPort(outcome) + Gbk(" · 房间页面 ") +
                                           SizeText(outcome.bytesReceived) +
                                           Gbk("，没有找到播放器代码")};
}

PaneMessage RefusedPlayerMessage(std::string_view playerUrl) {
    const TextValue scheme =
        LowerAscii(playerUrl.substr(0, std::min(playerUrl.find(':'), playerUrl.size())));
    if (scheme == "http" || scheme == "https")
        return {Gbk("播放器地址无法打开"), Gbk("这个地址的主机名或端口无效")};
    // A scheme is repeated only when it is one of the known words: the rest
    // is the site's text, which could say anything.
    static constexpr std::string_view kKnown[] = {
        "about", "blob",   "chrome", "data",        "file", "filesystem", "ftp",    "ftps",
        "git",   "intent", "irc",    "javascript",  "ldap", "magnet",     "mailto", "mms",
        "news",  "qrc",    "rtmp",   "rtsp",        "sftp", "sms",        "smb",    "ssh",
        "steam", "tel",    "telnet", "view-source", "ws",   "wss",        "xmpp"};
    const bool known = std::find(std::begin(kKnown), std::end(kKnown), scheme) != std::end(kKnown);
    return {Gbk("播放器地址无法打开"),
            Gbk("只打开 http 和 https 地址，") +
                (known ? Gbk("这个是 ") + scheme + ":" : Gbk("这个地址不是"))};
}

PaneMessage NoRoomSelectedMessage() {
    return {Gbk("没有选中房间"), Gbk("在右侧的列表里点一个房间，开始观看")};
}

}  // namespace rivano
