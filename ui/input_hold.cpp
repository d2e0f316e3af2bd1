#include "ui/input_hold.h"

#include <QApplication>
#include <QMouseEvent>
#include <QWidget>

#include "ui/widgets.h"

namespace rivano::ui {
namespace {

const char* const kLiveProperty = "rivanoLive";

bool IsInput(QEvent::Type type) {
    switch (type) {
        case QEvent::MouseButtonPress:
        case QEvent::MouseButtonRelease:
        case QEvent::MouseButtonDblClick:
        case QEvent::MouseMove:
        case QEvent::Wheel:
        case QEvent::KeyPress:
        case QEvent::KeyRelease:
        case QEvent::ShortcutOverride:
        case QEvent::Shortcut:
        case QEvent::ContextMenu:
        case QEvent::TouchBegin:
        case QEvent::TouchUpdate:
        case QEvent::TouchEnd:
        case QEvent::TouchCancel:
            return true;
        default:
            return false;
    }
}

// Pressing these only moves, minimises or closes a window: never a command.
bool KeepsControl(QWidget* receiver) {
    if (receiver->property(kLiveProperty).toBool()) return true;
    // The drag handles: a window's own background and its picture boxes.
    return receiver->isWindow() || qobject_cast<PictureBox*>(receiver);
}

}  // namespace

void MarkLive(QWidget* control) {
    control->setProperty(kLiveProperty, true);
}

InputHold::InputHold() {
    qApp->installEventFilter(this);
}

InputHold::~InputHold() {
    qApp->removeEventFilter(this);
    for (Held& h : held_)
        if (h.receiver) QCoreApplication::postEvent(h.receiver, h.event.release());
}

bool InputHold::Passes(QWidget* receiver, QEvent* event) {
    if (event->type() != QEvent::MouseButtonPress && event->type() != QEvent::MouseButtonDblClick &&
        event->type() != QEvent::MouseMove && event->type() != QEvent::MouseButtonRelease)
        return false;
    auto* mouse = static_cast<QMouseEvent*>(event);
    if (event->type() == QEvent::MouseMove && mouse->buttons() == Qt::NoButton)
        return true;  // hovering changes nothing
    // A press with no other button down begins a sequence of its own, even
    // when the release of the one before never came (a window manager's
    // move may keep it): no press is decided by an earlier one.
    const bool first = (event->type() == QEvent::MouseButtonPress ||
                        event->type() == QEvent::MouseButtonDblClick) &&
                       mouse->buttons() == mouse->button();
    if (first || !inSequence_) {
        inSequence_ = true;
        sequencePasses_ = KeepsControl(receiver);
    }
    const bool passes = sequencePasses_;
    if (event->type() == QEvent::MouseButtonRelease && mouse->buttons() == Qt::NoButton)
        inSequence_ = false;
    return passes;
}

bool InputHold::eventFilter(QObject* watched, QEvent* event) {
    if (!IsInput(event->type()) || !watched->isWidgetType()) return false;
    auto* receiver = static_cast<QWidget*>(watched);
    if (!qobject_cast<DesignWindow*>(receiver->window())) return false;
    if (Passes(receiver, event)) return false;
    held_.push_back({QPointer<QObject>(watched), std::unique_ptr<QEvent>(event->clone())});
    return true;
}

}  // namespace rivano::ui
