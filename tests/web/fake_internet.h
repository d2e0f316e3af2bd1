/*
 * A scripted InternetApi for tests: the test sets the fail flags, the body and the header block,
 * runs a fetch, and then looks at the fields the calls filled in. Open, Connect and OpenRequest
 * hand out the handles 1, 2 and 3, or 0 where told to fail. Reading moves one offset through the
 * body and nothing sets it back, so each transfer needs a fresh object.
 */
#pragma once

// Records what the page request passes to the Internet layer and answers
// with a scripted response.

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "web/internet.h"

namespace rivano::test {

class FakeInternet final : public InternetApi {
public:
    // What was passed.
    std::string agent;
    int accessType = 0;
    std::optional<TextValue> proxy, bypass;
    std::string host;
    int port = 0;
    std::string verb, path, version;
    std::uint32_t flags = 0;
    std::string headers;
    ByteSet sentBody;
    bool sent = false;
    // In the order of closing. As the handles are numbered by kind, {3, 2, 1} reads as request,
    // connection, root.
    std::vector<InternetHandle> closed;

    // What to answer.
    bool failOpen = false, failConnect = false, failRequest = false;
    ByteSet body;
    void SetRawHeaders(std::string block) {
        rawHeaders_ = std::move(block);
        deliverHeaders_ = true;
    }
    std::vector<std::uint32_t> readSizes;

    InternetHandle Open(std::string_view a, int type, const std::optional<TextValue>& p,
                        const std::optional<TextValue>& b, std::uint32_t) override {
        agent = a, accessType = type, proxy = p, bypass = b;
        return failOpen ? 0 : 1;
    }
    InternetHandle Connect(InternetHandle, std::string_view h, int p, int) override {
        host = h, port = p;
        return failConnect ? 0 : 2;
    }
    InternetHandle OpenRequest(InternetHandle, std::string_view v, std::string_view p,
                               std::string_view ver, std::uint32_t f) override {
        verb = v, path = p, version = ver, flags = f;
        return failRequest ? 0 : 3;
    }
    bool SendRequest(InternetHandle, std::string_view h, const ByteSet& b) override {
        headers = h, sentBody = b, sent = true;
        return true;
    }
    std::uint32_t ReadFile(InternetHandle, std::uint8_t* buffer, std::uint32_t size) override {
        readSizes.push_back(size);
        // The offset never passes the body's size, so the subtraction cannot wrap. At the end the
        // read gives 0 bytes, which tells the caller that the body is complete.
        const size_t n = std::min<size_t>(size, body.size() - offset_);
        std::copy_n(body.data() + offset_, n, buffer);
        offset_ += n;
        return static_cast<std::uint32_t>(n);
    }
    bool QueryInfo(InternetHandle, int, char* buffer, std::uint32_t size) override {
        // The block needs one byte more for its closing zero. If it does not fit, the buffer stays
        // untouched, so the caller finds there what it put in itself.
        if (!deliverHeaders_ || rawHeaders_.size() + 1 > size) return false;
        std::copy(rawHeaders_.begin(), rawHeaders_.end(), buffer);
        buffer[rawHeaders_.size()] = '\0';
        return true;
    }
    std::size_t QueryDataAvailable(InternetHandle) override { return body.size() - offset_; }
    void CloseHandle(InternetHandle h) override { closed.push_back(h); }

private:
    size_t offset_ = 0;
    std::string rawHeaders_;
    bool deliverHeaders_ = false;  // otherwise the block is not delivered
};

}  // namespace rivano::test
