#pragma once

// A channel button's popup menu, worked as a user works it: the button is
// clicked, which pops the menu up, and once the menu is up (awaited, not
// timed) what `once` says is done with it.

#include <QApplication>
#include <QCursor>
#include <QMenu>
#include <QTest>
#include <QTimer>

#include <functional>

namespace rivano::test {

// Returns whether the menu came up.
inline bool WithPopupMenu(QWidget* button, QPoint at, const std::function<void(QMenu*)>& once) {
    bool up = false;
    QTimer poll;
    poll.setInterval(10);
    QObject::connect(&poll, &QTimer::timeout, &poll, [&] {
        auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
        if (up || !menu || !menu->isVisible()) return;
        up = true;
        poll.stop();
        once(menu);
    });
    poll.start();
    QCursor::setPos(button->mapToGlobal(at));
    QTest::mouseClick(button, Qt::LeftButton, {}, at);
    return up;
}

// Chooses the menu's item `index` with the given mouse button.
inline bool ChooseFromMenu(QWidget* button, int index, Qt::MouseButton mouse = Qt::LeftButton) {
    return WithPopupMenu(button, QPoint(50, 15), [index, mouse](QMenu* menu) {
        QAction* action = menu->actions().at(index);
        const QPoint at = menu->actionGeometry(action).center();
        QTest::mouseMove(menu, at);
        QTest::mousePress(menu, mouse, {}, at);
        QTest::mouseRelease(menu, mouse, {}, at);
    });
}

}  // namespace rivano::test
