#pragma once

// Inside the regex library only: what the regex object's run and its work
// in parts (regex/in_parts.h) share. The search loop over a subject's
// UTF-16 units, the matches' offsets into its GBK and PCRE2's handles.
// The library's public headers stay free of PCRE2.

#ifndef PCRE2_CODE_UNIT_WIDTH
#define PCRE2_CODE_UNIT_WIDTH 16
#endif
#include <pcre2.h>

#include <algorithm>
#include <cstdint>
#include <limits>
#include <memory>
#include <vector>

#include "regex/regex_object.h"

namespace rivano::search {

// Offsets into the GBK subject; a group that took no part is unset.
using Offset = uint32_t;
constexpr Offset kUnset = std::numeric_limits<Offset>::max();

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

// The set offsets of one match, in rising order.
inline void SetInOrder(const Offset* item, size_t stride, std::vector<size_t>& order) {
    order.clear();
    for (size_t k = 0; k < stride; ++k)
        if (item[k] != kUnset) order.push_back(k);
    std::sort(order.begin(), order.end(), [&](size_t a, size_t b) { return item[a] < item[b]; });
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

}  // namespace rivano::search

namespace rivano {

// Byte offsets into the GBK subject of the same run, which the object keeps
// in its subject member (a copy of the object keeps both together).
struct RegexObject::Matches {
    uint32_t groups = 0;  // capture groups of the pattern
    // Per match, 2 * (groups + 1) offsets: (start, end) for the whole match
    // and each group; unset groups hold kUnset. One array for all, so that
    // thousands of matches cost no allocation each.
    std::vector<search::Offset> offsets;

    size_t Stride() const { return 2 * (static_cast<size_t>(groups) + 1); }
    size_t Count() const { return offsets.size() / Stride(); }
    const search::Offset* Item(int matchIndex) const {
        return offsets.data() + static_cast<size_t>(matchIndex - 1) * Stride();
    }
};

}  // namespace rivano
