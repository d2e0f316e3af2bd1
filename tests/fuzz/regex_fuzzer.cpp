// RoomPattern over arbitrary subjects, every match and group read back:
// each lies inside the subject as the object holds it (the bytes up to the
// first zero, as GBK re-encodes them). Each subject is searched twice, in
// one pass and in parts of a few units at once, and the two must agree on
// every match, group, position and replacement.

#include <cstddef>
#include <cstdint>
#include <string>

#include "regex/regex_object.h"
#include "regex/room_pattern.h"
#include "web/codepage.h"
#include "web/parts.h"

using namespace rivano;

namespace {

// Small parts, so that a subject of a few dozen units is cut into several,
// on four cores whatever the machine has.
constexpr size_t kPartUnits = 16;

void Check(bool holds) {
    if (!holds) __builtin_trap();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static RegexObject whole, inParts;
    static const unsigned kCoresSet = (SetPartsCoresForTesting(4), 4);
    (void)kCoresSet;
    const std::string subject(reinterpret_cast<const char*>(data), size);
    Check(whole.CreateAndMatch(RoomPattern, subject));
    const size_t partUnits = SetSearchPartUnitsForTesting(kPartUnits);
    const bool searched = inParts.CreateAndMatch(RoomPattern, subject);
    SetSearchPartUnitsForTesting(partUnits);
    Check(searched);

    const size_t held = UnitsToGbk(GbkToUnits(subject)).size();
    auto inside = [held](int position, const TextValue& text) {
        return position >= 0 && static_cast<size_t>(position) + text.size() <= held;
    };
    Check(whole.MatchCount() == inParts.MatchCount());
    for (int m = 1; m <= whole.MatchCount(); ++m) {
        int position = 0, partsPosition = 0;
        const TextValue text = whole.MatchText(m, &position);
        Check(inside(position, text));
        Check(inParts.MatchText(m, &partsPosition) == text && partsPosition == position);
        for (int g = 1; g <= 3; ++g) {
            const TextValue part = whole.SubmatchText(m, g, &position);
            Check(position == -2 || inside(position, part));
            Check(inParts.SubmatchText(m, g, &partsPosition) == part && partsPosition == position);
        }
    }
    const std::string replacement = "$1|$2|$3|$&|$$";
    Check(whole.ReplaceMatches(replacement) == inParts.ReplaceMatches(replacement));
    return 0;
}
