// The demo site on its own: rivanotv-demo-site [port], by default the port
// the client's default site root names. Serves until SIGINT or SIGTERM.

#include <QGuiApplication>
#include <QLoggingCategory>

#include <csignal>
#include <cstdio>
#include <cstdlib>

#include "demo-site/demo_site.h"

int main(int argc, char** argv) {
    // Covers are drawn off screen; the site needs no display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // Its own line is all it prints; Qt's warnings about the session (no
    // XDG_RUNTIME_DIR under sudo or in a container) are noise here.
    QLoggingCategory::setFilterRules(QStringLiteral("*.warning=false"));
    QGuiApplication app(argc, argv);
    const int port = argc > 1 ? std::atoi(argv[1]) : RIVANO_DEMO_PORT;

    // Blocked before the server's threads exist, so that only sigwait sees them.
    sigset_t stop;
    sigemptyset(&stop);
    sigaddset(&stop, SIGINT);
    sigaddset(&stop, SIGTERM);
    pthread_sigmask(SIG_BLOCK, &stop, nullptr);

    rivano::demo::DemoSite site;
    if (site.Start(port) < 0) {
        std::fprintf(stderr, "demo site: cannot listen on 127.0.0.1:%d\n", port);
        return 1;
    }
    std::printf("demo site: serving %s\n", site.root().c_str());
    std::fflush(stdout);
    int signal = 0;
    sigwait(&stop, &signal);
    site.Stop();
    return 0;
}
