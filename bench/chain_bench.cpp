// The chain a category load runs, timed for bench/compare-js: page bytes
// (UTF-8) to GBK, the room pattern over them, and the three groups of every
// room cut and kept as the room list keeps them (one buffer of texts and a
// row of spans each). Beside it, the same job on raw PCRE2-16 with JIT: the
// bytes decoded to UTF-16, matched, and the groups kept as UTF-16.
//   chain_bench --write-pages DIR   pages of 120 to 120,000 rooms, real head
//                                   and footer
//   chain_bench PAGE RUNS           prints: ours-ms raw-ms rooms ours-sum raw-sum
// Times are medians of RUNS after one run to warm up; a sum is a hash of
// every group's UTF-16 units, for checking that all sides found the same.

#define PCRE2_CODE_UNIT_WIDTH 16
#include <pcre2.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "bench/pages.h"
#include "regex/regex_object.h"
#include "regex/room_pattern.h"
#include "web/codepage.h"

using namespace rivano;
using Clock = std::chrono::steady_clock;

namespace {

// The rows of a list: the texts in one buffer, three spans a room.
template <typename Text>
struct Rows {
    Text texts;
    std::vector<std::array<std::pair<std::uint32_t, std::uint32_t>, 3>> rows;
    void Clear() {
        texts.clear();
        rows.clear();
    }
    void Put(std::array<std::pair<std::uint32_t, std::uint32_t>, 3>& row, int i,
             typename Text::const_pointer data, size_t n) {
        row[static_cast<size_t>(i)] = {static_cast<std::uint32_t>(texts.size()),
                                       static_cast<std::uint32_t>(n)};
        texts.append(data, n);
    }
};

std::uint32_t Fnv(std::uint32_t h, std::u16string_view units) {
    for (char16_t u : units) h = (h ^ u) * 16777619u;
    return h;
}

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v[v.size() / 2];
}

double Time(int runs, const std::function<void()>& job) {
    job();
    std::vector<double> ms;
    for (int i = 0; i < runs; ++i) {
        const auto t = Clock::now();
        job();
        ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t).count());
    }
    return Median(ms);
}

// `page` is the load's page text, decoded into again load after load.
void Ours(const std::string& utf8, TextValue& page, RegexObject& re, Rows<std::string>& out) {
    out.Clear();
    Utf8ToGbkInto(utf8, page);
    re.CreateAndMatch(RoomPattern, page);
    const int n = re.MatchCount();
    out.rows.reserve(static_cast<size_t>(n));
    for (int m = 1; m <= n; ++m) {
        auto& row = out.rows.emplace_back();
        for (int g = 0; g < 3; ++g) {
            const TextValue text = re.SubmatchText(m, 3 - g);
            out.Put(row, g, text.data(), text.size());
        }
    }
}

// UTF-8 to UTF-16 as a browser decodes it, malformed bytes as U+FFFD,
// written straight into a buffer sized for the worst case.
void DecodeUtf8(const std::string& s, std::u16string& out) {
    out.resize(s.size());
    char16_t* o = out.data();
    const auto* p = reinterpret_cast<const unsigned char*>(s.data());
    const size_t n = s.size();
    for (size_t i = 0; i < n;) {
        const unsigned c = p[i];
        if (c < 0x80) {
            *o++ = static_cast<char16_t>(c);
            ++i;
            continue;
        }
        const int len = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
        if (len == 1 || i + static_cast<size_t>(len) > n) {
            *o++ = u'\uFFFD';
            ++i;
            continue;
        }
        char32_t cp = c & (0x7Fu >> len);
        for (int k = 1; k < len; ++k) cp = (cp << 6) | (p[i + static_cast<size_t>(k)] & 0x3Fu);
        i += static_cast<size_t>(len);
        if (cp >= 0x10000) {
            *o++ = static_cast<char16_t>(0xD7C0 + (cp >> 10));
            *o++ = static_cast<char16_t>(0xDC00 | (cp & 0x3FF));
        } else {
            *o++ = static_cast<char16_t>(cp);
        }
    }
    out.resize(static_cast<size_t>(o - out.data()));
}

struct Raw {
    pcre2_code* code = nullptr;
    pcre2_match_data* data = nullptr;
    std::u16string units;
    Raw() {
        const std::u16string pattern = GbkToUnits(RoomPattern);
        int error = 0;
        PCRE2_SIZE at = 0;
        code = pcre2_compile(reinterpret_cast<PCRE2_SPTR>(pattern.data()), pattern.size(),
                             PCRE2_CASELESS | PCRE2_MULTILINE, &error, &at, nullptr);
        if (code) pcre2_jit_compile(code, PCRE2_JIT_COMPLETE);
        data = code ? pcre2_match_data_create_from_pattern(code, nullptr) : nullptr;
    }
    ~Raw() {
        pcre2_match_data_free(data);
        pcre2_code_free(code);
    }
    void Run(const std::string& utf8, Rows<std::u16string>& out) {
        out.Clear();
        DecodeUtf8(utf8, units);
        const auto* subject = reinterpret_cast<PCRE2_SPTR>(units.data());
        PCRE2_SIZE offset = 0;
        while (offset <= units.size()) {
            const int rc = pcre2_jit_match(code, subject, units.size(), offset, 0, data, nullptr);
            if (rc < 0) break;
            const PCRE2_SIZE* v = pcre2_get_ovector_pointer(data);
            auto& row = out.rows.emplace_back();
            for (int g = 0; g < 3; ++g) {
                const size_t k = static_cast<size_t>(3 - g);
                out.Put(row, g, units.data() + v[2 * k], v[2 * k + 1] - v[2 * k]);
            }
            offset = v[1] > v[0] ? v[1] : v[1] + 1;
        }
    }
};

template <typename Text, typename ToUnits>
std::uint32_t Sum(const Rows<Text>& rows, ToUnits toUnits) {
    std::uint32_t h = 2166136261u;
    for (const auto& row : rows.rows)
        for (int g = 2; g >= 0; --g) {  // groups 1, 2, 3
            const auto [at, n] = row[static_cast<size_t>(g)];
            h = Fnv(h, toUnits(std::basic_string_view(rows.texts.data() + at, n)));
        }
    return h;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc == 3 && std::strcmp(argv[1], "--write-pages") == 0) {
        for (const int rooms : {120, 1200, 12000, 120000})
            std::ofstream(std::string(argv[2]) + "/rooms" + std::to_string(rooms) + ".html")
                << bench::RealDirectoryPage(rooms);
        return 0;
    }
    if (argc != 3) {
        std::fprintf(stderr, "usage: chain_bench --write-pages DIR | chain_bench PAGE RUNS\n");
        return 2;
    }
    std::ifstream file(argv[1], std::ios::binary);
    const std::string utf8((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
    const int runs = std::max(1, std::atoi(argv[2]));
    RegexObject re;
    TextValue page;
    Rows<std::string> ours;
    Raw raw;
    if (!raw.code) return 1;
    Rows<std::u16string> rawRows;
    const double oursMs = Time(runs, [&] { Ours(utf8, page, re, ours); });
    const double rawMs = Time(runs, [&] { raw.Run(utf8, rawRows); });
    const std::uint32_t oursSum =
        Sum(ours, [](std::string_view gbk) { return GbkToUnits(gbk); });
    const std::uint32_t rawSum = Sum(rawRows, [](std::u16string_view u) { return std::u16string(u); });
    std::printf("%.3f %.3f %zu %u %u\n", oursMs, rawMs, ours.rows.size(), oursSum, rawSum);
    if (ours.rows.size() != rawRows.rows.size()) return 1;
    return 0;
}
