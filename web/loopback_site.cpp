/*
 * Sends one small HTTP/1.0 request to a loopback port over a plain socket and sorts the answer
 * into a LoopbackSite value. The socket never blocks: connecting and reading both go through
 * WaitFor, which polls in short looks and watches one shared Deadline and the abort flag. The
 * answer is gathered until the peer closes, and only then compared with the signature. An answer
 * that is too long ends the question early.
 */
#include "web/loopback_site.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <string>

namespace rivano {

namespace {

// A socket closed with its scope.
class Socket {
public:
    Socket() : fd_(socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0)) {}
    // A copy would close the same descriptor twice.
    Socket(const Socket&) = delete;
    Socket& operator=(const Socket&) = delete;
    ~Socket() {
        if (fd_ >= 0) close(fd_);
    }
    int fd() const { return fd_; }

private:
    int fd_;
};

// The answer is read a short look at a time, so that a cut is seen soon.
constexpr int kLookMs = 50;

class Deadline {
public:
    explicit Deadline(int ms)
        : end_(std::chrono::steady_clock::now() + std::chrono::milliseconds(ms)) {}
    // Milliseconds to wait now: up to a look, 0 once past the end.
    int Next() const {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                              end_ - std::chrono::steady_clock::now())
                              .count();
        // With 120 ms left it gives 50, with 30 left 30. Less than a whole millisecond is cut to 0
        // and counts as past the end.
        return left <= 0 ? 0 : static_cast<int>(left < kLookMs ? left : kLookMs);
    }

private:
    std::chrono::steady_clock::time_point end_;
};

bool CutBy(const std::atomic<bool>* abort) {
    // Relaxed order is enough, as the flag guards no other data.
    return abort && abort->load(std::memory_order_relaxed);
}

// Waits until `fd` is ready for `events`; false past the deadline or cut.
bool WaitFor(int fd, short events, const Deadline& deadline, const std::atomic<bool>* abort,
             LoopbackSite& why) {
    for (;;) {
        // Checked before the deadline, so a wait that is both cut and late reports Cut. A cut is
        // seen after about one look at most.
        if (CutBy(abort)) {
            why = LoopbackSite::Cut;
            return false;
        }
        const int ms = deadline.Next();
        if (ms == 0) {
            why = LoopbackSite::Silent;
            return false;
        }
        pollfd entry{fd, events, 0};
        const int ready = poll(&entry, 1, ms);
        // Readiness includes an error or hang-up on the socket; the caller's next call on it tells
        // which.
        if (ready > 0) return true;
        // An interrupted poll and a look that ran out both go round again.
        if (ready < 0 && errno != EINTR) {
            why = LoopbackSite::Other;
            return false;
        }
    }
}

// Whether `answer` is the demo site's: a 200 status line, and the
// signature as the whole body.
bool IsSignature(const std::string& answer) {
    // In "HTTP/1.1 200 OK" the version fills positions 0 to 7 and " 200" positions 8 to 11, hence
    // at least 12 characters. Either minor version passes.
    if (!answer.starts_with("HTTP/1.") || answer.size() < 12 || answer.compare(8, 4, " 200") != 0)
        return false;
    const size_t body = answer.find("\r\n\r\n");
    return body != std::string::npos && answer.compare(body + 4, std::string::npos,
                                                       kDemoSiteSignature) == 0;
}

}  // namespace

LoopbackSite AskLoopbackSite(int port, int boundMs, const std::atomic<bool>* abort) {
    const Socket socket;
    if (socket.fd() < 0) return LoopbackSite::Other;
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    const Deadline deadline(boundMs);
    LoopbackSite why = LoopbackSite::Other;
    // A non-blocking connect usually reports EINPROGRESS; refusal may come at once or only after
    // the wait.
    if (connect(socket.fd(), reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        if (errno == ECONNREFUSED) return LoopbackSite::Nothing;
        if (errno != EINPROGRESS) return LoopbackSite::Other;
        if (!WaitFor(socket.fd(), POLLOUT, deadline, abort, why)) return why;
        // Being writable does not mean connected: the result of the attempt has to be fetched from
        // SO_ERROR.
        int error = 0;
        socklen_t size = sizeof error;
        if (getsockopt(socket.fd(), SOL_SOCKET, SO_ERROR, &error, &size) != 0) return why;
        if (error == ECONNREFUSED) return LoopbackSite::Nothing;
        if (error != 0) return LoopbackSite::Other;
    }
    const std::string request = "GET " + std::string(kDemoSitePath) +
                                " HTTP/1.0\r\nHost: 127.0.0.1:" + std::to_string(port) +
                                "\r\nConnection: close\r\n\r\n";
    // MSG_NOSIGNAL turns a closed peer into an error instead of a SIGPIPE that could end the
    // process.
    if (send(socket.fd(), request.data(), request.size(), MSG_NOSIGNAL) !=
        static_cast<ssize_t>(request.size()))
        return LoopbackSite::Other;
    // The signature's answer is a few hundred bytes; anything longer is
    // someone else's.
    constexpr size_t kMostAnswer = 4096;
    std::string answer;
    char buffer[1024];
    for (;;) {
        if (!WaitFor(socket.fd(), POLLIN, deadline, abort, why)) return why;
        const ssize_t got = recv(socket.fd(), buffer, sizeof buffer, 0);
        // The request asks for the connection to be closed, so its end marks the end of the
        // answer.
        if (got == 0) break;
        if (got < 0) {
            if (errno == EAGAIN || errno == EINTR) continue;
            // A reset before the first byte counts as saying nothing; after some bytes, as a
            // different answer.
            return answer.empty() && errno == ECONNRESET ? LoopbackSite::Silent
                                                         : LoopbackSite::Other;
        }
        answer.append(buffer, static_cast<size_t>(got));
        if (answer.size() > kMostAnswer) return LoopbackSite::Other;
    }
    if (answer.empty()) return LoopbackSite::Silent;
    return IsSignature(answer) ? LoopbackSite::DemoSite : LoopbackSite::Other;
}

}  // namespace rivano
