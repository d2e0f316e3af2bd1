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

#define PCRE2_CODE_UNIT_WIDTH 16
#include "regex/regex_object.h"

#include <pcre2.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include <algorithm>
#include <bit>
#include <cctype>
#include <vector>

#include "web/codepage.h"
#include "web/diagnostics.h"

// The engine reads the subject member's UTF-16LE bytes as units in place.
static_assert(std::endian::native == std::endian::little);

namespace rivano {
namespace {

constexpr uint32_t kMatchLimit = 400'000'000;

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

// Where the quantifier that starts at `at` ends (`at` itself without one):
// *, +, ?, {n}, {n,} or {n,m}, each maybe followed by ? or +.
size_t QuantifierEnd(std::u16string_view p, size_t at) {
    auto digit = [&](size_t k) { return k < p.size() && p[k] >= u'0' && p[k] <= u'9'; };
    size_t k = at;
    if (k < p.size() && (p[k] == u'*' || p[k] == u'+' || p[k] == u'?')) {
        ++k;
    } else if (k < p.size() && p[k] == u'{' && digit(k + 1)) {
        size_t j = k + 1;
        while (digit(j)) ++j;
        if (j < p.size() && p[j] == u',') ++j;
        while (digit(j)) ++j;
        if (j >= p.size() || p[j] != u'}') return at;  // a literal brace
        k = j + 1;
    } else {
        return at;
    }
    if (k < p.size() && (p[k] == u'?' || p[k] == u'+')) ++k;
    return k;
}

// A character that stands for itself where it is written outside a class,
// in extended mode too (where blanks and # are not literals).
bool PlainLiteral(char16_t c) {
    return std::u16string_view(u"\\^$.|?*+()[]{}# \t\n\r\f\v").find(c) == std::u16string_view::npos;
}

// The pattern as PCRE2 is given it, the same language written in ways its
// JIT runs faster or that its options cannot express:
//  - a class of a set and its complement ([\s\S], [\d\D], [\w\W]) is
//    "any character", which PCRE2 matches as a dot in dot-all mode several
//    times faster than as a class (in UTF mode twice as fast again);
//  - with `skips`, such a lazy scan followed by a literal character c, as
//    in [\s\S]*?data-original=, becomes [^c]*+(?:c[^c]*+)*?: the match
//    can only go on at a c, so the places in between are passed in one
//    possessive run instead of one backtracking step each. The places are
//    tried in the same order, so the matches are the same; a run through
//    millions of c can exhaust the JIT stack, and the caller then runs the
//    form without skips;
//  - in multiline mode a line ends at a carriage return as well as at a
//    line feed, while a dot still stands for everything but a line feed:
//    so the newline convention stays LF, and each anchor outside a class
//    and not escaped also accepts the carriage-return side.
std::u16string Rewritten(std::u16string_view pattern, bool multiline, bool skips) {
    static constexpr std::u16string_view kAnyClasses[] = {u"[\\s\\S]", u"[\\S\\s]", u"[\\d\\D]",
                                                          u"[\\D\\d]", u"[\\w\\W]", u"[\\W\\w]"};
    std::u16string out;
    out.reserve(pattern.size() + 16);
    bool inClass = false;
    for (size_t i = 0; i < pattern.size(); ++i) {
        const char16_t c = pattern[i];
        if (c == u'\\') {
            out += c;
            if (i + 1 < pattern.size()) out += pattern[++i];
        } else if (inClass) {
            // The empty class is allowed, so a bracket always closes it.
            if (c == u']') inClass = false;
            out += c;
        } else if (c == u'[') {
            const auto rest = pattern.substr(i);
            const auto any =
                std::find_if(std::begin(kAnyClasses), std::end(kAnyClasses),
                             [&](std::u16string_view k) { return rest.starts_with(k); });
            if (any != std::end(kAnyClasses)) {
                const size_t q = i + any->size();
                const size_t qEnd = QuantifierEnd(pattern, q);
                const std::u16string_view quantifier = pattern.substr(q, qEnd - q);
                // The literal after the scan, when it is one that must be there.
                const bool literalNext = qEnd < pattern.size() && PlainLiteral(pattern[qEnd]) &&
                                         QuantifierEnd(pattern, qEnd + 1) == qEnd + 1;
                if (skips && quantifier == u"*?" && literalNext) {
                    std::u16string notC = u"[^";
                    if (pattern[qEnd] < 0x80 && !std::isalnum(pattern[qEnd])) notC += u'\\';
                    notC += pattern[qEnd];
                    notC += u']';
                    out += u"(?:" + notC + u"*+(?:" + std::u16string(1, pattern[qEnd]) + notC +
                           u"*+)*?)";
                } else {
                    // The quantifier goes inside the group: a repeated group
                    // would take JIT stack for every character it passes.
                    out += u"(?s:.";
                    out += quantifier;
                    out += u')';
                }
                i = qEnd - 1;
                continue;
            }
            inClass = true;
            out += c;
            if (i + 1 < pattern.size() && pattern[i + 1] == u'^') out += pattern[++i];
        } else if (multiline && c == u'^') {
            out += u"(?:^|(?<=\\r))";
        } else if (multiline && c == u'$') {
            out += u"(?:$|(?=\\r))";
        } else {
            out += c;
        }
    }
    return out;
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
    const std::u16string written = Rewritten(pattern, (options & PCRE2_MULTILINE) != 0, skips);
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

// Whether the pattern means the same read unit by unit as in UTF mode over
// a subject without surrogates (every subject): its characters have no case beyond ASCII
// (the Chinese ones have none) and its escapes are the ones that stand for
// ASCII classes or characters. Caseless UTF mode also lets k and s stand
// for the Kelvin and long s signs, but code page 936 has neither, so no
// subject holds them. PCRE2 runs such patterns about twice as fast without
// UTF mode's character decoding and case tables.
bool UnitsSuffice(std::u16string_view p) {
    for (size_t i = 0; i < p.size(); ++i) {
        const char16_t c = p[i];
        if (c == u'\\') {
            if (++i >= p.size()) return false;
            const char16_t e = p[i];
            if (e >= 0x80) return false;
            if (std::isalnum(e) &&
                std::u16string_view(u"sSdDwWbBnrtf").find(e) == std::u16string_view::npos)
                return false;  // \u, \x, \p, \Q, back-references and the like
        } else if (c >= 0x80) {
            const bool caseless = (c >= 0x3000 && c <= 0x303F) || (c >= 0x3400 && c <= 0x4DBF) ||
                                  (c >= 0x4E00 && c <= 0x9FFF);
            if (!caseless) return false;
        }
    }
    return true;
}

// Folds what PCRE2's caseless matching lets stand for an ASCII letter.
char16_t FoldForSearch(char16_t u) {
    if (u >= 'A' && u <= 'Z') return static_cast<char16_t>(u + 32);
    if (u == 0x212A) return 'k';  // Kelvin sign
    if (u == 0x017F) return 's';  // long s
    return u;
}

// The literal runs that every match must contain after its start, in the
// simple patterns that pages are cut with; nullopt where the pattern uses
// anything this reading does not follow (alternation, look-around,
// back-references, escapes it does not know).
std::optional<std::vector<std::u16string>> RequiredLiterals(std::u16string_view p) {
    std::vector<std::u16string> runs;
    std::u16string cur;
    std::vector<size_t> groups;
    auto flush = [&] {
        if (!cur.empty()) runs.push_back(std::move(cur));
        cur.clear();
    };
    auto quantifierAt = [&](size_t i) {
        return i < p.size() && (p[i] == '*' || p[i] == '?' || p[i] == '{');
    };
    size_t i = 0;
    while (i < p.size()) {
        const char16_t c = p[i];
        std::optional<char16_t> literal;
        if (c == '\\') {
            if (i + 1 >= p.size()) return std::nullopt;
            const char16_t e = p[i + 1];
            i += 2;
            if (e == 's' || e == 'S' || e == 'd' || e == 'D' || e == 'w' || e == 'W' || e == 'b' ||
                e == 'B') {
                flush();
                continue;
            }
            if (e == 'n')
                literal = u'\n';
            else if (e == 't')
                literal = u'\t';
            else if (e == 'r')
                literal = u'\r';
            else if (e == 'f')
                literal = u'\f';
            else if (e == 'v')
                literal = u'\v';
            else if (e < 128 && (std::isalnum(e)))
                return std::nullopt;
            else
                literal = e;
        } else if (c == '[') {
            flush();
            ++i;
            if (i < p.size() && p[i] == '^') ++i;
            while (i < p.size() && p[i] != ']') i += (p[i] == '\\') ? 2u : 1u;
            if (i >= p.size()) return std::nullopt;
            ++i;
            continue;
        } else if (c == '(') {
            if (i + 1 < p.size() && p[i + 1] == '?') {
                if (i + 2 >= p.size() || p[i + 2] != ':') return std::nullopt;
                i += 2;
            }
            flush();
            groups.push_back(runs.size());
            ++i;
            continue;
        } else if (c == ')') {
            if (groups.empty()) return std::nullopt;
            flush();
            const size_t start = groups.back();
            groups.pop_back();
            ++i;
            if (quantifierAt(i)) runs.resize(start);  // an optional group requires nothing
            continue;
        } else if (c == '|') {
            return std::nullopt;
        } else if (c == '.' || c == '^' || c == '$' || c == '*' || c == '+' || c == '?') {
            flush();
            ++i;
            continue;
        } else if (c == '{') {
            flush();
            while (i < p.size() && p[i] != '}') ++i;
            if (i >= p.size()) return std::nullopt;
            ++i;
            continue;
        } else {
            literal = c;
            ++i;
        }
        if (quantifierAt(i)) {
            flush();  // a literal that may be absent
        } else {
            cur.push_back(*literal);
            if (i < p.size() && p[i] == '+') flush();
        }
    }
    if (!groups.empty()) return std::nullopt;
    flush();
    return runs;
}

// The last index below `end` that holds one of the three units, or npos.
size_t LastOfAny(std::u16string_view s, size_t end, const char16_t (&units)[3]) {
    size_t i = end;
#if defined(__SSE2__)
    // Eight units at a time from the back: a page is mostly text that is
    // none of them.
    const __m128i a = _mm_set1_epi16(static_cast<short>(units[0]));
    const __m128i b = _mm_set1_epi16(static_cast<short>(units[1]));
    const __m128i c = _mm_set1_epi16(static_cast<short>(units[2]));
    while (i >= 8) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(s.data() + i - 8));
        const __m128i hit = _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi16(v, a), _mm_cmpeq_epi16(v, b)),
                                         _mm_cmpeq_epi16(v, c));
        const int mask = _mm_movemask_epi8(hit);
        if (mask != 0)
            return i - 8 +
                   static_cast<size_t>((31 - __builtin_clz(static_cast<unsigned>(mask))) / 2);
        i -= 8;
    }
#endif
    while (i-- > 0)
        if (s[i] == units[0] || s[i] == units[1] || s[i] == units[2]) return i;
    return std::u16string_view::npos;
}

// Offset of the last occurrence of needle in s, or npos.
size_t LastOccurrence(std::u16string_view s, std::u16string_view needle, bool caseless) {
    if (needle.empty()) return s.size();
    if (needle.size() > s.size()) return std::u16string_view::npos;
    // The units that can stand for the needle's first one.
    const char16_t first = caseless ? FoldForSearch(needle[0]) : needle[0];
    char16_t starts[3] = {first, first, first};
    if (caseless && first >= 'a' && first <= 'z') {
        starts[1] = static_cast<char16_t>(first - 32);
        if (first == 'k') starts[2] = 0x212A;
        if (first == 's') starts[2] = 0x017F;
    }
    size_t end = s.size() - needle.size() + 1;
    while (true) {
        const size_t at = LastOfAny(s, end, starts);
        if (at == std::u16string_view::npos) return at;
        size_t k = 1;
        if (caseless) {
            while (k < needle.size() && FoldForSearch(s[at + k]) == FoldForSearch(needle[k])) ++k;
        } else {
            while (k < needle.size() && s[at + k] == needle[k]) ++k;
        }
        if (k == needle.size()) return at;
        end = at;
    }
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

// Offsets into the subject of the same run, which the object keeps in its
// subject member (a copy of the object keeps both together).
struct RegexObject::Matches {
    uint32_t groups = 0;  // capture groups of the pattern
    // Per match, 2 * (groups + 1) offsets: (start, end) for the whole match
    // and each group; unset groups hold PCRE2_UNSET. One array for all, so
    // that thousands of matches cost no allocation each.
    std::vector<PCRE2_SIZE> offsets;

    size_t Stride() const { return 2 * (static_cast<size_t>(groups) + 1); }
    size_t Count() const { return offsets.size() / Stride(); }
    const PCRE2_SIZE* Item(int matchIndex) const {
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
    : engine_(other.engine_), matches_(other.matches_), subject_(other.subject_) {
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
    subject_.clear();
    context_.reset();
}

bool RegexObject::CreateAndMatch(std::string_view pattern, std::string_view subjectText,
                                 std::optional<bool> caseSensitive, std::optional<bool> multiline,
                                 std::optional<bool> global, bool quotePlaceholder) {
    const bool ok = Run(pattern, subjectText, caseSensitive, multiline, global, quotePlaceholder);
    if (!ok && !error_.empty()) Diagnose("regex", error_);
    return ok;
}

bool RegexObject::Run(std::string_view pattern, std::string_view subjectText,
                      std::optional<bool> caseSensitive, std::optional<bool> multiline,
                      std::optional<bool> global, bool quotePlaceholder) {
    // A run with the same pattern and options as the one before takes over
    // its compiled code: compiling costs more than matching a small page.
    std::shared_ptr<Engine> previous = std::move(engine_);
    engine_.reset();
    matches_.reset();
    // The last subject's buffer takes the new one when it is large enough
    // and not much larger: a page's UTF-16 form is its largest copy, and
    // fresh memory costs a page fault per 4 KB on first touch. Otherwise it
    // goes before the new one is made, so that the two are never both held.
    // (The text's own length bounds it; a zero byte would end it sooner.)
    const size_t needed = 2 * (subjectText.size() + 1);
    if (subject_.capacity() < needed || subject_.capacity() / 2 > needed) ByteSet().swap(subject_);
    error_.clear();
    if (!context_ || !context_->match) {
        error_ = "no memory for a match context";
        return false;
    }

    const bool ignoreCase = caseSensitive ? !*caseSensitive : true;
    const bool multi = multiline.value_or(true);
    const bool all = global.value_or(true);
    const TextValue written =
        quotePlaceholder ? ReplaceAll(pattern, QuotePlaceholder, "\"") : TextValue(pattern);
    std::u16string patternUnits = GbkToUnits(written);
    std::shared_ptr<Engine> e;
    if (previous && previous->Same(patternUnits, ignoreCase, multi, all)) {
        e = std::move(previous);
    } else {
        previous.reset();
        e = std::make_shared<Engine>();
        e->pattern = std::move(patternUnits);
        e->ignoreCase = ignoreCase;
        e->multiline = multi;
        e->global = all;
        e->required = RequiredLiterals(e->pattern);
        e->unitsSuffice = UnitsSuffice(e->pattern);
    }
    engine_ = e;

    // The engine runs over the subject member itself: the page's UTF-16
    // form is made once and kept, not copied.
    GbkToUtf16Into(subjectText, subject_);
    const std::u16string_view units(reinterpret_cast<const char16_t*>(subject_.data()),
                                    subject_.size() >= 2 ? subject_.size() / 2 - 1 : 0);
    // A pattern that does not compile fails in either mode; UTF mode's
    // compilation also checks the pattern as UTF.
    if (!e->CodeFor(true, true, error_)) return false;
    const bool utfMode = !e->unitsSuffice;
    bool skips = true;
    const pcre2_code* code = e->CodeFor(utfMode, skips, error_);
    if (!code) return false;
    auto m = std::make_shared<Matches>();
    if (pcre2_pattern_info(code, PCRE2_INFO_CAPTURECOUNT, &m->groups) != 0) {
        error_ = "capture count unknown";
        return false;
    }

    // No match can start after the last place where a literal that every
    // match needs still occurs; this keeps pages full of near-misses from
    // being rescanned to their end once per candidate.
    PCRE2_SIZE limit = PCRE2_UNSET;
    bool impossible = false;
    if (e->required) {
        for (const auto& run : *e->required) {
            const bool asciiOnly =
                std::all_of(run.begin(), run.end(), [](char16_t u) { return u < 128; });
            if (e->ignoreCase && !asciiOnly) continue;
            const size_t last = LastOccurrence(units, run, e->ignoreCase);
            if (last == std::u16string_view::npos) {
                impossible = true;
                break;
            }
            limit = std::min<PCRE2_SIZE>(limit, last);
        }
    }
    (void)pcre2_set_offset_limit(context_->match.get(), limit);

    MatchDataPtr md(pcre2_match_data_create_from_pattern(code, nullptr));
    if (!md) {
        error_ = "no memory for match data";
        return false;
    }
    const auto* s = reinterpret_cast<PCRE2_SPTR>(units.data());
    const PCRE2_SIZE length = units.size();
    // Decoded GBK is valid UTF-16: nothing to check.
    const uint32_t options = utfMode ? PCRE2_NO_UTF_CHECK : 0;
    const size_t stride = m->Stride();
    bool failed = false;
    PCRE2_SIZE offset = 0;
    while (!impossible && offset <= length) {
        const int rc =
            pcre2_match(code, s, length, offset, options, md.get(), context_->match.get());
        if (rc == PCRE2_ERROR_NOMATCH) break;
        if (rc == PCRE2_ERROR_JIT_STACKLIMIT && skips) {
            // The same search again from the same place, without skips.
            skips = false;
            code = e->CodeFor(utfMode, skips, error_);
            if (!code) return false;
            continue;
        }
        if (rc < 0) {
            error_ = ErrorMessage(rc);
            failed = true;
            break;
        }
        const PCRE2_SIZE* ov = pcre2_get_ovector_pointer(md.get());
        m->offsets.insert(m->offsets.end(), ov, ov + stride);
        // Groups beyond those that took part are unset.
        std::fill(m->offsets.end() - static_cast<std::ptrdiff_t>(stride) + 2 * rc, m->offsets.end(),
                  PCRE2_UNSET);
        if (!e->global) break;
        // After an empty match the next search starts one character on.
        offset = ov[1];
        if (ov[1] == ov[0]) {
            if (offset >= length) break;
            ++offset;  // one unit is one character here
        }
    }
    if (failed) return false;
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

TextValue RegexObject::MatchText(int matchIndex, int* position) const {
    if (position) *position = -2;
    if (matchIndex < 1 || matchIndex > MatchCount()) return {};
    const PCRE2_SIZE* item = matches_->Item(matchIndex);
    if (position) *position = static_cast<int>(GbkLengthOfUnits(SubjectUnits(0, item[0])));
    return UnitsToGbk(SubjectUnits(item[0], item[1]));
}

TextValue RegexObject::SubmatchText(int matchIndex, int submatchIndex, int* position) const {
    if (position) *position = -2;
    if (matchIndex < 1 || matchIndex > MatchCount()) return {};
    if (submatchIndex < 1 || static_cast<uint32_t>(submatchIndex) > matches_->groups) return {};
    const PCRE2_SIZE* item = matches_->Item(matchIndex);
    const PCRE2_SIZE start = item[2 * static_cast<size_t>(submatchIndex)];
    const PCRE2_SIZE end = item[2 * static_cast<size_t>(submatchIndex) + 1];
    if (start == PCRE2_UNSET) return {};
    if (position) *position = static_cast<int>(GbkLengthOfUnits(SubjectUnits(0, start)));
    return UnitsToGbk(SubjectUnits(start, end));
}

TextValue RegexObject::ReplaceMatches(std::string_view replacementText) const {
    if (!matches_) return {};
    const std::u16string r = GbkToUnits(replacementText);
    // The subject without its zero unit.
    const std::u16string_view s = SubjectUnits(0, subject_.size() >= 2 ? subject_.size() / 2 - 1 : 0);
    const uint32_t groups = matches_->groups;
    std::u16string out;
    PCRE2_SIZE copied = 0;
    for (size_t k = 1; k <= matches_->Count(); ++k) {
        const PCRE2_SIZE* item = matches_->Item(static_cast<int>(k));
        out.append(s, copied, item[0] - copied);
        auto group = [&](uint32_t g) {
            if (item[2 * g] != PCRE2_UNSET)
                out.append(s, item[2 * g], item[2 * g + 1] - item[2 * g]);
        };
        for (size_t i = 0; i < r.size(); ++i) {
            if (r[i] != '$' || i + 1 >= r.size()) {
                out.push_back(r[i]);
                continue;
            }
            const char16_t n = r[i + 1];
            if (n == '$') {
                out.push_back('$');
                ++i;
            } else if (n == '&') {
                group(0);
                ++i;
            } else if (n == '`') {
                out.append(s, 0, item[0]);
                ++i;
            } else if (n == '\'') {
                out.append(s, item[1]);
                ++i;
            } else if (n >= '0' && n <= '9') {
                // Two digits when they name a group, else one, else literal.
                const uint32_t one = n - '0';
                const bool hasTwo = i + 2 < r.size() && r[i + 2] >= '0' && r[i + 2] <= '9';
                const uint32_t two = hasTwo ? one * 10 + (r[i + 2] - '0') : 0;
                if (hasTwo && two >= 1 && two <= groups) {
                    group(two);
                    i += 2;
                } else if (one >= 1 && one <= groups) {
                    group(one);
                    ++i;
                } else {
                    out.push_back('$');
                }
            } else {
                out.push_back('$');
            }
        }
        copied = item[1];
    }
    out.append(s, copied);
    return UnitsToGbk(out);
}

std::u16string_view RegexObject::SubjectUnits(size_t start, size_t end) const {
    // The subject member holds the units in this machine's order (little
    // endian, as everywhere this program runs), aligned by operator new.
    const std::u16string_view all(reinterpret_cast<const char16_t*>(subject_.data()),
                                  subject_.size() / 2);
    start = std::min(start, all.size());
    return all.substr(start, end > start ? end - start : 0);
}

}  // namespace rivano
