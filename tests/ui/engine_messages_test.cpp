// What the pane says of a player page that did not open: the program's own
// words for each kind of failure the engine reports, and the host and port
// the address opens, never the engine's own text.

#include <QtTest>

#include "ui/engine_messages.h"

using rivano::ui::LoadFailure;
using rivano::ui::ShownHostAndPort;
using Domain = QWebEngineLoadingInfo::ErrorDomain;

// Both tests are driven by tables: Qt Test calls the slot ending in _data first, then runs the
// slot of the same name once for each row, so a new case needs a new row and no new code.
class EngineMessagesTest : public QObject {
    Q_OBJECT

private slots:
    void failures_data() {
        // QFETCH finds a column by its name and checks its type, so these names and types must
        // stay in step with the ones fetched in failures().
        QTest::addColumn<Domain>("domain");
        QTest::addColumn<int>("code");
        QTest::addColumn<QString>("said");
        // The status goes into the sentence itself, so 503 must show up in the words.
        QTest::newRow("HTTP status 503") << QWebEngineLoadingInfo::HttpStatusCodeDomain << 503
                                         << QStringLiteral("网站返回错误 503");
        QTest::newRow("certificate") << QWebEngineLoadingInfo::CertificateErrorDomain << -202
                                     << QStringLiteral("网站的证书没有通过验证");
        // The same code, -105, is tried under two domains, here and in the next row; both must
        // give the same words.
        QTest::newRow("name not resolved, DNS domain")
            << QWebEngineLoadingInfo::DnsErrorDomain << -105
            << QStringLiteral("找不到网站，无法解析这个域名");
        QTest::newRow("name not resolved, connection domain")
            << QWebEngineLoadingInfo::ConnectionErrorDomain << -105
            << QStringLiteral("找不到网站，无法解析这个域名");
        QTest::newRow("refused") << QWebEngineLoadingInfo::ConnectionErrorDomain << -102
                                 << QStringLiteral("无法连接到网站，连接被拒绝");
        QTest::newRow("timed out") << QWebEngineLoadingInfo::ConnectionErrorDomain << -118
                                   << QStringLiteral("网站没有响应，等待超时");
        QTest::newRow("reset") << QWebEngineLoadingInfo::ConnectionErrorDomain << -101
                               << QStringLiteral("连接中断");
        QTest::newRow("TLS handshake") << QWebEngineLoadingInfo::ConnectionErrorDomain << -113
                                       << QStringLiteral("无法建立安全连接");
        // The number lies close to the handshake's -113 in the row above, yet it must not get the
        // words about a secure connection. It falls to the general sentence, which carries the
        // code.
        QTest::newRow("address unreachable, not TLS")
            << QWebEngineLoadingInfo::ConnectionErrorDomain << -109
            << QStringLiteral("无法连接到网站（错误 -109）");
        QTest::newRow("too many redirects")
            << QWebEngineLoadingInfo::HttpErrorDomain << -310 << QStringLiteral("重定向太多");
        QTest::newRow("a port browsers keep shut") << QWebEngineLoadingInfo::HttpErrorDomain << -312
                                                   << QStringLiteral("这个端口不允许打开");
        // A code without words of its own in this domain gets a general sentence with no number,
        // unlike the connection domain's fallback.
        QTest::newRow("unknown HTTP error") << QWebEngineLoadingInfo::HttpErrorDomain << -370
                                            << QStringLiteral("网站的回答无法识别");
        // The wording follows the meaning and not the domain: -7 here must read just as -118 does
        // under the connection domain.
        QTest::newRow("internal time-out") << QWebEngineLoadingInfo::InternalErrorDomain << -7
                                           << QStringLiteral("网站没有响应，等待超时");
        QTest::newRow("blocked address") << QWebEngineLoadingInfo::InternalErrorDomain << -20
                                         << QStringLiteral("这个地址不能打开");
        QTest::newRow("other internal")
            << QWebEngineLoadingInfo::InternalErrorDomain << -2 << QStringLiteral("错误 -2");
        // With no domain to go by, the bare code is what is left to show.
        QTest::newRow("unknown domain")
            << QWebEngineLoadingInfo::NoErrorDomain << 7 << QStringLiteral("错误 7");
    }

    void failures() {
        QFETCH(Domain, domain);
        QFETCH(int, code);
        QFETCH(QString, said);
        QCOMPARE(LoadFailure(domain, code), said);
    }

    void hostsAndPorts_data() {
        QTest::addColumn<QString>("url");
        QTest::addColumn<QString>("said");
        // QUrl lowers the host's case while parsing, and the path is dropped. Where the address
        // gives no port, the scheme decides: 80 for http, 443 for https in the next row.
        QTest::newRow("http, no port") << "http://Example.com/p"
                                       << "example.com:80";
        QTest::newRow("https, no port") << "https://example.com/"
                                        << "example.com:443";
        QTest::newRow("given port") << "http://127.0.0.1:8917/x"
                                    << "127.0.0.1:8917";
    }

    void hostsAndPorts() {
        QFETCH(QString, url);
        QFETCH(QString, said);
        QCOMPARE(ShownHostAndPort(QUrl(url)), said);
    }
};

// No application object is made, since the tests only pass values to two functions and compare the
// strings that come back.
QTEST_APPLESS_MAIN(EngineMessagesTest)
#include "engine_messages_test.moc"
