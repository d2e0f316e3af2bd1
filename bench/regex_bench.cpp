// RoomPattern over generated directory pages: the match stage alone, and the
// whole chain a category load runs (UTF-8 bytes to GBK, match, every group
// read). `regex_bench --write-pages DIR` writes the pages for compare-js.

#include <benchmark/benchmark.h>

#include <cstring>
#include <fstream>

#include "bench/pages.h"
#include "regex/regex_object.h"
#include "regex/room_pattern.h"
#include "web/codepage.h"

using namespace rivano;

namespace {

struct Input {
    std::string name;
    std::string utf8;
};

// Each size with and without the footer of a real page, and the page of
// near-misses.
const std::vector<Input>& Inputs() {
    static const std::vector<Input> inputs = [] {
        std::vector<Input> all;
        for (const int rooms : {120, 1200, 12000, 120000}) {
            all.push_back({"rooms" + std::to_string(rooms), bench::DirectoryPage(rooms)});
            all.push_back(
                {"rooms" + std::to_string(rooms) + "_footer", bench::DirectoryPage(rooms, true)});
        }
        all.push_back({"hostile20000", bench::HostilePage(20000)});
        return all;
    }();
    return inputs;
}

void MatchOnly(benchmark::State& state, const Input* input) {
    const TextValue gbk = Utf8ToGbk(input->utf8);
    RegexObject re;
    for (auto _ : state) {
        re.CreateAndMatch(RoomPattern, gbk);
        benchmark::DoNotOptimize(re.MatchCount());
    }
    state.counters["matches"] = re.MatchCount();
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input->utf8.size()));
}

void WholeChain(benchmark::State& state, const Input* input) {
    RegexObject re;
    size_t bytes = 0;
    for (auto _ : state) {
        const TextValue page = Utf8ToGbk(input->utf8);
        re.CreateAndMatch(RoomPattern, page);
        const int n = re.MatchCount();
        for (int m = 1; m <= n; ++m)
            for (int g = 1; g <= 3; ++g) bytes += re.SubmatchText(m, g).size();
    }
    benchmark::DoNotOptimize(bytes);
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * input->utf8.size()));
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-pages") == 0) {
        for (const Input& input : Inputs())
            std::ofstream(std::string(argv[2]) + "/" + input.name + ".html") << input.utf8;
        return 0;
    }
    for (const Input& input : Inputs()) {
        benchmark::RegisterBenchmark(("match/" + input.name).c_str(), MatchOnly, &input)
            ->Unit(benchmark::kMillisecond);
        benchmark::RegisterBenchmark(("chain/" + input.name).c_str(), WholeChain, &input)
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
