#include "tests/support/drag.h"

#include <QApplication>
#include <QCursor>
#include <QElapsedTimer>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QTest>
#include <QWidget>

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace rivano::test {
namespace {

void SendDrag(QWidget* target, QPoint from, QPoint by) {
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

bool WindowManagerRuns(Display* display) {
    const Atom check = XInternAtom(display, "_NET_SUPPORTING_WM_CHECK", True);
    if (check == None) return false;
    Atom type;
    int format;
    unsigned long items = 0, after;
    unsigned char* data = nullptr;
    const bool found = XGetWindowProperty(display, DefaultRootWindow(display), check, 0, 1, False,
                                          XA_WINDOW, &type, &format, &items, &after,
                                          &data) == Success &&
                       items == 1;
    if (data) XFree(data);
    return found;
}

// Turns the event loop until `done` holds or two seconds have passed.
template <typename Done>
bool Await(Done done) {
    QElapsedTimer clock;
    clock.start();
    while (!done() && clock.elapsed() < 2000)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return done();
}

// Returns once the window manager has handled everything this program
// sent it before (a move it was asked to make among them). A request to
// take a state the window does not have away is answered, in order, by the
// manager writing the window's states anew.
bool WindowManagerCaughtUp(Display* display, Window window) {
    const Atom state = XInternAtom(display, "_NET_WM_STATE", False);
    XDeleteProperty(display, window, state);
    XEvent e{};
    e.xclient.type = ClientMessage;
    e.xclient.window = window;
    e.xclient.message_type = state;
    e.xclient.format = 32;
    e.xclient.data.l[0] = 0;  // remove
    e.xclient.data.l[1] = static_cast<long>(XInternAtom(display, "_NET_WM_STATE_STICKY", False));
    e.xclient.data.l[3] = 1;  // from an application
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &e);
    XSync(display, False);
    return Await([&] {
        Atom type = None;
        int format;
        unsigned long items = 0, after;
        unsigned char* data = nullptr;
        XGetWindowProperty(display, window, state, 0, 16, False, AnyPropertyType, &type, &format,
                           &items, &after, &data);
        if (data) XFree(data);
        return type != None;
    });
}

// Whether the program has had a release of `button` from the hand since
// this was made.
struct ReleaseSeen : QObject {
    explicit ReleaseSeen(Qt::MouseButton which) : button(which) { qApp->installEventFilter(this); }
    ~ReleaseSeen() override { qApp->removeEventFilter(this); }
    bool eventFilter(QObject*, QEvent* event) override {
        if (event->type() == QEvent::MouseButtonRelease && event->spontaneous() &&
            static_cast<QMouseEvent*>(event)->button() == button)
            seen = true;
        return false;
    }
    Qt::MouseButton button;
    bool seen = false;
};

}  // namespace

void Drag(QWidget* target, QPoint from, QPoint by) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        SendDrag(target, from, by);
        return;
    }
    Display* display = x11->display();
    const QPoint start = target->mapToGlobal(from);
    auto pointerTo = [&](QPoint at) {
        XTestFakeMotionEvent(display, -1, at.x(), at.y(), CurrentTime);
        XSync(display, False);
        Await([&] { return QCursor::pos() == at; });
    };
    pointerTo(start);
    // The press reaches the program, which may hand the drag to the window
    // manager: once the manager has taken it, the manager follows the hand.
    // A press the manager kept for itself (a click that only focuses, right
    // after a move of its own) is made again, as a user would.
    for (int tries = 0; tries < 3; ++tries) {
        XTestFakeButtonEvent(display, 1, True, CurrentTime);
        XSync(display, False);
        if (Await([] { return QGuiApplication::mouseButtons() & Qt::LeftButton; })) break;
        XTestFakeButtonEvent(display, 1, False, CurrentTime);
        XSync(display, False);
    }
    const bool managed = WindowManagerRuns(display);
    const auto window = static_cast<Window>(target->window()->winId());
    if (managed) WindowManagerCaughtUp(display, window);
    pointerTo(start + by / 2);
    pointerTo(start + by);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    if (managed) WindowManagerCaughtUp(display, window);
    Await([] { return !(QGuiApplication::mouseButtons() & Qt::LeftButton); });
}

void Click(QWidget* target, QPoint at, int button) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        QTest::mouseClick(target, button == 3 ? Qt::RightButton : Qt::LeftButton, {}, at);
        return;
    }
    Display* display = x11->display();
    const QPoint global = target->mapToGlobal(at);
    XTestFakeMotionEvent(display, -1, global.x(), global.y(), CurrentTime);
    XSync(display, False);
    Await([&] { return QCursor::pos() == global; });
    // The window manager may hold a click a moment (a binding of its own on
    // the button) while keys go straight to the program: the click is over
    // once the program has its release, so that a key pressed next comes
    // after it, as it does under a hand.
    ReleaseSeen released(button == 3 ? Qt::RightButton : Qt::LeftButton);
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), True, CurrentTime);
    XTestFakeButtonEvent(display, static_cast<unsigned>(button), False, CurrentTime);
    XSync(display, False);
    Await([&] { return released.seen; });
}

void PressKey(unsigned long keysym, unsigned long modifier) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return;
    Display* display = x11->display();
    const KeyCode mod = modifier ? XKeysymToKeycode(display, modifier) : 0;
    const KeyCode code = XKeysymToKeycode(display, keysym);
    if (mod) XTestFakeKeyEvent(display, mod, True, CurrentTime);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    if (mod) XTestFakeKeyEvent(display, mod, False, CurrentTime);
    XSync(display, False);
    QCoreApplication::processEvents();
}

void CloseByWindowManager(QWidget* window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        window->close();
        return;
    }
    Display* display = x11->display();
    XEvent event{};
    event.xclient.type = ClientMessage;
    event.xclient.window = static_cast<Window>(window->winId());
    event.xclient.message_type = XInternAtom(display, "_NET_CLOSE_WINDOW", False);
    event.xclient.format = 32;
    event.xclient.data.l[0] = CurrentTime;
    event.xclient.data.l[1] = 2;  // from a pager or taskbar
    XSendEvent(display, DefaultRootWindow(display), False,
               SubstructureRedirectMask | SubstructureNotifyMask, &event);
    XFlush(display);
}

void PressEscape(QWidget* focused) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) {
        QTest::keyClick(focused, Qt::Key_Escape);
        return;
    }
    Display* display = x11->display();
    const KeyCode code = XKeysymToKeycode(display, XK_Escape);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XSync(display, False);
    QCoreApplication::processEvents();
}

void ClickInPlace() {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11) return;
    Display* display = x11->display();
    XTestFakeButtonEvent(display, 1, True, CurrentTime);
    XTestFakeButtonEvent(display, 1, False, CurrentTime);
    XSync(display, False);
    QCoreApplication::processEvents();
}

}  // namespace rivano::test
