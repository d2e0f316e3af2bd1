#pragma once

// Pages of the site as the tests serve them: room anchors in the shape the
// room pattern cuts, directory pages of them, and a room page's player.

#include <string>

namespace rivano::test {

// The share snippet's start marker, as a room page carries it.
inline const std::string kPlayerStart = "iframe height=360 width=640 src=&quot;";

// One room: its path after the slash, its cover's address and its title.
inline std::string RoomAnchor(const std::string& path, const std::string& cover,
                              const std::string& title, const std::string& lineEnd = "\n") {
    return "<a href=\"/" + path + "\" class=\"list\" title=\"t\">" + lineEnd +
           "<img data-original=\"" + cover + "\">" + lineEnd + "<span class=\"room-title\">" +
           title + "</span></a>" + lineEnd;
}

// A directory page of `n` rooms, room/NAMEi titled NAMEi for i from `first`.
inline std::string RoomsPage(int n, const std::string& name = "room ", int first = 0,
                             const std::string& cover = "", const std::string& lineEnd = "\n") {
    std::string page = "<html><body>" + lineEnd;
    for (int i = first; i < first + n; ++i) {
        std::string id = name + std::to_string(i);
        std::string path = "room/" + (name == "room " ? std::to_string(i) : id);
        page += RoomAnchor(path, cover, id, lineEnd);
    }
    return page + "</body></html>" + lineEnd;
}

// A room page whose player is at `playerUrl`.
inline std::string RoomPage(const std::string& playerUrl) {
    return "<textarea>&lt;" + kPlayerStart + playerUrl + "&quot; frameborder=0&gt;</textarea>";
}

}  // namespace rivano::test
