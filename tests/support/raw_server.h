#pragma once

// A loopback TCP server for tests that need a peer misbehaving below HTTP:
// it answers every connection with a canned byte string, then stalls or
// closes as told. Bound to 127.0.0.1 on a free port.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cstdint>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace rivano::test {

class RawServer {
public:
    // Sends `response` after reading the request head; then holds the
    // connection open for `stallAfter` before closing it.
    explicit RawServer(std::string response, std::chrono::milliseconds stallAfter = {},
                       std::chrono::milliseconds stallBefore = {})
        : response_(std::move(response)), stallAfter_(stallAfter), stallBefore_(stallBefore) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        int one = 1;
        setsockopt(fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        listen(fd_, 16);
        socklen_t len = sizeof addr;
        getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { Run(); });
    }
    ~RawServer() {
        stop_ = true;
        thread_.join();
        close(fd_);
    }
    int port() const { return port_; }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }
    int connections() const { return connections_; }
    // The request head (request line and header lines) last received.
    std::string lastHead() const {
        std::lock_guard lock(mutex_);
        return lastRequest_.substr(0, lastRequest_.find("\r\n\r\n"));
    }
    // The body of that request, as much as its Content-Length announced.
    std::string lastBody() const {
        std::lock_guard lock(mutex_);
        const size_t end = lastRequest_.find("\r\n\r\n");
        return end == std::string::npos ? std::string() : lastRequest_.substr(end + 4);
    }

private:
    bool Sleep(std::chrono::milliseconds d) {
        const auto end = std::chrono::steady_clock::now() + d;
        while (!stop_ && std::chrono::steady_clock::now() < end)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        return !stop_;
    }
    // The head has arrived, and the body its Content-Length announces.
    static bool Complete(const std::string& request) {
        const size_t end = request.find("\r\n\r\n");
        if (end == std::string::npos) return false;
        std::string head = request.substr(0, end);
        for (char& ch : head) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
        const size_t at = head.find("\r\ncontent-length:");
        if (at == std::string::npos) return true;
        const size_t length = std::stoul(head.substr(at + 17));
        return request.size() - end - 4 >= length;
    }
    void Run() {
        while (!stop_) {
            pollfd p{fd_, POLLIN, 0};
            if (poll(&p, 1, 50) <= 0) continue;
            const int c = accept(fd_, nullptr, nullptr);
            if (c < 0) continue;
            ++connections_;
            std::string request;
            char buf[4096];
            while (!Complete(request)) {
                pollfd q{c, POLLIN, 0};
                if (poll(&q, 1, 2000) <= 0) break;
                const ssize_t n = recv(c, buf, sizeof buf, 0);
                if (n <= 0) break;
                request.append(buf, static_cast<size_t>(n));
            }
            {
                std::lock_guard lock(mutex_);
                lastRequest_ = request;
            }
            if (Sleep(stallBefore_)) {
                send(c, response_.data(), response_.size(), MSG_NOSIGNAL);
                Sleep(stallAfter_);
            }
            close(c);
        }
    }

    std::string response_;
    std::chrono::milliseconds stallAfter_, stallBefore_;
    int fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    std::atomic<int> connections_{0};
    mutable std::mutex mutex_;
    std::string lastRequest_;
    std::thread thread_;
};

// A port on which nothing listens, for as long as the object lives: bound,
// so that no parallel test can take it, but never listening, so that every
// connection to it is refused.
class RefusedPort {
public:
    // Any free port, or the given one (e.g. the demo site's): ok() says
    // whether it could be had. A given port is waited for up to `patience`:
    // another test may hold it a moment, and the system keeps a port whose
    // connections closed lately for a minute.
    explicit RefusedPort(int port = 0, std::chrono::milliseconds patience = {}) : fixedPort_(port) {
        fd_ = socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        addr.sin_port = htons(static_cast<std::uint16_t>(port));
        const auto giveUp = std::chrono::steady_clock::now() + patience;
        while (bind(fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
            if (std::chrono::steady_clock::now() >= giveUp) return;
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        socklen_t len = sizeof addr;
        if (getsockname(fd_, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
            port_ = ntohs(addr.sin_port);
    }
    ~RefusedPort() { close(fd_); }
    RefusedPort(const RefusedPort&) = delete;
    RefusedPort& operator=(const RefusedPort&) = delete;

    bool ok() const { return port_ > 0 && (fixedPort_ == 0 || port_ == fixedPort_); }
    int port() const { return port_; }
    std::string url(const std::string& path = "/") const {
        return "http://127.0.0.1:" + std::to_string(port_) + path;
    }

private:
    int fixedPort_ = 0;
    int fd_ = -1;
    int port_ = 0;
};

}  // namespace rivano::test
