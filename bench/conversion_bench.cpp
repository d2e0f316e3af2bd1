// Throughput of the conversions every downloaded page goes through.

#include <benchmark/benchmark.h>

#include "bench/pages.h"
#include "web/codepage.h"

using namespace rivano;

namespace {

const std::string& Page() {
    // Built on the first call and kept, so later runs reuse the same page.
    static const std::string page = bench::DirectoryPage(120);  // about 170 KB
    return page;
}
const std::string& Chinese() {
    // Whole 57-byte sentences are appended until 1 MiB is reached, giving 1048629 bytes.
    static const std::string text = bench::PureChinese(1 << 20);
    return text;
}

template <const std::string& (*Input)()>
void BM_Utf8ToGbk(benchmark::State& state) {
    // Fetched ahead of the loop, which keeps building the text out of the timing.
    const std::string& in = Input();
    // Without DoNotOptimize the compiler could drop the unused result.
    for (auto _ : state) benchmark::DoNotOptimize(Utf8ToGbk(in));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * in.size()));
}

template <const std::string& (*Input)()>
void BM_GbkToUtf16(benchmark::State& state) {
    const std::string gbk = Utf8ToGbk(Input());
    for (auto _ : state) benchmark::DoNotOptimize(GbkToUtf16(gbk));
    // The rate counts GBK bytes, the input of this conversion, not the UTF-8 it came from.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * gbk.size()));
}

template <const std::string& (*Input)()>
void BM_Utf16ToGbk(benchmark::State& state) {
    // Both preparing conversions run untimed.
    const ByteSet units = GbkToUtf16(Utf8ToGbk(Input()));
    for (auto _ : state) benchmark::DoNotOptimize(Utf16ToGbk(units));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * units.size()));
}

}  // namespace

BENCHMARK(BM_Utf8ToGbk<Page>)->Name("Utf8ToGbk/page170KB");
BENCHMARK(BM_Utf8ToGbk<Chinese>)->Name("Utf8ToGbk/chinese1MB");
BENCHMARK(BM_GbkToUtf16<Page>)->Name("GbkToUtf16/page170KB");
// 1MB is the UTF-8 size; at two bytes a character instead of three, the GBK input is about two
// thirds of it.
BENCHMARK(BM_GbkToUtf16<Chinese>)->Name("GbkToUtf16/chinese1MB");
BENCHMARK(BM_Utf16ToGbk<Page>)->Name("Utf16ToGbk/page170KB");
BENCHMARK(BM_Utf16ToGbk<Chinese>)->Name("Utf16ToGbk/chinese1MB");
BENCHMARK_MAIN();
