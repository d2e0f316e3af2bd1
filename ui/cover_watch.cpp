#include "ui/cover_watch.h"

#include <QAbstractNativeEventFilter>
#include <QApplication>
#include <QGuiApplication>
#include <QPointer>

#include <memory>

#include <xcb/xcb.h>

namespace rivano::ui {

class CoverWatch::Filter final : public QAbstractNativeEventFilter {
public:
    explicit Filter(CoverWatch* watch) : watch_(watch) {}
    bool nativeEventFilter(const QByteArray& type, void* message, qintptr*) override {
        if (type != "xcb_generic_event_t") return false;
        const auto* event = static_cast<const xcb_generic_event_t*>(message);
        if ((event->response_type & 0x7f) != XCB_VISIBILITY_NOTIFY) return false;
        const auto* visibility = static_cast<const xcb_visibility_notify_event_t*>(message);
        watch_->Report(visibility->window, visibility->state == XCB_VISIBILITY_FULLY_OBSCURED);
        return false;  // the toolkit does nothing with it either way
    }

private:
    CoverWatch* watch_;
};

CoverWatch::CoverWatch(QObject* parent) : QObject(parent), filter_(new Filter(this)) {
    qApp->installNativeEventFilter(filter_);
}

// The filter goes with the watch; its own destructor takes it out of the
// application's hands first.
CoverWatch::~CoverWatch() {
    delete filter_;
}

CoverWatch* CoverWatch::Instance() {
    static QPointer<CoverWatch> watch;
    if (!watch) watch = new CoverWatch(qApp);
    return watch;
}

void CoverWatch::Watch(QWidget* window) {
    auto* x11 = qApp->nativeInterface<QNativeInterface::QX11Application>();
    if (!x11 || !window) return;
    const WId id = window->winId();
    if (!watched_.insert(id).second) return;
    const auto native = static_cast<xcb_window_t>(id);  // X11 window ids are 32 bits
    xcb_connection_t* connection = x11->connection();
    // Added to the events the toolkit asks for, which it keeps as they are.
    const xcb_get_window_attributes_cookie_t cookie = xcb_get_window_attributes(connection, native);
    std::unique_ptr<xcb_get_window_attributes_reply_t, decltype(&free)> attributes(
        xcb_get_window_attributes_reply(connection, cookie, nullptr), &free);
    if (!attributes) {
        watched_.erase(id);
        return;
    }
    const uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_VISIBILITY_CHANGE;
    xcb_change_window_attributes(connection, native, XCB_CW_EVENT_MASK, &mask);
    xcb_flush(connection);
    // The widget's end is its native window's: nothing of it is kept.
    connect(window, &QObject::destroyed, this, [this, id] {
        watched_.erase(id);
        covered_.erase(id);
    });
}

bool CoverWatch::Covered(const QWidget* window) const {
    return window && window->internalWinId() && covered_.count(window->internalWinId()) > 0;
}

void CoverWatch::Report(WId window, bool covered) {
    if (!watched_.count(window)) return;
    const bool changed = covered ? covered_.insert(window).second : covered_.erase(window) > 0;
    if (changed) emit Changed();
    emit Reported(window, covered);
}

}  // namespace rivano::ui
