#pragma once

// While a transfer runs, input to the design windows is held back and
// delivered once it is over, in the order it came. What lets the user keep
// control of the window goes through at once: presses on the widgets marked
// live (the close and minimise buttons), and drags of a window by its
// background or a picture box. Input to any other window (a message box, a
// popup menu) is not touched.

#include <QObject>
#include <QPointer>

#include <memory>
#include <vector>

class QEvent;
class QWidget;

namespace rivano::ui {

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

}  // namespace rivano::ui
