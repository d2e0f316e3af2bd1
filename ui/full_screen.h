#pragma once

// The player on the whole screen: a window of its own that borrows the
// browser's page, so that what plays goes on playing, untouched, and gives
// it back when it closes, with a hint on how to leave drawn over it.

#include <QPointer>
#include <QWidget>

#include <functional>

class QWebEnginePage;
class QWebEngineView;

namespace rivano::ui {

class ExitHint;
class FullScreenView;

// The full-screen window; the main window is left as it is under it.
// `leave` is called, queued on the browser, when the user leaves (Esc,
// F11, the window manager's close): the browser then ends this window,
// which gives the page back.
class FullScreenPlayer final : public QWidget {
public:
    FullScreenPlayer(QWebEngineView* browser, std::function<void()> leave);
    ~FullScreenPlayer() override;
    QWidget* Hint() const;

protected:
    void closeEvent(QCloseEvent* event) override;
    void changeEvent(QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void Leave();

    QWebEngineView* browser_;
    QPointer<QWebEnginePage> page_;
    std::function<void()> leave_;
    FullScreenView* view_ = nullptr;
    ExitHint* hint_ = nullptr;
    bool hintSaid_ = false;
};

}  // namespace rivano::ui
