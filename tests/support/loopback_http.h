#pragma once

// A cpp-httplib server on 127.0.0.1 and a free port, run on its own thread
// for the life of the object.

#include <httplib.h>

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

namespace rivano::test {

template <typename ServerT = httplib::Server>
class LoopbackHttp {
public:
    // A connection left idle is closed at once (after cpp-httplib's 10 ms
    // look for a next request): the client keeps its connections open, and
    // the server's stop waits for every one still open to time out. A test
    // of kept connections sets a longer time.
    template <typename... Args>
    explicit LoopbackHttp(Args&&... args) : server(std::forward<Args>(args)...) {
        server.set_keep_alive_timeout(0);
    }
    ~LoopbackHttp() { Stop(); }

    // False (and the test stops there) when the server cannot listen.
    bool Start() {
        port_ = server.bind_to_any_port("127.0.0.1");
        if (port_ <= 0) return false;
        listening_ = true;
        thread_ = std::thread([this] {
            server.listen_after_bind();
            listening_ = false;
        });
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        while (!server.is_running()) {
            if (!listening_ || std::chrono::steady_clock::now() > giveUp) {
                Stop();
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return true;
    }
    void Stop() {
        if (thread_.joinable()) {
            server.stop();
            thread_.join();
        }
    }
    int port() const { return port_; }
    std::string url(const std::string& path = "/", const char* scheme = "http") const {
        return std::string(scheme) + "://127.0.0.1:" + std::to_string(port_) + path;
    }

    ServerT server;

private:
    int port_ = 0;
    std::atomic<bool> listening_{false};
    std::thread thread_;
};

}  // namespace rivano::test
