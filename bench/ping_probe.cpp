// Asks a window what a window manager asks it, _NET_WM_PING, every 10 ms,
// from a connection of its own to the X server, and times the answers: the
// longest a ping went unanswered is the longest the window's thread could
// not turn. Runs until its standard input ends, then prints that figure.
//   ping_probe WINDOW_ID     (the window id in decimal or 0x hex)

#include <X11/Xatom.h>
#include <X11/Xlib.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <map>

namespace {

using Clock = std::chrono::steady_clock;

double Ms(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: ping_probe WINDOW_ID\n");
        return 2;
    }
    const Window window = std::strtoul(argv[1], nullptr, 0);
    Display* display = XOpenDisplay(nullptr);
    if (!display || window == 0) {
        std::fprintf(stderr, "ping_probe: no display or no window\n");
        return 2;
    }
    const Window root = DefaultRootWindow(display);
    const Atom protocols = XInternAtom(display, "WM_PROTOCOLS", False);
    const Atom ping = XInternAtom(display, "_NET_WM_PING", False);
    // The answer goes to the root window, to whoever listens there.
    XSelectInput(display, root, StructureNotifyMask);
    XFlush(display);

    std::map<long, Clock::time_point> unanswered;
    long serial = 0;
    double longest = 0;
    auto next = Clock::now();
    pollfd fds[2] = {{ConnectionNumber(display), POLLIN, 0}, {STDIN_FILENO, POLLIN, 0}};
    for (bool running = true; running;) {
        const auto now = Clock::now();
        if (now >= next) {
            XEvent e{};
            e.xclient.type = ClientMessage;
            e.xclient.window = window;
            e.xclient.message_type = protocols;
            e.xclient.format = 32;
            e.xclient.data.l[0] = static_cast<long>(ping);
            e.xclient.data.l[1] = ++serial;  // stands for the time stamp
            e.xclient.data.l[2] = static_cast<long>(window);
            XSendEvent(display, window, False, NoEventMask, &e);
            XFlush(display);
            unanswered.emplace(serial, now);
            next = now + std::chrono::milliseconds(10);
        }
        const int wait = static_cast<int>(std::max<long>(
            0, std::chrono::duration_cast<std::chrono::milliseconds>(next - Clock::now()).count()));
        if (XPending(display) == 0 && poll(fds, 2, wait) > 0 &&
            (fds[1].revents & (POLLIN | POLLHUP))) {
            char buf[64];
            if (read(STDIN_FILENO, buf, sizeof buf) <= 0) running = false;
        }
        while (XPending(display) > 0) {
            XEvent e;
            XNextEvent(display, &e);
            if (e.type != ClientMessage || e.xclient.message_type != protocols ||
                static_cast<Atom>(e.xclient.data.l[0]) != ping)
                continue;
            const auto it = unanswered.find(e.xclient.data.l[1]);
            if (it == unanswered.end()) continue;
            longest = std::max(longest, Ms(it->second, Clock::now()));
            unanswered.erase(it);
        }
    }
    // A ping still out counts for as long as it has waited.
    for (const auto& [id, sent] : unanswered) longest = std::max(longest, Ms(sent, Clock::now()));
    std::printf("%.1f\n", longest);
    XCloseDisplay(display);
    return 0;
}
