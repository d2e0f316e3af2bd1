#pragma once

// A regular-expression object in the dialect of the scripting engines:
// one call compiles a pattern and runs it over a GBK subject, further calls
// read the matches and their groups by 1-based numbers. Nothing throws: a
// failure gives false, 0, the empty text or a position of -2.

#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "web/page_buffer.h"
#include "web/text.h"

namespace rivano {

// A large subject is searched in parts at once, each of at least this
// many units; returns the size before. Tests make it small, so that a small
// subject is searched in parts.
size_t SetSearchPartUnitsForTesting(size_t units);
// How many parts have been searched in parts at once so far, all runs
// together: a test tells from it whether its run was searched in parts.
size_t PartsSearchedForTesting();

class RegexObject {
public:
    RegexObject();
    ~RegexObject();  // Destroy
    // Copy: shares engine and matches, copies the subject.
    RegexObject(const RegexObject& other);
    RegexObject& operator=(const RegexObject&) = delete;

    // Options left out: case ignored, multiline, global.
    bool CreateAndMatch(std::string_view pattern, std::string_view subject,
                        std::optional<bool> caseSensitive = std::nullopt,
                        std::optional<bool> multiline = std::nullopt,
                        std::optional<bool> global = std::nullopt, bool quotePlaceholder = false);
    void Nop() {}
    TextValue GetPattern() const;
    TextValue ReplaceMatches(std::string_view replacement) const;
    int MatchCount() const;
    // position receives the 0-based GBK byte offset in the subject, or -2.
    TextValue MatchText(int matchIndex, int* position = nullptr) const;
    TextValue SubmatchText(int matchIndex, int submatchIndex, int* position = nullptr) const;
    int SubmatchCount() const;
    // Why the last CreateAndMatch gave false (PCRE2's message, with the
    // offset for a pattern that does not compile); empty after success.
    const std::string& ErrorText() const { return error_; }

    struct Engine;
    struct Matches;
    struct Context;

private:
    bool Run(std::string_view pattern, std::string_view subject, std::optional<bool> caseSensitive,
             std::optional<bool> multiline, std::optional<bool> global, bool quotePlaceholder);
    void Initialize();
    void Finalize();
    std::string_view Subject() const;
    void PrefetchAhead(int matchIndex, size_t slot) const;

    std::shared_ptr<Engine> engine_;
    std::shared_ptr<Matches> matches_;
    // The last subject as GBK that gives its UTF-16 units back: the units
    // are made for a run, and their memory holds this once it is over.
    PageBuffer subject_;
    std::unique_ptr<Context> context_;
    std::string error_;
};

}  // namespace rivano
