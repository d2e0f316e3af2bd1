#include "ui/full_screen.h"

#include <QAction>
#include <QChildEvent>
#include <QCloseEvent>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>
#include <QWebEnginePage>
#include <QWebEngineView>

#include <utility>

#include "ui/accessibility.h"
#include "ui/guest_page.h"
#include "ui/widgets.h"

namespace rivano::ui {

// The view the player fills the screen with.
class FullScreenView final : public QWebEngineView {
public:
    explicit FullScreenView(QWidget* parent) : QWebEngineView(parent) {
        setContextMenuPolicy(Qt::NoContextMenu);
    }

protected:
    bool event(QEvent* event) override {
        if (event->type() == QEvent::ChildPolished)
            CancelViewDialog(static_cast<QChildEvent*>(event)->child());
        return QWebEngineView::event(event);
    }
};

// Says how to leave, over the page for a few seconds after the player fills
// the screen: drawn by the client, so that no page can hide or fake it.
class ExitHint final : public QWidget {
public:
    explicit ExitHint(QWidget* parent) : QWidget(parent) {
        setObjectName(QStringLiteral("exitHint"));
        setAttribute(Qt::WA_TransparentForMouseEvents);
        setFont(DesignFont(18, false));
        // Read as the notification it is, and said once the window it is in
        // is the active one (FullScreenPlayer), after the window itself.
        MarkNotification(this);
        setAccessibleName(Text());
        const QSize text = fontMetrics().size(0, Text());
        resize(text + QSize(48, 28));
        QTimer::singleShot(kShownMs, this, &QWidget::hide);
    }
    static QString Text() { return QStringLiteral("按 Esc 退出全屏"); }
    static constexpr int kShownMs = 4000;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(Qt::NoPen);
        painter.setBrush(QColor(0, 0, 0, 200));
        painter.drawRoundedRect(rect(), 8, 8);
        painter.setPen(Qt::white);
        painter.drawText(rect(), Qt::AlignCenter, Text());
    }
};

FullScreenPlayer::FullScreenPlayer(QWebEngineView* browser, std::function<void()> leave)
    : QWidget(browser, Qt::Window),
      browser_(browser),
      page_(browser->page()),
      leave_(std::move(leave)) {
    setObjectName(QStringLiteral("fullScreenPlayer"));
    setWindowTitle(browser->window()->windowTitle());
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    view_ = new FullScreenView(this);
    layout->addWidget(view_);
    auto* esc = new QAction(this);
    esc->setShortcuts({QKeySequence(Qt::Key_Escape), QKeySequence(Qt::Key_F11)});
    esc->setShortcutContext(Qt::WindowShortcut);
    connect(esc, &QAction::triggered, this, &FullScreenPlayer::Leave);
    addAction(esc);
    // The page's view leaves the main window with its focus, which that
    // window would hand to its first control as the view goes (a screen
    // reader then says 主页 while the page plays here). It has none
    // until the page comes back, with the focus (Browser::LeaveFullScreen).
    if (QWidget* focus = browser->window()->focusWidget(); focus && browser->isAncestorOf(focus))
        focus->clearFocus();
    view_->setPage(page_);
    hint_ = new ExitHint(this);
    // On the screen the main window is on.
    setGeometry(browser->window()->geometry());
    showFullScreen();
    view_->setFocus();
}

QWidget* FullScreenPlayer::Hint() const {
    return hint_;
}

FullScreenPlayer::~FullScreenPlayer() {
    // Nothing to give back when the page went first, with the window.
    if (!page_) return;
    browser_->setPage(page_);
    QWidget* main = browser_->window();
    main->raise();
    main->activateWindow();
}

void FullScreenPlayer::closeEvent(QCloseEvent* event) {
    event->ignore();
    Leave();
}

void FullScreenPlayer::changeEvent(QEvent* event) {
    if (event->type() == QEvent::ActivationChange && isActiveWindow() && !hintSaid_ &&
        hint_->isVisible()) {
        hintSaid_ = true;
        Announce(hint_);
    }
    QWidget::changeEvent(event);
}

void FullScreenPlayer::resizeEvent(QResizeEvent*) {
    hint_->move((width() - hint_->width()) / 2, height() / 12);
    hint_->raise();
}

// Esc or the window manager's close: the page hears of it as from its own
// control, and the window goes whether or not the page answers. The page's
// answer may end this window at once: nothing of it is touched after the
// action.
void FullScreenPlayer::Leave() {
    QWebEngineView* browser = browser_;
    const std::function<void()> leave = leave_;
    const QPointer<QWebEnginePage> page = page_;
    if (page) page->triggerAction(QWebEnginePage::ExitFullScreen);
    QMetaObject::invokeMethod(browser, leave, Qt::QueuedConnection);
}

}  // namespace rivano::ui
