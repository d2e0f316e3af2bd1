// The scripting dialect on PCRE2's 16-bit library. The options that give
// that dialect's behaviour:
//  - newline is LF alone, so a dot matches everything but a line feed; with
//    Multiline, ^ matches at the start and after every LF and $ at the end
//    and before every LF; without it ^ matches only at the start and $ only
//    at the very end (DOLLAR_ENDONLY);
//  - \uhhhh, an empty class [] and unset back-references matching empty come
//    from PCRE2's ECMAScript compatibility options.
// Subjects come from GBK, which decodes to the basic plane only: they hold
// no surrogates, so they are valid UTF-16 without a check, and UTF mode and
// code units one by one differ only in how patterns fold case.
//
// The object keeps its subject as the GBK that UnitsToGbk makes of the
// engine's units, and the matches as offsets into it: every text it gives
// back is that conversion of the units in question, so it is a slice of the
// GBK, cut without converting anything. The units themselves, twice the
// size of the page, live only while the engine runs over them, and their
// memory then holds that GBK: the subject as it was given, where its units
// give it back byte for byte, as they do for a page decoded from UTF-8
// without a euro sign (code page 936 gives it one byte, 0x80).

#define PCRE2_CODE_UNIT_WIDTH 16
#include "regex/regex_object.h"

#include <pcre2.h>

#if defined(__GLIBC__)
#endif

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "regex/pattern_rewrite.h"
#include "regex/required_literals.h"
#include "web/codepage.h"
#include "web/diagnostics.h"
#include "web/page_buffer.h"
#include "web/parts.h"

namespace rivano {
namespace {

constexpr uint32_t kMatchLimit = 400'000'000;

// Offsets into the GBK subject; a group that took no part is unset.
using Offset = uint32_t;
constexpr Offset kUnset = std::numeric_limits<Offset>::max();

constexpr uint32_t kDialect = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF |
                              PCRE2_DOLLAR_ENDONLY | PCRE2_USE_OFFSET_LIMIT;

// PCRE2's handles, each freed by its own call.
template <typename T, void (*Free)(T*)>
struct Freer {
    void operator()(T* p) const { Free(p); }
};
using CodePtr = std::unique_ptr<pcre2_code, Freer<pcre2_code, pcre2_code_free>>;
using CompileContextPtr = std::unique_ptr<pcre2_compile_context,
                                          Freer<pcre2_compile_context, pcre2_compile_context_free>>;
using MatchContextPtr =
    std::unique_ptr<pcre2_match_context, Freer<pcre2_match_context, pcre2_match_context_free>>;
using JitStackPtr = std::unique_ptr<pcre2_jit_stack, Freer<pcre2_jit_stack, pcre2_jit_stack_free>>;
using MatchDataPtr =
    std::unique_ptr<pcre2_match_data, Freer<pcre2_match_data, pcre2_match_data_free>>;

std::string ErrorMessage(int code) {
    PCRE2_UCHAR buffer[256];
    const int n = pcre2_get_error_message(code, buffer, 256);
    return n < 0 ? "PCRE2 error " + std::to_string(code)
                 : UnitsToUtf8(std::u16string(buffer, buffer + n));
}

// The compiled pattern, or null with the reason in `error`.
CodePtr Compile(std::u16string_view pattern, uint32_t options, bool skips, std::string& error) {
    CompileContextPtr cc(pcre2_compile_context_create(nullptr));
    if (!cc) {
        error = "no memory for a compile context";
        return nullptr;
    }
    if (pcre2_set_newline(cc.get(), PCRE2_NEWLINE_LF) != 0) {
        error = "newline convention refused";
        return nullptr;
    }
    int code = 0;
    PCRE2_SIZE at = 0;
    const std::u16string written = RewritePattern(pattern, (options & PCRE2_MULTILINE) != 0, skips);
    CodePtr compiled(pcre2_compile(reinterpret_cast<PCRE2_SPTR>(written.data()), written.size(),
                                   options, &code, &at, cc.get()));
    if (!compiled) {
        error = ErrorMessage(code) + " at offset " + std::to_string(at);
        return nullptr;
    }
    // Interpreting is the fallback where JIT is not available, so its
    // failure is no error.
    (void)pcre2_jit_compile(compiled.get(), PCRE2_JIT_COMPLETE);
    return compiled;
}

}  // namespace

struct RegexObject::Engine {
    std::u16string pattern;
    bool ignoreCase = true, multiline = true, global = true;
    // Compiled when first needed: in UTF mode or code unit by code unit
    // (patterns that mean the same so), each with and without skips.
    struct Slot {
        CodePtr code;
        bool tried = false;
    };
    mutable Slot codes[2][2];
    mutable std::string compileError;
    // The literal runs every match needs, or nullopt.
    std::optional<std::vector<std::u16string>> required;
    bool unitsSuffice = false;

    bool Same(std::u16string_view p, bool ic, bool ml, bool gl) const {
        return pattern == p && ignoreCase == ic && multiline == ml && global == gl;
    }
    const pcre2_code* CodeFor(bool utfMode, bool skips, std::string& error) const {
        Slot& slot = codes[utfMode][skips];
        if (!slot.tried) {
            slot.tried = true;
            slot.code = Compile(pattern, Options(utfMode), skips, compileError);
        }
        if (!slot.code) error = compileError;
        return slot.code.get();
    }
    uint32_t Options(bool utfMode) const {
        return kDialect | (ignoreCase ? PCRE2_CASELESS : 0) | (multiline ? PCRE2_MULTILINE : 0) |
               (utfMode ? PCRE2_UTF : 0);
    }
};

// Byte offsets into the GBK subject of the same run, which the object keeps
// in its subject member (a copy of the object keeps both together).
struct RegexObject::Matches {
    uint32_t groups = 0;  // capture groups of the pattern
    // Per match, 2 * (groups + 1) offsets: (start, end) for the whole match
    // and each group; unset groups hold kUnset. One array for all, so that
    // thousands of matches cost no allocation each.
    std::vector<Offset> offsets;

    size_t Stride() const { return 2 * (static_cast<size_t>(groups) + 1); }
    size_t Count() const { return offsets.size() / Stride(); }
    const Offset* Item(int matchIndex) const {
        return offsets.data() + static_cast<size_t>(matchIndex - 1) * Stride();
    }
};

struct RegexObject::Context {
    MatchContextPtr match;
    JitStackPtr jitStack;
};

RegexObject::RegexObject() {
    Initialize();
}

RegexObject::RegexObject(const RegexObject& other)
    : engine_(other.engine_), matches_(other.matches_), subject_(other.subject_.Size()) {
    if (subject_.Data()) std::copy_n(other.subject_.Data(), other.subject_.Size(), subject_.Data());
    Initialize();
}

RegexObject::~RegexObject() {
    Finalize();
}

void RegexObject::Initialize() {
    context_ = std::make_unique<Context>();
    context_->match.reset(pcre2_match_context_create(nullptr));
    // Lazy scans over whole pages recurse deeply; give JIT room for them.
    context_->jitStack.reset(pcre2_jit_stack_create(32 * 1024, 8 * 1024 * 1024, nullptr));
    if (context_->match && context_->jitStack)
        pcre2_jit_stack_assign(context_->match.get(), nullptr, context_->jitStack.get());
    // A lazy scan counts every character it passes. PCRE2's default limit
    // (ten million) would fail a match whose parts stand 10 MB apart in a
    // large page; this one still ends a runaway pattern within seconds.
    if (context_->match) (void)pcre2_set_match_limit(context_->match.get(), kMatchLimit);
}

void RegexObject::Finalize() {
    engine_.reset();
    matches_.reset();
    subject_ = PageBuffer();
    context_.reset();
}

bool RegexObject::CreateAndMatch(std::string_view pattern, std::string_view subjectText,
                                 std::optional<bool> caseSensitive, std::optional<bool> multiline,
                                 std::optional<bool> global, bool quotePlaceholder) {
    const bool ok = Run(pattern, subjectText, caseSensitive, multiline, global, quotePlaceholder);
    if (!ok && !error_.empty()) Diagnose("regex", error_);
    return ok;
}

namespace {

// The engine for this pattern and these options: the previous run's when
// they are the same (compiling costs more than matching a small page), a
// new one otherwise.
std::shared_ptr<RegexObject::Engine> EngineFor(std::u16string patternUnits, bool ignoreCase,
                                               bool multiline, bool global,
                                               std::shared_ptr<RegexObject::Engine> previous) {
    if (previous && previous->Same(patternUnits, ignoreCase, multiline, global)) return previous;
    auto e = std::make_shared<RegexObject::Engine>();
    e->pattern = std::move(patternUnits);
    e->ignoreCase = ignoreCase;
    e->multiline = multiline;
    e->global = global;
    e->required = RequiredLiterals(e->pattern);
    e->unitsSuffice = ReadsAsUnits(e->pattern);
    return e;
}

// No match can start after the last place where a literal that every match
// needs still occurs; this keeps pages full of near-misses from being
// rescanned to their end once per candidate. nullopt: no match is possible.
std::optional<PCRE2_SIZE> OffsetLimit(const RegexObject::Engine& e, std::u16string_view units) {
    PCRE2_SIZE limit = PCRE2_UNSET;
    if (!e.required) return limit;
    for (const auto& run : *e.required) {
        const bool asciiOnly = std::all_of(run.begin(), run.end(), [](char16_t u) { return u < 128; });
        if (e.ignoreCase && !asciiOnly) continue;
        const size_t last = LastOccurrence(units, run, e.ignoreCase);
        if (last == std::u16string_view::npos) return std::nullopt;
        limit = std::min<PCRE2_SIZE>(limit, last);
    }
    return limit;
}

// The set offsets of one match, in rising order.
void SetInOrder(const Offset* item, size_t stride, std::vector<size_t>& order) {
    order.clear();
    for (size_t k = 0; k < stride; ++k)
        if (item[k] != kUnset) order.push_back(k);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return item[a] < item[b]; });
}

// Writes the GBK form of the units over their own memory, and turns the
// matches' offsets in the units into offsets in it as the pass reaches
// them. That takes matches in order, no match reaching back before the one
// before it ends (as a lookbehind's group can), and is the usual case;
// otherwise the offsets are counted out first, walking the units from
// match to match. Returns the number of bytes.
size_t NarrowWithOffsets(char16_t* units, size_t count, RegexObject::Matches& m, bool inOrder) {
    const size_t stride = m.Stride();
    std::vector<size_t> order;
    if (!inOrder) {
        size_t unit = 0, byte = 0;
        for (size_t k = 0; k < m.offsets.size(); k += stride) {
            Offset* item = m.offsets.data() + k;
            SetInOrder(item, stride, order);
            for (const size_t i : order) {
                // The units hold no surrogates, so their GBK lengths add up.
                const size_t to = item[i];
                if (to >= unit)
                    byte += GbkLengthOfUnits(std::u16string_view(units + unit, to - unit));
                else
                    byte -= GbkLengthOfUnits(std::u16string_view(units + to, unit - to));
                unit = to;
                item[i] = static_cast<Offset>(byte);
            }
        }
        auto* base = reinterpret_cast<char*>(units);
        return static_cast<size_t>(UnitsToGbkAt(units, count, base) - base);
    }
    auto* const base = reinterpret_cast<char*>(units);
    char* out = base;
    size_t at = 0;
    for (size_t k = 0; k < m.offsets.size(); k += stride) {
        Offset* item = m.offsets.data() + k;
        SetInOrder(item, stride, order);
        for (const size_t i : order) {
            out = UnitsToGbkAt(units + at, item[i] - at, out);
            at = item[i];
            item[i] = static_cast<Offset>(out - base);
        }
    }
    return static_cast<size_t>(UnitsToGbkAt(units + at, count - at, out) - base);
}

// The search loop over one subject: from an offset, match after match, as
// the object's global matching goes.
struct Searches {
    const pcre2_code* code;
    PCRE2_SPTR subject;
    PCRE2_SIZE length;
    uint32_t options;
    size_t stride;
    bool global;

    // Appends the matches from `offset` on to `out`, up to and including
    // the first that starts at or past `until`. Returns PCRE2's code that
    // ended the loop: PCRE2_ERROR_NOMATCH at the subject's end, 0 at
    // `until` (or after the one match without global), other errors as
    // they come. `offset` is left where the next search starts.
    int Run(PCRE2_SIZE& offset, PCRE2_SIZE until, pcre2_match_data* md,
            pcre2_match_context* context, std::vector<Offset>& out) const {
        while (offset <= length) {
            const int rc = pcre2_match(code, subject, length, offset, options, md, context);
            if (rc < 0) return rc;
            const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md);
            out.resize(out.size() + stride);
            Offset* item = out.data() + out.size() - stride;
            // Groups beyond those that took part are unset.
            const size_t set = 2 * static_cast<size_t>(rc);
            for (size_t k = 0; k < set; ++k)
                item[k] = ov[k] == PCRE2_UNSET ? kUnset : static_cast<Offset>(ov[k]);
            std::fill(item + set, item + stride, kUnset);
            // After an empty match the next search starts one character on.
            offset = ov[1];
            if (ov[1] == ov[0]) {
                if (offset >= length) return PCRE2_ERROR_NOMATCH;
                ++offset;  // one unit is one character here
            }
            if (!global || ov[0] >= until) return 0;
        }
        return PCRE2_ERROR_NOMATCH;
    }
};

// Whether every match's offsets lie at or after the last offset of the
// match before.
bool MatchesInOrder(const std::vector<Offset>& offsets, size_t stride) {
    Offset reached = 0;
    for (size_t k = 0; k < offsets.size(); k += stride) {
        Offset low = kUnset, high = 0;
        for (size_t i = k; i < k + stride; ++i)
            if (offsets[i] != kUnset) {
                low = std::min(low, offsets[i]);
                high = std::max(high, offsets[i]);
            }
        if (low < reached) return false;
        reached = std::max(reached, high);
    }
    return true;
}

// Pages of some megabytes are searched in parts at once, each part's loop
// starting at its own first unit. A loop started that way finds the
// matches the one loop over the whole finds once the two have found one
// same match: from there on both search from the same place. So the parts'
// matches are joined where the match before them meets theirs, and a part
// whose loop never meets it is searched again from where the one before
// ended.
std::atomic<size_t> g_unitsPerPart{size_t(1) << 20};
std::atomic<unsigned> g_lastSearchParts{0};

// A part's list of matches is reserved this large, past what glibc always
// maps on its own (32 MB): what of it is never written costs nothing, and
// it all goes back to the system when the list goes. Grown from the heap
// by the parts' threads instead, the lists left the process holding some
// 60 MB more after a load of a million rooms. Parts of fewer units than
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
bool SearchParts(const Searches& search, pcre2_match_context* context, std::vector<Part>& parts) {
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

// The narrowing in parts at once for a subject of some megabytes; a
// larger one's (units past 64 MB) in one pass, as the parts' offsets take
// as much memory again as the matches' own, at the load's peak.
constexpr size_t kNarrowInPartsUpTo = size_t(64) << 20;

size_t Narrow(char16_t* units, size_t count, RegexObject::Matches& m, bool inOrder) {
    const unsigned parts =
        2 * count > kNarrowInPartsUpTo ? 0 : PartsFor(count, g_unitsPerPart.load());
    if (inOrder && parts > 1) return NarrowInParts(units, count, m, parts);
    return NarrowWithOffsets(units, count, m, inOrder);
}

// Every match over the units (the first alone without global) into `m`;
// false with the reason in `error`. `inOrder`: every match's offsets lie at
// or after the last offset of the match before.
bool CollectMatches(RegexObject::Engine& e, bool utfMode, std::u16string_view units,
                    pcre2_match_context* context, RegexObject::Matches& m, bool& inOrder,
                    std::string& error) {
    bool skips = true;
    const pcre2_code* code = e.CodeFor(utfMode, skips, error);
    if (!code) return false;
    MatchDataPtr md(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!md) {
        error = "no memory for match data";
        return false;
    }
    // Decoded GBK is valid UTF-16: nothing to check.
    Searches search{code,         reinterpret_cast<PCRE2_SPTR>(units.data()),
                    units.size(), utfMode ? PCRE2_NO_UTF_CHECK : 0u,
                    m.Stride(),   e.global};
    const unsigned count = e.global ? PartsFor(search.length, g_unitsPerPart.load()) : 0;
    if (count > 1) {
        std::vector<Part> parts(count);
        for (unsigned k = 0; k < count; ++k) {
            parts[k].first = search.length * k / count;
            if (search.length / count >= kUnitsForListReserve)
                parts[k].found.reserve(kPartListBytes / sizeof(Offset));
        }
        if (SearchParts(search, context, parts) &&
            JoinParts(search, md.get(), context, parts, m.offsets)) {
            g_lastSearchParts = count;
            inOrder = MatchesInOrder(m.offsets, search.stride);
            return true;
        }
        m.offsets.clear();
    }
    g_lastSearchParts = 0;
    PCRE2_SIZE offset = 0;
    for (;;) {
        const int rc = search.Run(offset, PCRE2_UNSET, md.get(), context, m.offsets);
        if (rc == PCRE2_ERROR_NOMATCH || rc == 0) break;
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT && skips) {
            // The same search again from the same place, without skips.
            skips = false;
            search.code = e.CodeFor(utfMode, skips, error);
            if (!search.code) return false;
            continue;
        }
        error = ErrorMessage(rc);
        return false;
    }
    inOrder = MatchesInOrder(m.offsets, search.stride);
    return true;
}

}  // namespace

size_t SetSearchPartUnitsForTesting(size_t units) {
    return g_unitsPerPart.exchange(units);
}

unsigned LastSearchPartsForTesting() {
    return g_lastSearchParts.load();
}

bool RegexObject::Run(std::string_view pattern, std::string_view subjectText,
                      std::optional<bool> caseSensitive, std::optional<bool> multiline,
                      std::optional<bool> global, bool quotePlaceholder) {
    std::shared_ptr<Engine> previous = std::move(engine_);
    engine_.reset();
    matches_.reset();
    // The last subject goes before the units of the new one are made, so
    // that the page, its units and a second GBK copy are never all held;
    // its memory takes the new units, so that less of them is fresh.
    PageBuffer buffer = std::move(subject_);
    const size_t unitBytes = 2 * (subjectText.size() + 1);
    if (!buffer.Reuse(unitBytes) && !buffer.Grow(unitBytes)) buffer = PageBuffer();
    error_.clear();
    if (!context_ || !context_->match) {
        error_ = "no memory for a match context";
        return false;
    }

    const TextValue written =
        quotePlaceholder ? ReplaceAll(pattern, QuotePlaceholder, "\"") : TextValue(pattern);
    engine_ = EngineFor(GbkToUnits(written), caseSensitive ? !*caseSensitive : true,
                        multiline.value_or(true), global.value_or(true), std::move(previous));
    Engine& e = *engine_;
    // A pattern that does not compile fails in either mode; UTF mode's
    // compilation also checks the pattern as UTF.
    if (!e.CodeFor(true, true, error_)) return false;
    const bool utfMode = !e.unitsSuffice;
    const pcre2_code* code = e.CodeFor(utfMode, true, error_);
    if (!code) return false;
    auto m = std::make_shared<Matches>();
    if (pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &m->groups) != 0) {
        error_ = "capture count unknown";
        return false;
    }

    if (!buffer.Data()) buffer = PageBuffer(unitBytes);
    if (!buffer.Data()) {
        error_ = "no memory for the subject's " + std::to_string(subjectText.size()) + " units";
        return false;
    }
    // Page-aligned, or the heap's alignment: fit for units.
    auto* unitData = reinterpret_cast<char16_t*>(buffer.Data());
    bool asciiAndPairs = false;
    const std::u16string_view units(unitData, GbkToUnitsAt(subjectText, unitData, &asciiAndPairs));
    if (2 * units.size() >= kUnset) {
        error_ = "a subject of " + std::to_string(units.size()) + " characters is too long";
        return false;
    }
    bool inOrder = true;
    if (const std::optional<PCRE2_SIZE> limit = OffsetLimit(e, units)) {
        (void)pcre2_set_offset_limit(context_->match.get(), *limit);
        if (!CollectMatches(e, utfMode, units, context_->match.get(), *m, inOrder, error_))
            return false;
    }
    const size_t bytes = asciiAndPairs && inOrder
                             ? CopyBackWithOffsets(unitData, units.size(), subjectText, *m)
                             : Narrow(unitData, units.size(), *m, inOrder);
    buffer.Shrink(bytes);
    subject_ = std::move(buffer);
    m->offsets.shrink_to_fit();
    matches_ = std::move(m);
    return true;
}

TextValue RegexObject::GetPattern() const {
    return engine_ ? UnitsToGbk(engine_->pattern) : TextValue();
}

int RegexObject::MatchCount() const {
    return matches_ ? static_cast<int>(matches_->Count()) : 0;
}

int RegexObject::SubmatchCount() const {
    return MatchCount() > 0 ? static_cast<int>(matches_->groups) : 0;
}

// Texts are asked for match after match, and each match's lies about a
// room's worth of page past the one before: too far apart for the
// processor to see the pattern, and the page was last touched by the
// thread that matched it. Asking for the same text a few matches ahead
// overlaps the waits for memory instead of taking them one by one.
void RegexObject::PrefetchAhead(int matchIndex, size_t slot) const {
    constexpr int kAhead = 12;
    if (matchIndex + kAhead > MatchCount()) return;
    const Offset* item = matches_->Item(matchIndex + kAhead);
    const Offset start = item[slot];
    if (start == kUnset) return;
    const char* at = subject_.Data() + start;
    __builtin_prefetch(at);
    if (item[slot + 1] - start > 64 - (start & 63)) __builtin_prefetch(at + 64);
}

TextValue RegexObject::MatchText(int matchIndex, int* position) const {
    if (position) *position = -2;
    if (matchIndex < 1 || matchIndex > MatchCount()) return {};
    const Offset* item = matches_->Item(matchIndex);
    if (position) *position = static_cast<int>(item[0]);
    PrefetchAhead(matchIndex, 0);
    return TextValue(Subject().substr(item[0], item[1] - item[0]));
}

TextValue RegexObject::SubmatchText(int matchIndex, int submatchIndex, int* position) const {
    if (position) *position = -2;
    if (matchIndex < 1 || matchIndex > MatchCount()) return {};
    if (submatchIndex < 1 || static_cast<uint32_t>(submatchIndex) > matches_->groups) return {};
    const Offset* item = matches_->Item(matchIndex);
    const Offset start = item[2 * static_cast<size_t>(submatchIndex)];
    const Offset end = item[2 * static_cast<size_t>(submatchIndex) + 1];
    if (start == kUnset) return {};
    if (position) *position = static_cast<int>(start);
    PrefetchAhead(matchIndex, 2 * static_cast<size_t>(submatchIndex));
    return TextValue(Subject().substr(start, end - start));
}

TextValue RegexObject::ReplaceMatches(std::string_view replacementText) const {
    if (!matches_) return {};
    // The replacement is read as units, as the engine reads it; its literal
    // runs go into the result as UnitsToGbk makes them, beside slices of
    // the subject that are already that form.
    const std::u16string r = GbkToUnits(replacementText);
    const std::string_view s = Subject();
    const uint32_t groups = matches_->groups;
    TextValue out;
    size_t copied = 0;
    for (size_t k = 1; k <= matches_->Count(); ++k) {
        const Offset* item = matches_->Item(static_cast<int>(k));
        out.append(s, copied, item[0] - copied);
        size_t literal = 0;  // start of the literal run not yet written
        auto flush = [&](size_t upTo) {
            if (upTo > literal)
                out += UnitsToGbk(std::u16string_view(r).substr(literal, upTo - literal));
        };
        auto group = [&](uint32_t g) {
            if (item[2 * g] != kUnset) out.append(s, item[2 * g], item[2 * g + 1] - item[2 * g]);
        };
        for (size_t i = 0; i < r.size(); ++i) {
            if (r[i] != '$' || i + 1 >= r.size()) continue;
            const char16_t n = r[i + 1];
            size_t taken = 0;  // units of r that the reference takes
            if (n == '$') {
                flush(i);
                out += '$';
                taken = 2;
            } else if (n == '&') {
                flush(i);
                group(0);
                taken = 2;
            } else if (n == '`') {
                flush(i);
                out.append(s, 0, item[0]);
                taken = 2;
            } else if (n == '\'') {
                flush(i);
                out.append(s, item[1]);
                taken = 2;
            } else if (n >= '0' && n <= '9') {
                // Two digits when they name a group, else one, else literal.
                const uint32_t one = n - '0';
                const bool hasTwo = i + 2 < r.size() && r[i + 2] >= '0' && r[i + 2] <= '9';
                const uint32_t two = hasTwo ? one * 10 + (r[i + 2] - '0') : 0;
                if (hasTwo && two >= 1 && two <= groups) {
                    flush(i);
                    group(two);
                    taken = 3;
                } else if (one >= 1 && one <= groups) {
                    flush(i);
                    group(one);
                    taken = 2;
                }
            }
            if (taken == 0) continue;  // a literal $
            i += taken - 1;
            literal = i + 1;
        }
        flush(r.size());
        copied = item[1];
    }
    out.append(s, copied);
    return out;
}

std::string_view RegexObject::Subject() const {
    return subject_.Data() ? std::string_view(subject_.Data(), subject_.Size())
                           : std::string_view();
}

}  // namespace rivano
