/*
 * Builds the two-line messages for the room list and the player pane from a transfer's outcome, a
 * player address or a missing choice. The functions keep no state between calls. TransferMessage
 * is asked first, and its nullopt means that a page arrived; the caller then falls back to the
 * message for a page without rooms or without a player. Literals are converted to GBK piece by
 * piece and joined with host, port and numbers.
 */
#include "directory/messages.h"

#include <algorithm>
#include <cctype>
#include <cstdio>
#include <string>

#include "directory/directory.h"
#include "web/codepage.h"
#include "web/url.h"

namespace rivano {
namespace {

// The texts are written here in UTF-8 and handed on as GBK.
TextValue Gbk(std::string_view utf8) {
    return Utf8ToGbk(utf8);
}

// The colon and the digits are ASCII, which has the same bytes in GBK, so they are joined without
// conversion.
TextValue HostPort(const TransferOutcome& outcome) {
    return ShownHost(outcome.host) + ":" + std::to_string(outcome.port);
}

// Both texts must still be UTF-8, since they are converted here; text already in GBK would be
// converted twice.
PaneMessage Say(std::string_view headlineUtf8, const TransferOutcome& outcome,
                std::string_view detailUtf8) {
    return {Gbk(headlineUtf8), HostPort(outcome) + Gbk(" · ") + Gbk(detailUtf8)};
}

// Each phrase begins with its own comma because it is attached directly to the number. An unlisted
// status gives an empty phrase, so 418 reads just "HTTP 418".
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

// Host and port must both match, so another server on the same host is not taken for the demo
// site. An empty root, TransferMessage's default, matches nothing.
bool FromDemoSite(const TransferOutcome& outcome, std::string_view demoSiteRoot) {
    return !demoSiteRoot.empty() && UrlHost(demoSiteRoot) == outcome.host &&
           UrlPort(demoSiteRoot) == outcome.port;
}

}  // namespace

PaneMessage DemoPortTakenMessage(std::string_view demoSiteRoot, bool silent) {
    // No transfer took place for this message, so an outcome is filled with just the two fields
    // HostPort reads.
    TransferOutcome at;
    at.host = UrlHost(demoSiteRoot);
    at.port = UrlPort(demoSiteRoot);
    return PaneMessage{Gbk(silent ? "演示网站的端口上没有回应" : "演示网站的端口被别的程序占用"),
                       HostPort(at) + Gbk(silent ? " · 那里的程序不回答；关掉它，再启动 rivanotv-demo-site"
                                                 : " · 那里不是演示网站；关掉它，再启动 rivanotv-demo-site")};
}

TextValue SizeText(std::uint64_t bytes) {
    char text[32];
    if (bytes < 1024) {
        std::snprintf(text, sizeof text, "%llu ", static_cast<unsigned long long>(bytes));
        return text + Gbk("字节");
    }
    // Divides by 1024 once for KB and once more for MB: 1536 bytes give "1.5 KB", 1572864 give
    // "1.5 MB". MB is the largest unit, so 2 GB reads "2048.0 MB".
    const double kb = static_cast<double>(bytes) / 1024.0;
    if (kb < 1024.0) {
        std::snprintf(text, sizeof text, "%.1f KB", kb);
    } else {
        std::snprintf(text, sizeof text, "%.1f MB", kb / 1024.0);
    }
    return text;
}

// The failure is judged before the status, so a transfer that broke off is reported by its cause
// even if a status had already come. Only None leaves the switch and reaches the status check.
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
            // The two TLS cases are told apart only by the lower-case word "certificate" in the
            // detail text; any other wording is reported as a failed handshake.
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
    // A redirect status that is still the final one counts as an error too. A 404 gives the number
    // in the headline and "HTTP 404" with its phrase in the detail.
    if (outcome.status >= 300) {
        const TextValue number = std::to_string(outcome.status);
        return PaneMessage{Gbk("网站返回错误 ") + number, HostPort(outcome) + Gbk(" · HTTP ") +
                                                             number + StatusPhrase(outcome.status)};
    }
    return std::nullopt;
}

PaneMessage LoadingMessage(const TransferOutcome& target, std::uint64_t received) {
    // Zero bytes means the site has not begun to send a body, so the message speaks of waiting
    // rather than of a size.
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

// Expects an address that OpenablePlayerUrl has already turned down, and works out the reason
// again from the text alone. The order of the checks decides which reason is given.
PaneMessage RefusedPlayerMessage(std::string_view playerUrl) {
    // The same bound as in OpenablePlayerUrl, and tested first there too: 8192 bytes pass on to
    // the scheme check, 8193 are too long whatever the scheme.
    if (playerUrl.size() > kMaxPlayerUrl)
        return {Gbk("播放器地址无法打开"), Gbk("这个地址太长，超过 8 KB")};
    // Without a colon the whole text is taken as the scheme; "player.html" then matches no known
    // word and gets the general wording.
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
