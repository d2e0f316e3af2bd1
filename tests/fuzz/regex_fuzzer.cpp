// RoomPattern over arbitrary subjects, every match and group read back:
// each lies inside the subject as the object holds it (the bytes up to the
// first zero, as GBK re-encodes them).

#include <cstddef>
#include <cstdint>
#include <string>

#include "regex/regex_object.h"
#include "regex/room_pattern.h"
#include "web/codepage.h"

using namespace rivano;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RegexObject re;
    const std::string subject(reinterpret_cast<const char*>(data), size);
    if (!re.CreateAndMatch(RoomPattern, subject)) __builtin_trap();
    const size_t held = UnitsToGbk(GbkToUnits(subject)).size();
    auto inside = [held](int position, const TextValue& text) {
        return position >= 0 && static_cast<size_t>(position) + text.size() <= held;
    };
    for (int m = 1; m <= re.MatchCount(); ++m) {
        int position = 0;
        const TextValue whole = re.MatchText(m, &position);
        if (!inside(position, whole)) __builtin_trap();
        for (int g = 1; g <= 3; ++g) {
            const TextValue part = re.SubmatchText(m, g, &position);
            if (position != -2 && !inside(position, part)) __builtin_trap();
        }
    }
    (void)re.ReplaceMatches("$1|$2|$3|$&|$$");
    return 0;
}
