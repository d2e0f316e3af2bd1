#pragma once

// A cpp-httplib server on 127.0.0.1 and a free port, run on its own thread
// for the life of the object.

#include <httplib.h>

#include <chrono>
#include <string>
#include <thread>

namespace rivano::test {

template <typename ServerT = httplib::Server>
class LoopbackHttp {
public:
    template <typename... Args>
    explicit LoopbackHttp(Args&&... args) : server(std::forward<Args>(args)...) {}
    ~LoopbackHttp() { Stop(); }

    void Start() {
        port_ = server.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server.listen_after_bind(); });
        while (!server.is_running()) std::this_thread::sleep_for(std::chrono::milliseconds(2));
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
    std::thread thread_;
};

}  // namespace rivano::test
