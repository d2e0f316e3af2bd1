// A large subject searched, and its GBK made back, in parts at once, each
// part on a thread of its own (web/parts.h). The rule: whatever is done in
// parts gives exactly what the one pass over the whole gives, for every
// pattern and subject; the regex object calls these only for subjects of
// a megabyte of units or more, where they earn their place
// (bench/README.md), and falls back to the one pass wherever a part fails.

#include "regex/in_parts.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <atomic>
#include <cstring>
#include <optional>
#include <string_view>

#include "web/codepage.h"
#include "web/parts.h"

namespace rivano {
namespace search {
namespace {

// Pages of some megabytes are searched in parts at once, each part's loop
// starting at its own first unit. A loop started that way finds the
// matches the one loop over the whole finds once the two have found one
// same match: from there on both search from the same place. So the parts'
// matches are joined where the match before them meets theirs, and a part
// whose loop never meets it is searched again from where the one before
// ended.
std::atomic<size_t> g_unitsPerPart{size_t(1) << 20};
std::atomic<size_t> g_partsSearched{0};

// A part's list of matches is reserved this large, past what glibc always
// maps on its own (32 MB): what of it is never written costs nothing, and
// it all goes back to the system when the list goes. Grown from the heap
// by the parts' threads instead, the lists left the process holding memory
// nothing used after the largest loads (bench/README.md, "What the code's
// comments stand on"). Parts of fewer units than
// kUnitsForListReserve (a page under 32 MB) have lists too short to matter.
constexpr size_t kPartListBytes = (size_t(32) << 20) + 4096;
constexpr size_t kUnitsForListReserve = size_t(4) << 20;

struct Part {
    PCRE2_SIZE first = 0;       // its first unit
    std::vector<Offset> found;  // by its own loop
    int rc = 0;                 // how that loop ended
};

// The first of `count` matches that `reached` holds for, where it holds
// for every one after that one too (as matches in order give).
template <typename Reached>
size_t FirstMatch(size_t count, Reached reached) {
    size_t lo = 0, hi = count;
    while (lo < hi) {
        const size_t mid = lo + (hi - lo) / 2;
        if (reached(mid))
            hi = mid;
        else
            lo = mid + 1;
    }
    return lo;
}

// The index of the match in `part` that is `item`, if it found it.
std::optional<size_t> FoundIn(const Part& part, const Offset* item, size_t stride) {
    const size_t n = part.found.size() / stride;
    // Starts rise from match to match.
    const size_t lo = FirstMatch(n, [&](size_t i) { return part.found[i * stride] >= item[0]; });
    if (lo < n && std::equal(item, item + stride, part.found.data() + lo * stride)) return lo;
    return std::nullopt;
}

// The parts' loops, each on a thread of its own (the first on this one),
// with its own match data and JIT stack. False when any fails: the whole is
// then searched in one loop, which says why.
bool SearchEachPart(const Searches& search, pcre2_match_context* context,
                    std::vector<Part>& parts) {
    std::atomic<bool> failed{false};
    RunInParts(static_cast<unsigned>(parts.size()), [&](unsigned k) {
        Part& part = parts[k];
        const PCRE2_SIZE until = k + 1 < parts.size() ? parts[k + 1].first : PCRE2_UNSET;
        try {
            MatchDataPtr md(pcre2_match_data_create_from_pattern(search.code, nullptr));
            MatchContextPtr own(pcre2_match_context_copy(context));
            JitStackPtr stack(pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr));
            if (!md || !own || !stack) throw std::bad_alloc();
            pcre2_jit_stack_assign(own.get(), nullptr, stack.get());
            PCRE2_SIZE offset = part.first;
            part.rc = search.Run(offset, until, md.get(), own.get(), part.found);
            if (part.rc != 0 && part.rc != PCRE2_ERROR_NOMATCH) failed = true;
        } catch (...) {
            failed = true;
        }
    });
    return !failed;
}

// The matches of the one loop over the whole, from the parts' own: each
// part's taken from the match that the loop before reaches and the part
// found too. False when a search fails (the whole is then searched again).
bool JoinParts(const Searches& search, pcre2_match_data* md, pcre2_match_context* context,
               std::vector<Part>& parts, std::vector<Offset>& out) {
    const size_t stride = search.stride;
    // Each part's list goes as soon as it is taken, so that the lists and
    // the whole are not all held at once.
    size_t total = 0;
    for (const Part& part : parts) total += part.found.size();
    out.clear();
    out.reserve(total);
    out.insert(out.end(), parts[0].found.begin(), parts[0].found.end());
    std::vector<Offset>().swap(parts[0].found);
    int rc = parts[0].rc;
    PCRE2_SIZE offset = 0;  // where the one loop searches next, once on its own
    while (rc == 0) {
        // The loop's latest match starts in this part.
        const Offset* last = out.data() + out.size() - stride;
        size_t k = parts.size() - 1;
        while (parts[k].first > last[0]) --k;
        Part& part = parts[k];
        if (const std::optional<size_t> at = FoundIn(part, last, stride)) {
            out.insert(out.end(),
                       part.found.begin() + static_cast<std::ptrdiff_t>((*at + 1) * stride),
                       part.found.end());
            std::vector<Offset>().swap(part.found);  // the loop is past this part now
            rc = part.rc;
            continue;
        }
        // Not met yet: the one loop goes on by itself, a match at a time.
        offset = last[1] == last[0] ? last[1] + 1 : last[1];
        if (last[1] == last[0] && last[1] >= search.length) break;
        rc = search.Run(offset, 0, md, context, out);
    }
    return rc == 0 || rc == PCRE2_ERROR_NOMATCH;
}

}  // namespace

// The narrowing of NarrowWithOffsets, for matches in order, in parts at
// once: each part narrows its units over their own memory, from its own
// start, and notes where the offsets that fall in it land from there; the
// parts' GBK is then moved together and those offsets put after the parts
// before. An offset on a bound between parts is the later part's start.
size_t NarrowInParts(char16_t* units, size_t count, RegexObject::Matches& m, unsigned parts) {
    const size_t stride = m.Stride();
    const size_t items = m.offsets.size() / stride;
    std::vector<size_t> bound(parts + 1);
    for (unsigned k = 0; k <= parts; ++k) bound[k] = count * k / parts;
    auto* const base = reinterpret_cast<char*>(units);
    std::vector<Offset> from(m.offsets.size());  // from the start of its part
    std::vector<size_t> length(parts);
    auto highest = [&](size_t i) {
        Offset high = 0;
        for (size_t j = i * stride; j < (i + 1) * stride; ++j)
            if (m.offsets[j] != kUnset) high = std::max(high, m.offsets[j]);
        return high;
    };
    // Each part's room to sort a match's offsets, made here: the parts' own
    // threads take no memory.
    std::vector<std::vector<size_t>> orders(parts);
    for (auto& order : orders) order.reserve(stride);
    auto narrow = [&](unsigned k) {
        const size_t first = bound[k], end = bound[k + 1];
        const bool last = k + 1 == parts;
        char* const start = base + 2 * first;
        char* out = start;
        size_t at = first;
        // In order, each match's offsets lie at or after the one before's.
        size_t i = FirstMatch(items, [&](size_t j) { return highest(j) >= first; });
        std::vector<size_t>& order = orders[k];
        for (; i < items; ++i) {
            const Offset* item = m.offsets.data() + i * stride;
            SetInOrder(item, stride, order);
            if (!last && item[order.front()] >= end) break;
            for (const size_t j : order) {
                if (item[j] < first) continue;
                if (!last && item[j] >= end) break;
                out = UnitsToGbkAt(units + at, item[j] - at, out);
                at = item[j];
                from[i * stride + j] = static_cast<Offset>(out - start);
            }
        }
        length[k] = static_cast<size_t>(UnitsToGbkAt(units + at, end - at, out) - start);
    };
    RunInParts(parts, narrow);
    std::vector<size_t> placed(parts);
    size_t total = 0;
    for (unsigned p = 0; p < parts; ++p) {
        placed[p] = total;
        if (p > 0) std::memmove(base + total, base + 2 * bound[p], length[p]);
        total += length[p];
    }
    for (size_t j = 0; j < m.offsets.size(); ++j) {
        const Offset v = m.offsets[j];
        if (v == kUnset) continue;
        const size_t p = static_cast<size_t>(
            std::upper_bound(bound.begin() + 1, bound.end() - 1, v) - (bound.begin() + 1));
        m.offsets[j] = static_cast<Offset>(placed[p] + from[j]);
    }
    return total;
}

namespace {

// The units past ASCII among n, eight at a time: each lane counts the
// ASCII units it sees (never more than 0x7FFF before they are added up).
size_t WideUnits(const char16_t* u, size_t n) {
    size_t ascii = 0, i = 0;
#if defined(__SSE2__)
    const __m128i high = _mm_set1_epi16(static_cast<short>(0xFF80));
    const __m128i zero = _mm_setzero_si128();
    while (i + 8 <= n) {
        const size_t blocks = std::min<size_t>((n - i) / 8, 0x7FFF);
        __m128i lanes = zero;
        for (size_t b = 0; b < blocks; ++b, i += 8) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(u + i));
            lanes = _mm_sub_epi16(lanes, _mm_cmpeq_epi16(_mm_and_si128(v, high), zero));
        }
        alignas(16) std::int32_t sums[4];
        _mm_store_si128(reinterpret_cast<__m128i*>(sums), _mm_madd_epi16(lanes, _mm_set1_epi16(1)));
        ascii += static_cast<size_t>(sums[0]) + static_cast<size_t>(sums[1]) +
                 static_cast<size_t>(sums[2]) + static_cast<size_t>(sums[3]);
    }
#endif
    for (; i < n; ++i) ascii += u[i] < 0x80;
    return n - ascii;
}

}  // namespace

// For units that give their GBK back byte for byte, each unit past ASCII
// two bytes: the GBK taken as it was given, over the units' memory, and an
// offset in the units turned into itself plus the units past ASCII before
// it. In parts at once, with no memory past the matches' own: each part
// walks its units once, turning the offsets of the matches that start in
// it (reading on into the next part where a match reaches) and counting
// its units past ASCII, which the parts after it then add to theirs; then
// the GBK is copied. Takes matches in order. Returns the number of bytes.
size_t CopyBackWithOffsets(char16_t* units, size_t count, std::string_view gbk,
                           RegexObject::Matches& m) {
    const size_t stride = m.Stride();
    const size_t items = m.offsets.size() / stride;
    const unsigned parts = std::max(1u, PartsFor(count, g_unitsPerPart.load()));
    std::vector<size_t> bound(parts + 1), wide(parts + 1, 0), firstItem(parts + 1, items);
    for (unsigned k = 0; k <= parts; ++k) bound[k] = count * k / parts;
    auto lowest = [&](size_t i) {
        return *std::min_element(m.offsets.begin() + static_cast<std::ptrdiff_t>(i * stride),
                                 m.offsets.begin() + static_cast<std::ptrdiff_t>((i + 1) * stride));
    };
    // In order, the matches' lowest offsets rise; found before any part
    // turns its offsets.
    for (unsigned k = 0; k < parts; ++k)
        firstItem[k] = FirstMatch(items, [&](size_t i) { return lowest(i) >= bound[k]; });
    // Each part's room to sort a match's offsets, made here: the parts' own
    // threads take no memory.
    std::vector<std::vector<size_t>> orders(parts);
    for (auto& order : orders) order.reserve(stride);
    RunInParts(parts, [&](unsigned k) {
        const size_t end = bound[k + 1];
        size_t at = bound[k], before = 0;  // units past ASCII from the part's start to `at`
        bool counted = false;
        auto walkTo = [&](size_t to) {
            if (!counted && to >= end) {
                before += WideUnits(units + at, end - at);
                at = end;
                wide[k + 1] = before;
                counted = true;
            }
            before += WideUnits(units + at, to - at);
            at = to;
        };
        std::vector<size_t>& order = orders[k];
        for (size_t i = firstItem[k]; i < firstItem[k + 1]; ++i) {
            Offset* item = m.offsets.data() + i * stride;
            SetInOrder(item, stride, order);
            for (const size_t j : order) {
                walkTo(item[j]);
                item[j] = static_cast<Offset>(at + before);
            }
        }
        if (!counted) walkTo(end);
    });
    for (unsigned k = 0; k < parts; ++k) wide[k + 1] += wide[k];
    RunInParts(parts, [&](unsigned k) {
        for (size_t j = firstItem[k] * stride; k > 0 && j < firstItem[k + 1] * stride; ++j)
            if (m.offsets[j] != kUnset) m.offsets[j] += static_cast<Offset>(wide[k]);
    });
    const size_t total = count + wide[parts];
    auto* const base = reinterpret_cast<char*>(units);
    RunInParts(parts, [&](unsigned k) {
        const size_t from = total * k / parts, to = total * (k + 1) / parts;
        std::memcpy(base + from, gbk.data() + from, to - from);
    });
    return total;
}

namespace {

// The narrowing in parts for a subject of some megabytes; a larger one's
// (units past 64 MB) in one pass, as the parts' offsets take as much
// memory again as the matches' own, at the load's peak.
constexpr size_t kNarrowInPartsUpTo = size_t(64) << 20;

}  // namespace

unsigned PartsForSearch(size_t units) {
    return PartsFor(units, g_unitsPerPart.load());
}

unsigned PartsForNarrowing(size_t units) {
    return 2 * units > kNarrowInPartsUpTo ? 0 : PartsFor(units, g_unitsPerPart.load());
}

bool SearchInParts(const Searches& search, pcre2_match_data* md, pcre2_match_context* context,
                   unsigned count, std::vector<Offset>& out) {
    std::vector<Part> parts(count);
    for (unsigned k = 0; k < count; ++k) {
        parts[k].first = search.length * k / count;
        if (search.length / count >= kUnitsForListReserve)
            parts[k].found.reserve(kPartListBytes / sizeof(Offset));
    }
    if (SearchEachPart(search, context, parts) && JoinParts(search, md, context, parts, out)) {
        g_partsSearched += count;
        return true;
    }
    out.clear();
    return false;
}

}  // namespace search

size_t SetSearchPartUnitsForTesting(size_t units) {
    return search::g_unitsPerPart.exchange(units);
}

size_t PartsSearchedForTesting() {
    return search::g_partsSearched.load();
}

}  // namespace rivano
