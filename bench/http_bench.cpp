// Peak memory while HttpFetch receives a 50 MB body from loopback: the
// high-water mark of the process before and after the transfer.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>

#include "tests/support/loopback_http.h"
#include "web/http.h"

namespace {

long MaxRssKb() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

}  // namespace

int main() {
    constexpr size_t kBody = 50u << 20;
    rivano::test::LoopbackHttp<> http;
    http.server.Get("/big", [](const httplib::Request&, httplib::Response& res) {
        // Streamed from a small buffer, so the server adds nothing to the peak.
        res.set_content_provider(kBody, "text/html",
                                 [](size_t offset, size_t length, httplib::DataSink& sink) {
                                     static const std::string block(64 * 1024, 'x');
                                     sink.write(block.data(), std::min(length, block.size()));
                                     (void)offset;
                                     return true;
                                 });
    });
    if (!http.Start()) return 1;
    const long before = MaxRssKb();
    const auto start = std::chrono::steady_clock::now();
    const rivano::ByteSet body = rivano::HttpFetch(http.url("/big"));
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long after = MaxRssKb();
    std::printf("body %zu MB in %.0f ms; peak memory grew by %.1f MB (%.2f x the body)\n",
                body.size() >> 20, ms, static_cast<double>(after - before) / 1024.0,
                static_cast<double>(after - before) * 1024.0 / static_cast<double>(kBody));
    return body.size() == kBody ? 0 : 1;
}
