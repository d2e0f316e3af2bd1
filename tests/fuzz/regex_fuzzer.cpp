// RoomPattern over arbitrary subjects, every match and group read back.

#include <cstddef>
#include <cstdint>
#include <string>

#include "regex/regex_object.h"
#include "regex/room_pattern.h"

using namespace rivano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RegexObject re;
    const std::string subject(reinterpret_cast<const char*>(data), size);
    if (!re.CreateAndMatch(RoomPattern, subject)) __builtin_trap();
    for (int m = 1; m <= re.MatchCount(); ++m) {
        int position = 0;
        const TextValue whole = re.MatchText(m, &position);
        if (position < 0 ||
            static_cast<size_t>(position) + whole.size() > subject.size() + whole.size())
            __builtin_trap();
        for (int g = 1; g <= 3; ++g) (void)re.SubmatchText(m, g, &position);
    }
    (void)re.ReplaceMatches("$1|$2|$3|$&|$$");
    return 0;
}
