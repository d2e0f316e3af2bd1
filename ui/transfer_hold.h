#pragma once

// Work that runs off the windows' thread while they wait for it (a page's
// transfer, a big picture's decoding), and the input held meanwhile.
//
// While a transfer runs, input to the design windows is held back and
// delivered once it is over, in the order it came. What lets the user keep
// control of the window goes through at once: presses on the widgets marked
// live (the close and minimise buttons), and drags of a window by its
// background or a picture box. Input to any other window (a message box, a
// popup menu) is not touched.

#include <QEvent>
#include <QObject>
#include <QPointer>
#include <QTimer>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

class QEvent;
class QWidget;

namespace rivano::ui {

// The events the hold takes for input: mouse, wheel, keys, shortcuts,
// context menus, touch.
bool IsInput(QEvent::Type type);

// Marks a control whose presses go through while a transfer runs.
void MarkLive(QWidget* control);

class InputHold final : public QObject {
    Q_OBJECT
public:
    // Installs itself on the application for the life of the object.
    InputHold();
    // Delivers what was held, in order, to the receivers still alive.
    ~InputHold() override;
    InputHold(const InputHold&) = delete;
    InputHold& operator=(const InputHold&) = delete;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    bool Passes(QWidget* receiver, QEvent* event);

    struct Held {
        QPointer<QObject> receiver;
        std::unique_ptr<QEvent> event;
    };
    std::vector<Held> held_;
    // A press with no other button down decides for the moves, releases and
    // further presses that follow it, until the last button is up or the
    // next such press.
    bool inSequence_ = false;
    bool sequencePasses_ = false;
};

// Marks a widget whose frames are never held (a web view): a page that
// plays keeps its frame rate whatever the window around it does.
void SpareFrames(QWidget* widget);

// Holds the windows' controls still for a moment (one frame's time, or the
// start of a wait): what happens to them by then is shown in the one frame
// that follows, not in a frame for every step on the way (a button let go,
// a list emptied, then filled). The spared widgets draw on meanwhile, and
// so do the windows themselves (a window uncovered is drawn at once). Each
// control held is drawn again once the time is up or the hold ends.
class FrameHold final : public QObject {
public:
    explicit FrameHold(std::chrono::milliseconds length = kFrame);
    ~FrameHold() override;
    FrameHold(const FrameHold&) = delete;
    FrameHold& operator=(const FrameHold&) = delete;

    static constexpr std::chrono::milliseconds kFrame{16};
    // The start of a wait: a load over by then shows in one frame. It is
    // still well under what a user tells from at once.
    static constexpr std::chrono::milliseconds kWaitStart{50};

private:
    void HoldInside(QWidget* parent, const std::vector<const QWidget*>& carriers);
    void Release();

    struct Held {
        QPointer<QWidget> widget;
        const QWidget* key;  // its place in the count, even once it is gone
    };
    QTimer timer_;
    std::vector<Held> held_;
    bool released_ = false;
};

// Runs `work` on a thread of its own while this one turns a local event
// loop, so that the windows repaint, the player plays and the window
// manager gets its answers; input to the windows is held meanwhile (see
// InputHold), so no command starts inside another. Work that starts while
// another runs (from a timer, say) is a mistake of ours: debug builds stop
// there; otherwise it waits for the first to end. `waiting`, when given, is
// called several times a second.
// Without a limit, the work is waited for; should the loop end first (the
// program's last window closed), its transfers are cut through its own
// abort token and then it is waited for. With a limit, the work is given
// up once the limit passes, its transfers cut through its abort token: it
// then runs to its end alone, so it must hold nothing of the caller's. True
// when the work ended while waited for.
bool RunOffThread(std::function<void()> work, const std::function<void(int)>& waiting,
                  std::optional<std::chrono::milliseconds> limit);

}  // namespace rivano::ui
