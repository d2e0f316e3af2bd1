#pragma once

// A drag of a widget by the left button, through the X server itself
// (XTest) as a user's hand makes it: the window manager sees it too, and a
// drag it carries out (a frameless window's move) moves the window. Where
// there is no X11 display, the events are sent to the widget instead.

#include <QPoint>

class QWidget;

namespace rivano::test {

void Drag(QWidget* target, QPoint from, QPoint by);
// A left click at `at` in `target`, and a press and release of a key on the
// keyboard, by the same hand.
void Click(QWidget* target, QPoint at, int button = 1);
void PressEscape(QWidget* focused);
// A key (an X keysym), with a modifier held if one is given, pressed and let
// go on the keyboard: to whatever has the focus, or to the window manager
// for its own bindings (Alt+F4).
void PressKey(unsigned long keysym, unsigned long modifier = 0);
// Asks the window manager to close `window`, as a taskbar or a title bar's
// close does: the manager sends the window its close request. Returns at
// once, without turning the event loop.
void CloseByWindowManager(QWidget* window);
// A click of the hand where the pointer is: ends whatever drag the window
// manager may still be carrying out for a press it never saw released.
void ClickInPlace();

}  // namespace rivano::test
