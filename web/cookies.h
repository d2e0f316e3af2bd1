#pragma once

// Merging of cookie texts: items of the form name=value separated by ";".
// Names and items compare in exact case.

#include <string_view>

#include "web/text.h"

namespace rivano {

// Both parameters in/out: `current` becomes the merged text, `incoming` is
// left without blanks. Returns the merged text.
TextValue MergeCookies(TextValue& current, TextValue& incoming);
TextValue CookieName(std::string_view item);
bool HasCookieName(const TextArray& items, std::string_view name);
TextValue DistinctItems(std::string_view text, std::string_view separator);
int IndexOfItem(const TextArray& items, std::string_view item);

}  // namespace rivano
