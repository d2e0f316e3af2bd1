#pragma once

#include <string_view>

namespace rivano {

// Finds one room in a directory page: group 1 the room path after the
// leading slash, group 2 the cover URL, group 3 the title.
inline constexpr std::string_view RoomPattern =
    R"re(<a href="/(.*?)" class="list" title="[\s\S]*?data-original="(.*?)"[\s\S]*?title">(.*?)<)re";

}  // namespace rivano
