// The demo site on its own: rivanotv-demo-site [PORT | --help], by default the port
// the client's default site root names. Serves until SIGINT or SIGTERM.

#include <QGuiApplication>
#include <QLoggingCategory>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <optional>

#include "demo-site/demo_site.h"

namespace {

// A port from 1 to 65535 written in decimal digits alone, or nothing.
std::optional<int> PortOf(const char* text) {
    if (!*text || std::strlen(text) > 5) return std::nullopt;
    int port = 0;
    for (const char* c = text; *c; ++c) {
        if (*c < '0' || *c > '9') return std::nullopt;
        port = port * 10 + (*c - '0');
    }
    if (port < 1 || port > 65535) return std::nullopt;
    return port;
}

// Why 127.0.0.1:PORT cannot be listened on, asked of the system itself.
const char* WhyNotListening(int port) {
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    if (fd < 0) return std::strerror(errno);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const int bound = bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
    const int error = errno;
    close(fd);
    if (bound == 0) return "the server could not start there";
    if (error == EADDRINUSE) return "another program listens on that port";
    if (error == EACCES || error == EPERM) return "this user may not open that port";
    return std::strerror(error);
}

}  // namespace

int main(int argc, char** argv) {
    int port = RIVANO_DEMO_PORT;
    if (argc > 1 && (std::strcmp(argv[1], "--help") == 0 || std::strcmp(argv[1], "-h") == 0)) {
        std::printf("usage: rivanotv-demo-site [PORT]\n"
                    "Serves the RivanoTV demo site on 127.0.0.1:PORT (default %d) until stopped.\n",
                    RIVANO_DEMO_PORT);
        return 0;
    }
    if (argc > 2 || (argc == 2 && !PortOf(argv[1]))) {
        std::fprintf(stderr, "rivanotv-demo-site: expected a port from 1 to 65535, got \"%s\"\n",
                     argc > 2 ? argv[2] : argv[1]);
        return 2;
    }
    if (argc == 2) port = *PortOf(argv[1]);

    // Covers are drawn off screen; the site needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Its own line is all it prints; Qt's warnings about the session (no
    // XDG_RUNTIME_DIR under sudo or in a container) are noise here.
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
    QGuiApplication app(argc, argv);

    // Blocked before the server's threads exist, so that only sigwait sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    rivano::demo::DemoSite site;
    if (site.Start(port) < 0) {
        std::fprintf(stderr, "demo site: cannot listen on 127.0.0.1:%d: %s\n", port,
                     WhyNotListening(port));
        return 1;
    }
    std::printf("demo site: serving %s\n", site.root().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    site.Stop();
    return 0;
}
