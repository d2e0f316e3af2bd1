#include "ui/browser.h"

#include <QApplication>
#include <QChildEvent>
#include <QCoreApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTimer>
#include <QWebEngineFullScreenRequest>
#include <QWebEngineLoadingInfo>
#include <QWebEnginePage>
#include <QWebEngineProfile>
#include <QWebEngineScript>
#include <QWindow>

#include <algorithm>
#include <chrono>
#include <functional>
#include <utility>

#include <signal.h>

#include "ui/accessibility.h"
#include "ui/cover_watch.h"
#include "ui/engine_messages.h"
#include "ui/full_screen.h"
#include "ui/guest_page.h"
#include "ui/widgets.h"

namespace rivano::ui {

// Lies over the browser while the browser has something to say instead of
// its page. Beside it, not in it: the web view reads to assistive
// technologies as its page alone, and so would hide what is said here.
class MessageCover final : public QWidget {
public:
    explicit MessageCover(QWidget* browser) : QWidget(browser->parentWidget()), browser_(browser) {
        setObjectName(QStringLiteral("message"));
        MarkNotification(this);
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
        setGeometry(browser_->geometry());
        raise();
        // Shown, it is spoken; shown already, it is spoken again, anew.
        if (isVisible()) Announce(this);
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
    QWidget* browser_;
    QString headline_, detail_;
    std::function<void()> onClick_;
};

namespace {

GuestParts g_prepared;

void DropPrepared() {
    // The page must go before the profile it belongs to.
    delete std::exchange(g_prepared.page, nullptr);
    delete std::exchange(g_prepared.profile, nullptr);
}

// The pages of the browsers there are, for ReleasePages.
QList<QPointer<QWebEnginePage>>& LivePages() {
    static QList<QPointer<QWebEnginePage>> pages;
    return pages;
}

}  // namespace

void Browser::ReleasePages() {
    DropPrepared();
    for (const QPointer<QWebEnginePage>& page : std::exchange(LivePages(), {})) delete page;
    // What the pages leave to be deleted later goes while the application
    // is there to take it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

void Browser::Prepare() {
    if (g_prepared.profile) return;
    g_prepared = MakeGuestParts();
    QObject::connect(qApp, &QCoreApplication::aboutToQuit, qApp, &DropPrepared,
                     Qt::SingleShotConnection);
}

Browser::Browser(const QString& name, QWidget* parent, QRect windowRect) : QWebEngineView(parent) {
    setObjectName(name);
    PlaceInWindowCoordinates(this, windowRect);
    // Nothing of the engine's own menu (save page, view source): the
    // program opens and writes nothing outside the pane.
    setContextMenuPolicy(Qt::NoContextMenu);
    GuestParts parts = std::exchange(g_prepared, {});
    if (!parts.profile) parts = MakeGuestParts();
    profile_ = parts.profile;
    page_ = parts.page;
    profile_->setParent(this);
    parts.page->setParent(this);
    LivePages().append(page_);
    setPage(parts.page);
    cover_ = new MessageCover(this);
    connect(parts.page, &QWebEnginePage::loadingChanged, this, &Browser::OnLoadingChanged);
    connect(parts.page, &QWebEnginePage::renderProcessTerminated, this,
            [this](QWebEnginePage::RenderProcessTerminationStatus status, int) {
                OnRendererGone(status);
            });
    connect(parts.page, &QWebEnginePage::fullScreenRequested, this,
            &Browser::OnFullScreenRequested);
    // What the page says to the window, all of it from the same budget.
    parts.page->heard = [this] { CountPageMessage(); };
    parts.page->redirectedAway = [this] { RedirectedAway(); };
    memoryWatch_ = new QTimer(this);
    memoryWatch_->setInterval(100);
    connect(memoryWatch_, &QTimer::timeout, this, &Browser::CheckPageMemory);
    memoryWatch_->start();
    connect(parts.page, &QWebEnginePage::titleChanged, this, &Browser::CountPageMessage);
    connect(parts.page, &QWebEnginePage::urlChanged, this, &Browser::CountPageMessage);
    connect(parts.page, &QWebEnginePage::iconUrlChanged, this, &Browser::CountPageMessage);
    qApp->installEventFilter(this);
    connect(qApp, &QApplication::focusChanged, this,
            [this](QWidget*, QWidget* now) { OnFocusChanged(now); });
    connect(CoverWatch::Instance(), &CoverWatch::Changed, this, &Browser::UpdateSeen);
}

QWidget* Browser::FullScreenWindow() const {
    return fullScreen_;
}

QWidget* Browser::FullScreenHint() const {
    return fullScreen_ ? fullScreen_->Hint() : nullptr;
}

namespace {

// Waits in the page for the key the client passes it, and asks for the
// screen within the user activation that key gives: the page itself
// answers, as it would its own control. It waits only so long, so that no
// later key of the user's asks for it.
const QString kAskOnKey = QStringLiteral(R"js((() => {
  const ask = e => {
    if (e.key !== 'F11') return;
    removeEventListener('keydown', ask, true);
    document.documentElement.requestFullscreen().catch(() => {});
  };
  addEventListener('keydown', ask, true);
  setTimeout(() => removeEventListener('keydown', ask, true), 2000);
})())js");

// Leaves the screen from inside the page once the page's own process has
// heard it was granted. Taken back from outside before then, the grant and
// its taking back can reach that process as one change of nothing: the
// page's request then waits for ever, and every later one behind it. It
// waits for the page to be full (a change out of full screen on the way
// does not end the wait), for a second at most; a grant of the user's own
// ends the wait at once (kKeepGrant).
const QString kLeaveOnceEntered = QStringLiteral(R"js((() => {
  if (globalThis.keepGrant) globalThis.keepGrant();
  const leave = () => {
    if (!document.fullscreenElement) return;
    globalThis.keepGrant();
    document.exitFullscreen().catch(() => {});
  };
  const timer = setTimeout(() => globalThis.keepGrant(), 1000);
  globalThis.keepGrant = () => {
    clearTimeout(timer);
    document.removeEventListener('fullscreenchange', leave, true);
    globalThis.keepGrant = null;
  };
  document.addEventListener('fullscreenchange', leave, true);
  leave();
})())js");

const QString kKeepGrant = QStringLiteral("if (globalThis.keepGrant) globalThis.keepGrant();");

// Whether the page is full screen, as its own process says.
const QString kIsFull = QStringLiteral("document.fullscreenElement !== null");

int g_gestureLifetimeMs = 5000;
qint64 g_pageMemoryLimit = qint64(1536) << 20;

}  // namespace

namespace {

// A key the user pressed, as the window gets it: from the window system,
// or handed back by the accessibility bridge. While a screen reader runs,
// the bridge holds each key for it and, unless the screen reader takes
// it, posts a copy to the same window: no longer spontaneous, but with the
// keyboard's own key code, which no key the program or the engine makes
// up has. Keys the engine hands back go to the view, never to the window,
// and a page's own key events never leave its process. The receiver is
// only compared: it may be an object of the toolkit's of a class we do not
// know.
bool UsersKeyAtWindow(const QObject* watched, const QEvent* event) {
    if (event->type() != QEvent::KeyPress) return false;
    const QWindowList windows = QGuiApplication::topLevelWindows();
    if (std::none_of(windows.begin(), windows.end(),
                     [watched](const QWindow* w) { return w == watched; }))
        return false;
    return event->spontaneous() || static_cast<const QKeyEvent*>(event)->nativeScanCode() != 0;
}

}  // namespace

// The user's own clicks in the player, wherever it is shown: the one thing
// that lets the page fill the screen. Events the program makes itself (a
// focus moved, a window activated while the page changes windows) are not
// spontaneous and never count. Nor do keys: the keys the engine makes up
// while the page changes windows pass for the user's, and what the user
// types after leaving (a password, say, into what the page drew) must
// never bring the page back.
bool Browser::eventFilter(QObject* watched, QEvent* event) {
    const QEvent::Type type = event->type();
    if (type == QEvent::WindowActivate && backSaidDue_ && watched == window()) SayBack();
    if (UsersKeyAtWindow(watched, event)) {
        returned_.invalidate();
        if (!IsFullScreenKey(watched, static_cast<QKeyEvent*>(event))) return false;
        AskFullScreen();
        return true;
    }
    if (type != QEvent::MouseButtonPress && type != QEvent::MouseButtonDblClick &&
        type != QEvent::TouchBegin)
        return false;
    if (!event->spontaneous() || !watched->isWidgetType()) return false;
    auto* widget = static_cast<QWidget*>(watched);
    const bool inPlayer =
        widget == this || isAncestorOf(widget) ||
        (fullScreen_ && (widget == fullScreen_ || fullScreen_->isAncestorOf(widget)));
    if (inPlayer) Gesture();
    if (type != QEvent::TouchBegin) returned_.invalidate();
    return false;
}

// F11 anywhere in the window, and F in the player unless the page edits
// text there (the letter is then the page's). Taken as the window gets it,
// before any control: only the user's own keys come that way
// (UsersKeyAtWindow), never the page's unused keys the engine hands back to
// the view (the one the client passes the page among them).
bool Browser::IsFullScreenKey(QObject* watched, const QKeyEvent* key) const {
    if (key->modifiers() != Qt::NoModifier || key->isAutoRepeat() ||
        watched != static_cast<QObject*>(window()->windowHandle()))
        return false;
    if (key->key() == Qt::Key_F11) return true;
    QWidget* proxy = focusProxy();
    return key->key() == Qt::Key_F && proxy && QApplication::focusWidget() == proxy &&
           !proxy->inputMethodQuery(Qt::ImEnabled).toBool();
}

void Browser::AskFullScreen() {
    const QString scheme = page_->url().scheme().toLower();
    if (fullScreen_ || !focusProxy() || !isEnabled() ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")))
        return;
    // The user's own key, taken by the client before any page hears it:
    // it counts as a click in the player does.
    Gesture();
    const QPointer<Browser> self(this);
    page_->runJavaScript(kAskOnKey, QWebEngineScript::ApplicationWorld, [self](const QVariant&) {
        QWidget* proxy = self ? self->focusProxy() : nullptr;
        if (!proxy) return;
        QKeyEvent press(QEvent::KeyPress, Qt::Key_F11, Qt::NoModifier);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_F11, Qt::NoModifier);
        QCoreApplication::sendEvent(proxy, &press);
        QCoreApplication::sendEvent(proxy, &release);
    });
}

qint64 Browser::SetPageMemoryLimitForTesting(qint64 bytes) {
    return std::exchange(g_pageMemoryLimit, bytes);
}

// A page's memory has a bound: past it, its process is ended, and the pane
// says why in the program's words, with nothing to load it again.
void Browser::CheckPageMemory() {
    if (stopped_ != Stopped::No || page_->renderProcessPid() <= 0) return;
    const QList<qint64> renderers = PageProcesses();
    const bool over = std::any_of(renderers.begin(), renderers.end(), [](qint64 pid) {
        return ResidentBytes(pid) > g_pageMemoryLimit;
    });
    if (!over) return;
    // The whole page goes, its frames' processes with its own, so that the
    // pane can say why.
    stopped_ = Stopped::Memory;
    silenced_ = true;
    for (const qint64 pid : renderers) ::kill(static_cast<pid_t>(pid), SIGKILL);
    ::kill(static_cast<pid_t>(page_->renderProcessPid()), SIGKILL);
}

void Browser::RedirectedAway() {
    ShowMessage(QStringLiteral("播放器页面没有打开"),
                QStringLiteral("它被转到了一个不能打开的地址"));
}

void Browser::Gesture() {
    ++gestures_;
    gestureAt_.start();
}

int Browser::SetGestureLifetimeForTesting(int ms) {
    return std::exchange(g_gestureLifetimeMs, ms);
}

bool Browser::GestureLive() const {
    return gestures_ != gesturesAtHandOver_ && gestureAt_.isValid() &&
           gestureAt_.elapsed() <= g_gestureLifetimeMs;
}

bool Browser::KeepingKeys() const {
    return returned_.isValid() && returned_.elapsed() < kReturnMs;
}

// The engine moves the focus on by itself once or twice while the page
// changes windows, as if the page had been left by Tab: until the user's
// next key or click, the player keeps it.
bool Browser::focusNextPrevChild(bool next) {
    if (KeepingKeys()) return true;
    return QWebEngineView::focusNextPrevChild(next);
}

void Browser::OnFocusChanged(QWidget* now) {
    QWidget* proxy = focusProxy();
    if (!KeepingKeys() || !proxy || now == proxy || !window()->isActiveWindow()) return;
    QMetaObject::invokeMethod(
        this,
        [this] {
            if (KeepingKeys() && focusProxy() && window()->isActiveWindow())
                focusProxy()->setFocus(Qt::OtherFocusReason);
        },
        Qt::QueuedConnection);
}

void Browser::OnFullScreenRequested(QWebEngineFullScreenRequest request) {
    if (!request.toggleOn()) {
        request.accept();
        LeaveFullScreen();
        return;
    }
    // Only the player itself, not a frame of another site inside it, and
    // only after a click of the user's in the player since the page last
    // went into or out of full screen: whatever the engine counts as a
    // gesture while the page changes windows, a page cannot come back by
    // itself.
    // A gesture lasts a few seconds and the first request spends it, as a
    // browser's user activation does: a click long ago, or a key the page
    // swallowed, lets no later request through.
    const QUrl player = page_->url();
    const QString scheme = player.scheme().toLower();
    const bool fresh = GestureLive();
    gesturesAtHandOver_ = gestures_;
    if (fullScreen_ || !fresh ||
        (scheme != QLatin1String("http") && scheme != QLatin1String("https")) ||
        !SameOrigin(request.origin(), player)) {
        // Refused as the engine understands it: a request rejected here
        // stays open in the engine, and every later one of the page waits
        // behind it, a click of the user's too. Granted and taken back, it
        // is over; the page has spent its gesture on it, and nothing leaves
        // the pane.
        request.accept();
        TakeBack();
        return;
    }
    // A refusal's wait to leave is not for this grant.
    page_->runJavaScript(kKeepGrant, QWebEngineScript::ApplicationWorld);
    request.accept();
    fullScreen_ = new FullScreenPlayer(this, [this] { LeaveFullScreen(); });
    CoverWatch::Instance()->Watch(fullScreen_);
}

void Browser::TakeBack() {
    page_->runJavaScript(kLeaveOnceEntered, QWebEngineScript::ApplicationWorld);
    // A page that is still full once the grant has long reached it (its
    // process hung meanwhile, say) is taken back from outside.
    QTimer::singleShot(kTakeBackMs, this, [this] {
        if (fullScreen_) return;
        const QPointer<Browser> self(this);
        page_->runJavaScript(kIsFull, QWebEngineScript::ApplicationWorld,
                             [self](const QVariant& full) {
                                 if (self && !self->fullScreen_ && full.toBool())
                                     self->page_->triggerAction(QWebEnginePage::ExitFullScreen);
                             });
    });
}

void Browser::LeaveFullScreen() {
    gesturesAtHandOver_ = gestures_;
    FullScreenPlayer* full = std::exchange(fullScreen_, nullptr);
    if (!full) return;
    delete full;
    // A page that stopped drawing in a covered full-screen window draws
    // again if the main window is seen.
    if (!page_->isVisible()) UpdateSeen();
    // Back in the window, the keys go to the player, as they did there;
    // a screen reader is told so once the window is the active one again.
    returned_.start();
    setFocus(Qt::OtherFocusReason);
    backSaidDue_ = true;
    if (window()->isActiveWindow()) SayBack();
}

void Browser::SayBack() {
    if (!std::exchange(backSaidDue_, false)) return;
    Say(window(), room_.isEmpty() ? QStringLiteral("已退出全屏，回到播放器")
                                  : QStringLiteral("已退出全屏，回到播放器：") + room_);
}

void Browser::Opening(const QString& room) {
    room_ = room;
    playingDueAt_ = navigations_ + 1;
    Say(window(), QStringLiteral("正在打开 ") + room);
}

void Browser::ShowMessage(const QString& headline, const QString& detail, bool reloads) {
    // The message is said instead, as it shows.
    playingDueAt_ = 0;
    cover_->Show(headline, detail, reloads ? std::function<void()>([this] { reload(); })
                                           : std::function<void()>());
}

QString Browser::Message() const {
    return cover_->Text();
}

void Browser::OnLoadingChanged(const QWebEngineLoadingInfo& info) {
    const auto status = info.status();
    if (status == QWebEngineLoadingInfo::LoadStartedStatus) {
        ++loadsStarted_;
        lastStarted_ = info.url();
    }
    // A page that came after all takes the word away.
    if (status == QWebEngineLoadingInfo::LoadSucceededStatus && saysNoPage_) {
        saysNoPage_ = false;
        cover_->hide();
    }
    if (status == QWebEngineLoadingInfo::LoadSucceededStatus && playingDueAt_ == navigations_ &&
        playingDueAt_ != 0 && !silenced_) {
        playingDueAt_ = 0;
        Say(window(), QStringLiteral("正在播放 ") + room_);
    }
    if (silenced_ || (status != QWebEngineLoadingInfo::LoadFailedStatus &&
                      status != QWebEngineLoadingInfo::LoadStoppedStatus))
        return;
    const QUrl url = info.url();
    const QString scheme = url.scheme().toLower();
    if (scheme != QLatin1String("http") && scheme != QLatin1String("https")) {
        // A player page sent by its redirect to a scheme the engine cannot
        // open (ftp:, say), which the engine stops at or fails: the pane
        // says so rather than stay white.
        static const QStringList ours = {QStringLiteral("about"), QStringLiteral("data"),
                                         QStringLiteral("blob"), QString()};
        if (!ours.contains(scheme)) RedirectedAway();
        return;
    }
    // -3 is the engine's "aborted": a load given up for the next address,
    // or an answer with nothing to show (204, 205).
    const bool aborted = info.errorDomain() == QWebEngineLoadingInfo::InternalErrorDomain &&
                         (info.errorCode() == -3 || info.errorCode() == 0);
    if (status == QWebEngineLoadingInfo::LoadStoppedStatus && aborted) StoppedWithoutPage(url);
    // A page stopped for what it said fails its load: the pane says why.
    if (status != QWebEngineLoadingInfo::LoadFailedStatus || aborted) return;
    ShowMessage(QStringLiteral("播放器页面没有打开"),
                ShownHostAndPort(url) + QStringLiteral(" · ") +
                    LoadFailure(info.errorDomain(), info.errorCode()));
}

// A load stopped by the engine, not for a next one: the answer had no page
// in it. A load given up for the next address is followed by that load at
// once, and the pane says nothing of it.
void Browser::StoppedWithoutPage(const QUrl& url) {
    if (url != lastStarted_) return;
    constexpr int kNextLoadMs = 300;
    QTimer::singleShot(kNextLoadMs, this, [this, url, started = loadsStarted_] {
        if (loadsStarted_ != started || silenced_ || !cover_->isHidden()) return;
        ShowMessage(QStringLiteral("播放器页面没有打开"),
                    ShownHostAndPort(url) + QStringLiteral(" · 网站没有返回页面"));
        saysNoPage_ = true;
    });
}

// A page may say only so much to the window a second: each title, address
// and console line is a message the engine queues for the window's thread,
// and a page that says more than the window takes in makes that queue,
// and the memory under it, grow without end. A page past the budget has
// its process ended; the pane says so.
void Browser::CountPageMessage() {
    if (silenced_) return;
    if (!talkClock_.isValid() || talkClock_.elapsed() > kTalkWindowMs) {
        talkClock_.start();
        talk_ = 0;
    }
    if (++talk_ <= kTalkBudget) return;
    silenced_ = true;
    stopped_ = Stopped::Talk;
    const qint64 pid = page_->renderProcessPid();
    if (pid > 0) ::kill(static_cast<pid_t>(pid), SIGKILL);
}

void Browser::OnRendererGone(int status) {
    LeaveFullScreen();
    if (stopped_ == Stopped::Memory) {
        ShowMessage(QStringLiteral("播放器停止了"),
                    QStringLiteral("这个播放器页面占用的内存太多，已经停止"));
        return;
    }
    if (silenced_) {
        ShowMessage(QStringLiteral("播放器停止了"),
                    QStringLiteral("这个播放器页面发给程序的消息太多，已经停止"));
        return;
    }
    if (status == QWebEnginePage::NormalTerminationStatus) return;
    ShowMessage(QStringLiteral("播放器停止了"),
                QStringLiteral("播放器的进程意外结束。点击这里重新加载"), true);
}

bool Browser::event(QEvent* event) {
    if (event->type() == QEvent::ChildPolished) {
        CancelViewDialog(static_cast<QChildEvent*>(event)->child());
    }
    if (event->type() == QEvent::Show) CoverWatch::Instance()->Watch(window());
    return QWebEngineView::event(event);
}

// A page nobody can see is told so, as a browser tells a tab behind other
// windows: it stops drawing (its sound, if any, goes on). In full screen
// the page is the full-screen window's, which its own view shows, and is
// seen as that window is.
void Browser::UpdateSeen() {
    QWidget* shownIn = fullScreen_ ? static_cast<QWidget*>(fullScreen_) : window();
    const bool seen = (fullScreen_ || isVisible()) && !shownIn->isMinimized() &&
                      !CoverWatch::Instance()->Covered(shownIn);
    if (page_->isVisible() != seen) page_->setVisible(seen);
}

Browser::~Browser() {
    // Nothing of the application's reaches the browser while it goes: the
    // focus moves as its widgets go.
    qApp->removeEventFilter(this);
    QObject::disconnect(qApp, nullptr, this, nullptr);
    // The message goes with the browser it speaks for; the page before its
    // profile.
    delete cover_;
    LivePages().removeAll(page_);
    delete page_;
    delete fullScreen_;
}

void Browser::Navigate(const QString& url) {
    ++navigations_;
    setEnabled(true);  // a focus stop from its first address on
    LeaveFullScreen();
    cover_->hide();
    saysNoPage_ = false;
    silenced_ = false;
    stopped_ = Stopped::No;
    talkClock_.invalidate();
    const QUrl address(url);
    const QString scheme = address.scheme().toLower();
    if (address.isValid() && PlainHost(address) &&
        (scheme == QLatin1String("http") || scheme == QLatin1String("https"))) {
        setUrl(address);
        return;
    }
    setUrl(QUrl(QStringLiteral("about:blank")));
    // An address given but not opened is never a silent white pane.
    if (!url.isEmpty())
        ShowMessage(QStringLiteral("播放器地址无法打开"), QStringLiteral("这个地址无效"));
}

}  // namespace rivano::ui
