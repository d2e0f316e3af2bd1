#pragma once

// The embedded browser that plays a room's player: the site's page is a
// guest here, which reaches neither the desktop nor the program's own
// resources, opens no windows, and says in the program's words what went
// wrong when it cannot play.

#include <QElapsedTimer>
#include <QTimer>
#include <QPointer>
#include <QString>
#include <QWebEngineView>

class QKeyEvent;
class QWebEngineFullScreenRequest;
class QWebEngineLoadingInfo;
class QWebEnginePage;
class QWebEngineProfile;

namespace rivano::ui {

class FullScreenPlayer;
class MessageCover;

// The embedded browser: off the record (nothing kept on disk), plugins off,
// no pop-up windows and no dialogs of the page's, media allowed to play
// without a gesture.
class Browser : public QWebEngineView {
    Q_OBJECT
public:
    Browser(const QString& name, QWidget* parent, QRect windowRect);
    ~Browser() override;
    // Brings the browser engine up and makes the profile and page of the
    // next Browser ahead of it, so that the window holding it opens without
    // waiting for the engine. What is not taken goes when the loop ends.
    static void Prepare();
    // Every page goes, the prepared one's too, before the application
    // object: the engine releases its profiles as that goes, and a page
    // still there then is used after its profile. For a process that ends
    // by returning from main (the tests'); the program itself ends without
    // tearing anything down.
    static void ReleasePages();
    // Only http and https addresses are opened; anything else shows a blank
    // page. Either way a message shown before goes.
    void Navigate(const QString& url);
    // The room whose player comes next, by its title: a screen reader is
    // told that it opens, and again once its page has loaded (a failure
    // the pane tells of itself), and its title on the way back from full
    // screen.
    void Opening(const QString& room);
    // Shown over the page, until the next Navigate. With `reloads`, a click
    // on it loads the page again.
    void ShowMessage(const QString& headline, const QString& detail, bool reloads = false);
    // The message shown, as "headline\ndetail"; empty when there is none.
    QString Message() const;
    QWebEngineProfile* Profile() const { return profile_; }
    // The player's page, wherever it is shown. (The view's own page() is
    // not it while the page fills the screen.)
    QWebEnginePage* Page() const { return page_; }
    // The window the player fills the screen in, while it does, and the
    // hint on how to leave it.
    QWidget* FullScreenWindow() const;
    QWidget* FullScreenHint() const;
    // For the user's own key (F11, or F in the player): asks the player to
    // fill the screen as its own control does, through the page, which
    // decides, as after a click in it.
    void AskFullScreen();
    // What a page may say to the window (titles, addresses, console lines)
    // in each window of time before its process is ended.
    static constexpr int kTalkBudget = 500;
    static constexpr int kTalkWindowMs = 1000;
    // How long after leaving full screen the player keeps the keys against
    // the engine's own moves of them, unless the user acts first.
    static constexpr int kReturnMs = 3000;
    // How long after a refused request's grant a page still full is taken
    // back from outside.
    static constexpr int kTakeBackMs = 1000;
    // How long the user's click in the player, or F11 or F, lets the page
    // fill the screen, as a browser's user activation does; the page's
    // first request spends it. Tests set a shorter one; returns the one
    // before.
    static int SetGestureLifetimeForTesting(int ms);
    // Whether the user's last click or key in the player would still let
    // the page fill the screen.
    bool GestureLive() const;
    // Whether the player still keeps the keys after leaving full screen.
    bool KeepingKeys() const;
    // The most memory the page's process may hold (its resident set, looked
    // at ten times a second) before it is ended; tests set a smaller one.
    // Returns the one before.
    static qint64 SetPageMemoryLimitForTesting(qint64 bytes);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    bool focusNextPrevChild(bool next) override;

private:
    void CountPageMessage();
    void OnLoadingChanged(const QWebEngineLoadingInfo& info);
    void OnRendererGone(int status);
    void OnFullScreenRequested(QWebEngineFullScreenRequest request);
    void TakeBack();
    void UpdateSeen();
    void LeaveFullScreen();
    void SayBack();
    bool IsFullScreenKey(QObject* watched, const QKeyEvent* key) const;
    void Gesture();
    void CheckPageMemory();
    void RedirectedAway();
    void StoppedWithoutPage(const QUrl& url);
    void OnFocusChanged(QWidget* now);

    QWebEngineProfile* profile_;
    // Gone first when the engine goes before the browser (at the end of a
    // process whose windows outlive its application object).
    QPointer<QWebEnginePage> page_;
    QPointer<MessageCover> cover_;  // beside the browser, in its parent
    FullScreenPlayer* fullScreen_ = nullptr;
    // The user's clicks in the player so far, and their count when the
    // page last went into or out of full screen.
    quint64 gestures_ = 0;
    quint64 gesturesAtHandOver_ = 0;
    QElapsedTimer gestureAt_;  // since the last of them
    // Since the page came back from the screen, until the user's next key
    // or click: the keys are to stay with the player.
    QElapsedTimer returned_;
    QElapsedTimer talkClock_;
    int talk_ = 0;
    bool silenced_ = false;
    // Why the page's process was ended by the program, when it was.
    enum class Stopped { No, Talk, Memory } stopped_ = Stopped::No;
    QTimer* memoryWatch_ = nullptr;
    // The loads the engine has started, the address of the last, and
    // whether the pane says that an answer brought no page.
    quint64 loadsStarted_ = 0;
    QUrl lastStarted_;
    bool saysNoPage_ = false;
    // The room the player is for, the Navigate calls so far, and the one
    // whose load, once it succeeds, says the room plays (0: none is due).
    QString room_;
    quint64 navigations_ = 0;
    quint64 playingDueAt_ = 0;
    bool backSaidDue_ = false;  // the way back from full screen is yet to be said
};

}  // namespace rivano::ui
