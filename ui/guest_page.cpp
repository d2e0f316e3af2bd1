#include "ui/guest_page.h"

#include <QAuthenticator>
#include <QCoreApplication>
#include <QDialog>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QWebEngineCertificateError>
#include <QWebEngineClientCertificateSelection>
#include <QWebEngineDownloadRequest>
#include <QWebEngineFileSystemAccessRequest>
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
#include <QWebEngineDesktopMediaRequest>
#include <QWebEnginePermission>
#include <QWebEngineWebAuthUxRequest>
#endif
#include <QWebEngineProfile>
#include <QWebEngineRegisterProtocolHandlerRequest>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <unistd.h>

namespace rivano::ui {
namespace {

// A page from a site we do not control opens no window of its own: its
// alerts show nothing, confirm and prompt answer "cancel", and no file is
// ever chosen. Leaving the page is always allowed, so that a page cannot
// keep the next room from opening.
class GuestPage final : public QuietPage {
public:
    // Whatever the page asks of the window counts against what it may say
    // (Browser::CountPageMessage), and what the program never grants is
    // refused at once: no request of the page's waits, in the engine or
    // here.
    GuestPage(QWebEngineProfile* profile, QObject* parent) : QuietPage(profile, parent) {
        connect(this, &QWebEnginePage::authenticationRequired, this,
                [this](const QUrl&, QAuthenticator* a) {
                    *a = QAuthenticator();
                    Told();
                });
        connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
                [this](const QUrl&, QAuthenticator* a, const QString&) {
                    *a = QAuthenticator();
                    Told();
                });
        connect(this, &QWebEnginePage::certificateError, this,
                [this](QWebEngineCertificateError error) {
                    error.rejectCertificate();
                    Told();
                });
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        connect(this, &QWebEnginePage::permissionRequested, this,
                [this](QWebEnginePermission permission) {
                    permission.deny();
                    Told();
                });
#else
        connect(this, &QWebEnginePage::featurePermissionRequested, this,
                [this](const QUrl& origin, Feature feature) {
                    setFeaturePermission(origin, feature, PermissionDeniedByUser);
                    Told();
                });
        connect(this, &QWebEnginePage::featurePermissionRequestCanceled, this, &GuestPage::Told);
#endif
#if QT_VERSION >= QT_VERSION_CHECK(6, 8, 0)
        // A screen to share and a security key's dialog, which the program
        // never offers.
        connect(this, &QWebEnginePage::desktopMediaRequested, this,
                [this](const QWebEngineDesktopMediaRequest& request) {
                    request.cancel();
                    Told();
                });
        connect(this, &QWebEnginePage::webAuthUxRequested, this,
                [this](QWebEngineWebAuthUxRequest* request) {
                    request->cancel();
                    Told();
                });
#endif
        connect(this, &QWebEnginePage::registerProtocolHandlerRequested, this,
                [this](QWebEngineRegisterProtocolHandlerRequest request) {
                    request.reject();
                    Told();
                });
        connect(this, &QWebEnginePage::fileSystemAccessRequested, this,
                [this](QWebEngineFileSystemAccessRequest request) {
                    request.reject();
                    Told();
                });
        connect(this, &QWebEnginePage::selectClientCertificate, this,
                [this](QWebEngineClientCertificateSelection selection) {
                    selection.selectNone();
                    Told();
                });
        for (const auto signal :
             {&QWebEnginePage::windowCloseRequested, &QWebEnginePage::printRequested,
              &QWebEnginePage::selectionChanged})
            connect(this, signal, this, &GuestPage::Told);
        connect(this, &QWebEnginePage::geometryChangeRequested, this, &GuestPage::Told);
        connect(this, &QWebEnginePage::linkHovered, this, &GuestPage::Told);
    }

protected:
    void javaScriptAlert(const QUrl&, const QString&) override {}
    bool javaScriptConfirm(const QUrl&, const QString& message) override {
        // The engine asks about leaving a page through this call, with its
        // own (translated) text.
        return message == QCoreApplication::translate(
                              "QWebEnginePage",
                              "Are you sure you want to leave this page? Changes that you made "
                              "may not be saved.");
    }
    bool javaScriptPrompt(const QUrl&, const QString&, const QString&, QString*) override {
        return false;
    }
    QStringList chooseFiles(FileSelectionMode, const QStringList&, const QStringList&) override {
        return {};
    }
    // Every console line is a message to the window's thread: it counts
    // against what the page may say (Browser::CountPageMessage).
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {
        Told();
    }

    void Told() {
        if (heard) heard();
    }

    // Web navigation only, in the page and its frames, followed redirects
    // included: no other scheme is opened here or handed to the desktop.
    bool acceptNavigationRequest(const QUrl& url, NavigationType type, bool mainFrame) override {
        static const QStringList web = {QStringLiteral("http"), QStringLiteral("https"),
                                        QStringLiteral("about"), QStringLiteral("data"),
                                        QStringLiteral("blob")};
        const bool opened = web.contains(url.scheme().toLower());
        // The player page itself sent elsewhere: nothing is left in the pane.
        if (!opened && mainFrame && type == NavigationTypeRedirect && redirectedAway)
            redirectedAway();
        return opened;
    }
};

// The program's own resources and files are not web content: no page
// loads them, as a frame, a redirect's target or a picture.
class GuestRequests final : public QWebEngineUrlRequestInterceptor {
public:
    using QWebEngineUrlRequestInterceptor::QWebEngineUrlRequestInterceptor;
    void interceptRequest(QWebEngineUrlRequestInfo& info) override {
        const QString scheme = info.requestUrl().scheme().toLower();
        if (scheme == QLatin1String("qrc") || scheme == QLatin1String("file")) info.block(true);
    }
};

}  // namespace

GuestParts MakeGuestParts() {
    auto* profile = new QWebEngineProfile;
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    // Live players are not worth caching; a small cache keeps a long
    // session from growing with every room watched.
    profile->setHttpCacheMaximumSize(4 * 1024 * 1024);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setUrlRequestInterceptor(new GuestRequests(profile));
    // The program keeps no files: no page saves anything, whatever it asks.
    QObject::connect(profile, &QWebEngineProfile::downloadRequested, profile,
                     [](QWebEngineDownloadRequest* download) { download->cancel(); });
    auto* page = new GuestPage(profile, nullptr);
    QWebEngineSettings* s = page->settings();
    s->setAttribute(QWebEngineSettings::PluginsEnabled, false);
    s->setAttribute(QWebEngineSettings::JavascriptCanOpenWindows, false);
    s->setAttribute(QWebEngineSettings::PlaybackRequiresUserGesture, false);
    s->setAttribute(QWebEngineSettings::LocalContentCanAccessFileUrls, false);
    // No URL of another scheme goes to the desktop's opener, gesture or not.
    s->setUnknownUrlSchemePolicy(QWebEngineSettings::DisallowUnknownUrlSchemes);
    // A peer connection gathers no local or private addresses.
    s->setAttribute(QWebEngineSettings::WebRTCPublicInterfacesOnly, true);
    // A failed load says so in the program's own words (Browser::ShowMessage).
    s->setAttribute(QWebEngineSettings::ErrorPageEnabled, false);
    // The player's own full-screen control (Browser::OnFullScreenRequested).
    s->setAttribute(QWebEngineSettings::FullScreenSupportEnabled, true);
    return {profile, page};
}

void CancelViewDialog(QObject* child) {
    if (auto* dialog = qobject_cast<QDialog*>(child)) {
        dialog->setAttribute(Qt::WA_DontShowOnScreen);
        QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    }
}

bool SameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port() == b.port();
}

bool PlainHost(const QUrl& address) {
    const QString host = address.host(QUrl::FullyDecoded);
    if (host.isEmpty() || !address.userInfo().isEmpty()) return false;
    for (const QChar c : host) {
        if (c.unicode() >= 0x80) continue;
        if (!c.isLetterOrNumber() && c != u'-' && c != u'.' && c != u'_' && c != u':') return false;
    }
    return true;
}

qint64 ResidentBytes(qint64 pid) {
    QFile statm(QStringLiteral("/proc/%1/statm").arg(pid));
    if (!statm.open(QIODevice::ReadOnly)) return -1;
    const QList<QByteArray> fields = statm.readLine(64).split(' ');
    if (fields.size() < 2) return -1;
    bool ok = false;
    const qint64 pages = fields[1].toLongLong(&ok);
    return ok ? pages * sysconf(_SC_PAGESIZE) : -1;
}

namespace {

// The processes a thread of `pid` started.
QList<qint64> Children(qint64 pid, qint64 tid) {
    QFile file(QStringLiteral("/proc/%1/task/%2/children").arg(pid).arg(tid));
    QList<qint64> out;
    if (!file.open(QIODevice::ReadOnly)) return out;
    for (const QByteArray& field : file.readAll().split(' '))
        if (const qint64 child = field.trimmed().toLongLong(); child > 0) out << child;
    return out;
}

}  // namespace

// The renderers below the engine's helper processes, which this program
// started. The helpers are looked for among the program's threads'
// children only now and then; the renderers below them at every look.
QList<qint64> PageProcesses() {
    static QList<qint64> helpers;
    static QElapsedTimer lookedFor;
    if (helpers.isEmpty() || !lookedFor.isValid() || lookedFor.elapsed() > 5000) {
        lookedFor.start();
        helpers.clear();
        const qint64 self = getpid();
        QDir tasks(QStringLiteral("/proc/%1/task").arg(self));
        for (const QString& tid : tasks.entryList(QDir::Dirs | QDir::NoDotAndDotDot))
            helpers << Children(self, tid.toLongLong());
    }
    QList<qint64> renderers;
    QList<qint64> below = helpers;
    for (int depth = 0; depth < 3 && !below.isEmpty(); ++depth) {
        QList<qint64> next;
        for (const qint64 pid : below) {
            QFile cmdline(QStringLiteral("/proc/%1/cmdline").arg(pid));
            if (cmdline.open(QIODevice::ReadOnly) && cmdline.readAll().contains("--type=renderer"))
                renderers << pid;
            next << Children(pid, pid);
        }
        below = next;
    }
    return renderers;
}

}  // namespace rivano::ui
