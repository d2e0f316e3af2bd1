#pragma once

// HTML's character references (&amp;, &#39;, &#x4E2D;, &eacute; …) in GBK
// text cut out of a page, read as a browser reads them.

#include <string_view>

#include "web/text.h"

namespace rivano {

// The text with every character reference replaced by its character, as
// GBK; a character that has no GBK form becomes "?", as in any other
// conversion to GBK. `inAttribute` reads the text as an attribute's value,
// where a legacy reference without its semicolon stands only when neither
// a letter, a digit nor "=" follows it.
TextValue DecodeHtmlReferences(std::string_view gbk, bool inAttribute);

}  // namespace rivano
