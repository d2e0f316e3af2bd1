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

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <limits>
#include <optional>
#include <vector>

#include "regex/in_parts.h"
#include "regex/pattern_rewrite.h"
#include "regex/required_literals.h"
#include "regex/search_loop.h"
#include "web/codepage.h"
#include "web/diagnostics.h"
#include "web/page_buffer.h"

namespace rivano {

using namespace search;

namespace {

constexpr uint32_t kMatchLimit = 400'000'000;

constexpr uint32_t kDialect = PCRE2_ALT_BSUX | PCRE2_ALLOW_EMPTY_CLASS | PCRE2_MATCH_UNSET_BACKREF |
                              PCRE2_DOLLAR_ENDONLY | PCRE2_USE_OFFSET_LIMIT;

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

// The narrowing, in parts for a subject of some megabytes.
size_t Narrow(char16_t* units, size_t count, RegexObject::Matches& m, bool inOrder) {
    const unsigned parts = PartsForNarrowing(count);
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
    const unsigned parts = e.global ? PartsForSearch(search.length) : 0;
    if (parts > 1 && SearchInParts(search, md.get(), context, parts, m.offsets)) {
        inOrder = MatchesInOrder(m.offsets, search.stride);
        return true;
    }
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
