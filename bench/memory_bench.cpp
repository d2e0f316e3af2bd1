// Memory of one category load of a 50 MB and of a 300 MB directory page
// (build/bench/memory_bench [MB...]): the process's peak and what it keeps
// afterwards, above what it held before, as multiples of the page as it
// came over the wire. Each load runs in a process of its own, once with
// the rows kept in a plain table of their texts and once dropped, as a
// program without windows drops them. The page is streamed from loopback
// as it is made, so the server holds no copy of it.

#include <sys/mman.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <new>
#include <string>
#include <vector>

#include "bench/pages.h"
#include "directory/directory.h"
#include "services/window_services.h"
#include "tests/support/loopback_http.h"
#include "tests/support/rss.h"
#include "web/internet.h"

using namespace rivano;

namespace {

// Keeps the rows a load lists, as the window's list would.
class TableServices final : public NoWindowServices {
public:
    RoomRows rows;
    void ListClear(std::string_view) override { rows.Clear(); }
    void ListSwapRows(std::string_view, RoomRows& taken) override { std::swap(rows, taken); }
};

// Bytes of the page the server has sent, counted by the server's thread in
// this process and read by the load's process: in memory both share.
std::atomic<size_t>& Served() {
    static auto* served = [] {
        void* shared = mmap(nullptr, sizeof(std::atomic<size_t>), PROT_READ | PROT_WRITE,
                            MAP_SHARED | MAP_ANONYMOUS, -1, 0);
        if (shared == MAP_FAILED) std::abort();
        return new (shared) std::atomic<size_t>(0);
    }();
    return *served;
}

// Rooms enough for a page of about `mb` megabytes.
int RoomsFor(size_t mb) {
    std::string one;
    bench::AppendRoom(one, 0);
    return static_cast<int>((mb << 20) / one.size());
}

int MeasureLoad(const test::LoopbackHttp<>& http, size_t mb, bool listed) {
    TableServices table;
    SetServices(listed ? &table : nullptr);
    PageRegex = std::make_unique<RegexObject>();
    const int rooms = RoomsFor(mb);
    const std::string url = http.url("/directory/" + std::to_string(rooms));
    Served() = 0;
    const long before = test::StatusKb("VmRSS:");
    if (!test::ResetPeak()) return 1;
    const auto start = std::chrono::steady_clock::now();
    LoadDirectory(url);
    const double ms =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    const long peak = test::StatusKb("VmHWM:") - before;
    const long kept = test::StatusKb("VmRSS:") - before;
    const double page = static_cast<double>(Served().load()) / 1024.0;  // KB, as the readings
    const auto mbOf = [](long kb) { return static_cast<double>(kb) / 1024.0; };
    const auto times = [page](long kb) { return static_cast<double>(kb) / page; };
    std::printf("%-8s %-6s %8d %7.0f ms %7.0f MB %6.2fx %7.0f MB %6.2fx\n",
                (std::to_string(mb) + " MB").c_str(), listed ? "table" : "none", rooms, ms,
                mbOf(peak), times(peak), mbOf(kept), times(kept));
    const bool whole =
        PageRegex->MatchCount() == rooms && (!listed || table.rows.RowCount() == rooms);
    if (!whole) std::printf("  rooms missing: %d matched\n", PageRegex->MatchCount());
    std::fflush(stdout);
    return whole ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    std::vector<size_t> sizes;
    for (int i = 1; i < argc; ++i) sizes.push_back(std::strtoul(argv[i], nullptr, 10));
    if (sizes.empty()) sizes = {50, 300};

    test::LoopbackHttp<> http;
    http.server.Get(R"(/directory/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        const int rooms = std::stoi(req.matches[1]);
        res.set_chunked_content_provider(
            "text/html; charset=utf-8",
            [rooms, next = -1](size_t, httplib::DataSink& sink) mutable {
                std::string piece;
                if (next < 0) {
                    piece = bench::PageHead();
                    next = 0;
                }
                for (; next < rooms && piece.size() < 256 * 1024; ++next)
                    bench::AppendRoom(piece, next);
                if (next >= rooms) piece += bench::PageTail(true);
                Served() += piece.size();
                if (!sink.write(piece.data(), piece.size())) return false;
                if (next >= rooms) sink.done();
                return true;
            });
    });
    (void)Served();
    if (!http.Start()) return 1;
    // The program keeps 256 MB of a body; the larger page here is whole.
    InternetLimits limits;
    limits.maxBodyBytes = std::size_t(1) << 30;
    SetInternetLimitsForTesting(limits);

    std::printf("%-8s %-6s %8s %10s %10s %7s %10s %7s\n", "page", "rows", "rooms", "load", "peak",
                "", "kept", "");
    for (const size_t mb : sizes) {
        for (const bool listed : {true, false}) {
            std::fflush(stdout);
            const pid_t child = fork();
            if (child < 0) return 1;
            if (child == 0) _exit(MeasureLoad(http, mb, listed));
            int status = 0;
            if (waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
                WEXITSTATUS(status) != 0)
                return 1;
        }
    }
    return 0;
}
