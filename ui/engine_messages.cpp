/*
 * Turns a page's address and an engine load error into text for the user. The two functions share
 * no state; the failure text is chosen by domain first, then by code where the domain alone does
 * not settle the wording.
 */
#include "ui/engine_messages.h"

#include "ui/qt_text.h"
#include "web/url.h"

namespace rivano::ui {

QString ShownHostAndPort(const QUrl& url) {
    // The port given here is only a fallback: an https address without one shows 443, while an
    // explicit 8080 is shown as it is.
    return ToQt(ShownHost(FromQt(url.host(QUrl::FullyEncoded)))) + u':' +
           QString::number(url.port(url.scheme() == u"https" ? 443 : 80));
}

QString LoadFailure(QWebEngineLoadingInfo::ErrorDomain domain, int code) {
    switch (domain) {
        case QWebEngineLoadingInfo::HttpStatusCodeDomain:
            return QStringLiteral("网站返回错误 %1").arg(code);
        case QWebEngineLoadingInfo::CertificateErrorDomain:
            return QStringLiteral("网站的证书没有通过验证");
        case QWebEngineLoadingInfo::DnsErrorDomain:
            return QStringLiteral("找不到网站，无法解析这个域名");
        case QWebEngineLoadingInfo::ConnectionErrorDomain:
            switch (code) {
                case -102:  // refused
                    return QStringLiteral("无法连接到网站，连接被拒绝");
                case -105:  // name not resolved
                case -137:
                    return QStringLiteral("找不到网站，无法解析这个域名");
                case -7:
                case -118:  // timed out
                    return QStringLiteral("网站没有响应，等待超时");
                case -100:
                case -101:
                case -103:  // closed, reset, aborted
                    return QStringLiteral("连接中断");
                // Codes with a case above never get here, so -137 keeps its name-lookup text
                // although it lies within the range below.
                default:
                    // The secure connection's own codes lie in this range too.
                    if (code <= -107 && code >= -175 && code != -109 && code != -118)
                        return QStringLiteral("无法建立安全连接");
                    // Reached by -109, which the range leaves out, and by codes outside it such as
                    // -104 or -176; the number tells them apart.
                    return QStringLiteral("无法连接到网站（错误 %1）").arg(code);
            }
        case QWebEngineLoadingInfo::HttpErrorDomain:
            if (code == -310) return QStringLiteral("重定向太多");
            if (code == -312)
                return QStringLiteral("这个端口不允许打开");  // a port browsers keep shut
            if (code == -300) return QStringLiteral("地址无法打开");
            return QStringLiteral("网站的回答无法识别");
        case QWebEngineLoadingInfo::InternalErrorDomain:
            if (code == -7) return QStringLiteral("网站没有响应，等待超时");
            if (code == -20 || code == -21 || code == -27)
                return QStringLiteral("这个地址不能打开");
            // An internal code not matched above, say -2, takes the general text and shows its
            // number.
            [[fallthrough]];
        default:
            return QStringLiteral("错误 %1").arg(code);
    }
}

}  // namespace rivano::ui
