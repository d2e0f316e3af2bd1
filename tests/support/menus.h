#pragma once

// A channel button's popup menu, worked as a user works it: the button is
// clicked, which pops the menu up, and once the menu is up (awaited, not
// timed) what `once` says is done with it.

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QTest>
#include <QTimer>
#include <QWindow>

#include <functional>

#include "tests/support/drag.h"

namespace rivano::test {

// Opens a menu by `open` (a click, a key, a screen reader's press), and
// once a menu is up, awaited inside the menu's own loop, does `once` with
// it, which ends it. Returns whether a menu came up and went.
inline bool WhenMenuUp(const std::function<void()>& open, const std::function<void(QMenu*)>& once) {
    bool up = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        // Up is on the screen: no user clicks a menu before it shows.
        if (up || !menu || !menu->isVisible() || !menu->windowHandle() ||
            !menu->windowHandle()->isExposed())
            return;
        up = true;
        poll.stop();
        once(menu);
    });
    poll.start();
    open();
    return QTest::qWaitFor([&] { return up; }) &&
           QTest::qWaitFor([] { return QApplication::activePopupWidget() == nullptr; });
}

// The button clicked at `at`, the pointer there.
inline bool WithPopupMenu(QWidget* button, QPoint at, const std::function<void(QMenu*)>& once) {
    return WhenMenuUp([&] { Click(button, at); }, once);
}

// Chooses the menu's item `index` with the given mouse button.
inline bool ChooseFromMenu(QWidget* button, int index, Qt::MouseButton mouse = Qt::LeftButton) {
    return WithPopupMenu(button, QPoint(50, 15), [index, mouse](QMenu* menu) {
        QAction* action = menu->actions().at(index);
        // Through the X server, as a hand clicks: on Qt 6.8 a press that
        // Qt Test makes up closes the first menu shown, as if outside it.
        Click(menu, menu->actionGeometry(action).center(), mouse == Qt::RightButton ? 3 : 1);
    });
}

}  // namespace rivano::test
