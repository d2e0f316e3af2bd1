#pragma once

// Host, port and path of a URL text, by plain text rules: no URL parser,
// text without a scheme is accepted, and nothing ever fails.

#include <optional>
#include <string_view>

#include "web/text.h"

namespace rivano {

// `levels` absent selects the default rule; any given value, 0 included,
// selects the label-count rule.
TextValue UrlHost(std::string_view url, bool stripSubdomains = false, bool keepPort = false,
                  std::optional<int> levels = std::nullopt);
int UrlPort(std::string_view url);
// A host as a message shows it: in ASCII, a label in another script in its
// "xn--" form and any other character as "?", and elided in the middle
// when too long for a pane to show.
TextValue ShownHost(std::string_view host);
TextValue UrlPath(std::string_view url);

// UrlHost, UrlPort and UrlPath of one URL, its text split once: for a
// request, which needs all three.
struct UrlParts {
    TextValue host;
    int port = 0;
    TextValue path;
    bool operator==(const UrlParts&) const = default;
};
UrlParts SplitUrl(std::string_view url);

}  // namespace rivano
