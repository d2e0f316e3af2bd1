#include "ui/browser.h"

#include <QAction>
#include <QAuthenticator>
#include <QChildEvent>
#include <QCloseEvent>
#include <QCoreApplication>
#include <QDialog>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QVBoxLayout>
#include <QWebEngineCertificateError>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineSettings>
#include <QWebEngineUrlRequestInfo>
#include <QWebEngineUrlRequestInterceptor>

#include <atomic>
#include <chrono>
#include <functional>
#include <thread>
#include <utility>

#ifdef __GLIBC__
#include <malloc.h>
#endif

#include "ui/widgets.h"

namespace rivano::ui {
namespace {

// A page from a site we do not control opens no window of its own: its
// alerts show nothing, confirm and prompt answer "cancel", and no file is
// ever chosen. Leaving the page is always allowed, so that a page cannot
// keep the next room from opening.
class QuietPage final : public QWebEnginePage {
public:
    QuietPage(QWebEngineProfile* profile, QObject* parent) : QWebEnginePage(profile, parent) {
        connect(this, &QWebEnginePage::authenticationRequired, this,
                [](const QUrl&, QAuthenticator* a) { *a = QAuthenticator(); });
        connect(this, &QWebEnginePage::proxyAuthenticationRequired, this,
                [](const QUrl&, QAuthenticator* a, const QString&) { *a = QAuthenticator(); });
        connect(this, &QWebEnginePage::certificateError, this,
                [](QWebEngineCertificateError error) { error.rejectCertificate(); });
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
    void javaScriptConsoleMessage(JavaScriptConsoleMessageLevel, const QString&, int,
                                  const QString&) override {}
    // Web navigation only, in the page and its frames, followed redirects
    // included: no other scheme is opened here or handed to the desktop.
    bool acceptNavigationRequest(const QUrl& url, NavigationType, bool) override {
        static const QStringList web = {QStringLiteral("http"), QStringLiteral("https"),
                                        QStringLiteral("about"), QStringLiteral("data"),
                                        QStringLiteral("blob")};
        return web.contains(url.scheme().toLower());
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

// A page can make the client hold memory it has freed: a flood of titles or
// other messages from a page passes through the heap, and the allocator
// keeps what was freed. Once such a page has gone, what is held beyond a
// bound goes back to the system, on a thread of its own so that the
// window does not wait for it. What the old page's last messages free only
// after the new page has loaded is looked for again a few times over the
// next second.
void GiveBackFreedHeap() {
#ifdef __GLIBC__
    static std::atomic<bool> running{false};
    if (running.exchange(true)) return;
    std::thread([] {
        constexpr size_t kHeld = size_t(64) << 20;
        for (int look = 0; look < 5; ++look) {
            if (look > 0) std::this_thread::sleep_for(std::chrono::milliseconds(250));
            if (mallinfo2().fordblks > kHeld) malloc_trim(0);
        }
        running = false;
    }).detach();
#endif
}
// The view's own dialogs that no page hook reaches (the colour picker,
// permission questions) are never put on screen and are cancelled as soon
// as their own loop runs.
void CancelViewDialog(QObject* child) {
    if (auto* dialog = qobject_cast<QDialog*>(child)) {
        dialog->setAttribute(Qt::WA_DontShowOnScreen);
        QMetaObject::invokeMethod(dialog, &QDialog::reject, Qt::QueuedConnection);
    }
}

// The view the player fills the screen with.
class FullScreenView final : public QWebEngineView {
public:
    using QWebEngineView::QWebEngineView;

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ChildPolished)
            CancelViewDialog(static_cast<QChildEvent*>(event)->child());
        return QWebEngineView::event(event);
    }
};

bool SameOrigin(const QUrl& a, const QUrl& b) {
    return a.scheme().compare(b.scheme(), Qt::CaseInsensitive) == 0 &&
           a.host().compare(b.host(), Qt::CaseInsensitive) == 0 && a.port() == b.port();
}

}  // namespace

// The player on the whole screen: a window of its own that borrows the
// browser's page, so that what plays goes on playing, untouched, and gives
// it back when it closes. The main window is left as it is under it.
class FullScreenPlayer final : public QWidget {
public:
    FullScreenPlayer(Browser* browser, std::function<void()> leave)
        : QWidget(browser, Qt::Window),
          browser_(browser),
          page_(browser->Page()),
          leave_(std::move(leave)) {
        setObjectName(QStringLiteral("fullScreenPlayer"));
        setWindowTitle(browser->window()->windowTitle());
        auto* layout = new QVBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        view_ = new FullScreenView(this);
        layout->addWidget(view_);
        auto* esc = new QAction(this);
        esc->setShortcut(Qt::Key_Escape);
        esc->setShortcutContext(Qt::WindowShortcut);
        connect(esc, &QAction::triggered, this, &FullScreenPlayer::Leave);
        addAction(esc);
        view_->setPage(page_);
        // On the screen the main window is on.
        setGeometry(browser->window()->geometry());
        showFullScreen();
        view_->setFocus();
    }
    ~FullScreenPlayer() override {
        // Nothing to give back when the page went first, with the window.
        if (!page_) return;
        browser_->setPage(page_);
        QWidget* main = browser_->window();
        main->raise();
        main->activateWindow();
    }

protected:
    void closeEvent(QCloseEvent* event) override {
        event->ignore();
        Leave();
    }

private:
    // Esc or the window manager's close: the page hears of it as from its
    // own control, and the window goes whether or not the page answers.
    void Leave() {
        if (page_) page_->triggerAction(QWebEnginePage::ExitFullScreen);
        QMetaObject::invokeMethod(browser_, leave_, Qt::QueuedConnection);
    }

    Browser* browser_;
    QPointer<QWebEnginePage> page_;
    std::function<void()> leave_;
    FullScreenView* view_ = nullptr;
};

// Lies over the browser's page while the browser has something to say
// instead of it.
class MessageCover final : public QWidget {
public:
    explicit MessageCover(QWidget* browser) : QWidget(browser) {
        setObjectName(QStringLiteral("message"));
        setAutoFillBackground(true);
        QPalette p = palette();
        p.setColor(QPalette::Window, Qt::white);
        setPalette(p);
        hide();
    }
    void Show(const QString& headline, const QString& detail, std::function<void()> onClick) {
        headline_ = headline;
        detail_ = detail;
        onClick_ = std::move(onClick);
        setAccessibleName(headline);
        setAccessibleDescription(detail);
        setCursor(onClick_ ? Qt::PointingHandCursor : Qt::ArrowCursor);
        setGeometry(parentWidget()->rect());
        raise();
        show();
        update();
    }
    QString Text() const { return isHidden() ? QString() : headline_ + u'\n' + detail_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        PaintMessage(painter, rect().adjusted(24, 0, -24, 0), headline_, detail_);
    }
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton || !onClick_) return;
        // Once: the click is spent on the one reload it asks for.
        const std::function<void()> click = std::exchange(onClick_, {});
        hide();
        click();
    }

private:
    QString headline_, detail_;
    std::function<void()> onClick_;
};

namespace {

// A profile and its page, made as every Browser has them.
struct EngineParts {
    QWebEngineProfile* profile = nullptr;
    QWebEnginePage* page = nullptr;
};

EngineParts MakeEngineParts() {
    auto* profile = new QWebEngineProfile;
    profile->setHttpCacheType(QWebEngineProfile::MemoryHttpCache);
    // Live players are not worth caching; a small cache keeps a long
    // session from growing with every room watched.
    profile->setHttpCacheMaximumSize(4 * 1024 * 1024);
    profile->setPersistentCookiesPolicy(QWebEngineProfile::NoPersistentCookies);
    profile->setUrlRequestInterceptor(new GuestRequests(profile));
    auto* page = new QuietPage(profile, nullptr);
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

EngineParts g_prepared;

void DropPrepared() {
    // The page must go before the profile it belongs to.
    delete std::exchange(g_prepared.page, nullptr);
    delete std::exchange(g_prepared.profile, nullptr);
}

}  // namespace

void Browser::Prepare() {
    if (g_prepared.profile) return;
    g_prepared = MakeEngineParts();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, &DropPrepared,
                     Qt::SingleShotConnection);
}

Browser::Browser(const QString& name, QWidget* parent, QRect windowRect) : QWebEngineView(parent) {
    setObjectName(name);
    PlaceInWindowCoordinates(this, windowRect);
    EngineParts parts = std::exchange(g_prepared, {});
    if (!parts.profile) parts = MakeEngineParts();
    profile_ = parts.profile;
    page_ = parts.page;
    profile_->setParent(this);
    parts.page->setParent(this);
    setPage(parts.page);
    cover_ = new MessageCover(this);
    connect(parts.page, &QWebEnginePage::loadingChanged, this, &Browser::OnLoadingChanged);
    connect(parts.page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                OnRendererGone(status);
            });
    connect(parts.page, &QWebEnginePage::fullScreenRequested, this,
            &Browser::OnFullScreenRequested);
}

QWidget* Browser::FullScreenWindow() const {
    return fullScreen_;
}

void Browser::OnFullScreenRequested(QWebEngineFullScreenRequest request) {
    if (!request.toggleOn()) {
        request.accept();
        LeaveFullScreen();
        return;
    }
    // Only the player itself, not a frame of another site inside it; the
    // engine has already refused a request that no click or key gave.
    const QUrl player = page_->url();
    const QString scheme = player.scheme().toLower();
    if (fullScreen_ || (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        !SameOrigin(request.origin(), player)) {
        request.reject();
        return;
    }
    request.accept();
    fullScreen_ = new FullScreenPlayer(this, [this] { LeaveFullScreen(); });
}

void Browser::LeaveFullScreen() {
    delete std::exchange(fullScreen_, nullptr);
}

void Browser::ShowMessage(const QString& headline, const QString& detail, bool reloads) {
    cover_->Show(headline, detail, reloads ? std::function<void()>([this] { reload(); })
                                           : std::function<void()>());
}

QString Browser::Message() const {
    return cover_->Text();
}

void Browser::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
    // The page before is gone once the next has loaded.
    if (info.status() == QWebEngineLoadingInfo::LoadSucceededStatus) GiveBackFreedHeap();
    if (info.status() != QWebEngineLoadingInfo::LoadFailedStatus) return;
    const QUrl url = info.url();
    if (url.scheme() != QLatin1String("http") && url.scheme() != QLatin1String("https")) return;
    // -3 is the engine's "aborted": a load given up for the next address.
    if (info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain ||
        info.errorCode() == -3)
        return;
    const QString where = url.host() + u':' + QString::number(url.port(url.scheme() == u"https" ? 443 : 80));
    ShowMessage(QStringLiteral("播放器页面没有打开"),
                where + QStringLiteral(" · ") + info.errorString());
}

void Browser::OnRendererGone(int status) {
    LeaveFullScreen();
    if (status == QWebEnginePage::NormalTerminationStatus) return;
    ShowMessage(QStringLiteral("播放器停止了"),
                QStringLiteral("播放器的进程意外结束。点击这里重新加载"), true);
}

bool Browser::event(QEvent* event) {
    if (event->type() == QEvent::ChildPolished) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        // The view makes its drawing surface anew now and then (a new
        // renderer): the message stays above it.
        if (cover_ && child != cover_ && child->isWidgetType()) cover_->raise();
        CancelViewDialog(child);
    }
    return QWebEngineView::event(event);
}

Browser::~Browser() {
    // The page must go before its profile.
    delete page_;
    delete fullScreen_;
}

void Browser::Navigate(const QString& url) {
    LeaveFullScreen();
    cover_->hide();
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (address.isValid() &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        setUrl(address);
    } else {
        setUrl(QUrl(QStringLiteral("about:blank")));
    }
}

}  // namespace rivano::ui
