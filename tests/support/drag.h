#pragma once

// Presses the left button on a widget, drags by `by` and releases, as mouse
// events sent straight to the widget.

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

namespace rivano::test {

inline void Drag(QWidget* target, QPoint from, QPoint by) {
    const QPoint start = target->mapToGlobal(from);
    auto send = [&](QEvent::Type type, QPoint global, Qt::MouseButtons buttons) {
        QMouseEvent e(type, target->mapFromGlobal(global), global,
                      type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton, buttons, {});
        QApplication::sendEvent(target, &e);
    };
    send(QEvent::MouseButtonPress, start, Qt::LeftButton);
    send(QEvent::MouseMove, start + by, Qt::LeftButton);
    send(QEvent::MouseButtonRelease, start + by, Qt::NoButton);
}

}  // namespace rivano::test
