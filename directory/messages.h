#pragma once

// What the room list and the player pane say when they have nothing else
// to show: a transfer that failed, a page that holds no rooms or no player.
// Texts are GBK, a headline and a smaller line of detail.

#include <cstdint>
#include <optional>
#include <string_view>

#include "web/internet.h"
#include "web/text.h"

namespace rivano {

struct PaneMessage {
    TextValue headline;
    TextValue detail;
};

// The message of a transfer that did not bring a page: it failed, or the
// site answered with an error status; nullopt when a page arrived. A refusal
// from the built-in demo site's address asks for the demo site.
std::optional<PaneMessage> TransferMessage(const TransferOutcome& outcome,
                                           std::string_view demoSiteRoot = {});

// A load under way, with what has arrived of it so far.
PaneMessage LoadingMessage(const TransferOutcome& target, std::uint64_t received);

// A directory page that arrived but holds no room, with its size, so that
// a site whose markup changed can be told from an empty category.
PaneMessage NoRoomsMessage(const TransferOutcome& outcome);

// A room page that arrived without a player snippet.
PaneMessage NoPlayerMessage(const TransferOutcome& outcome);
// A player address that is not a web address, and so was not opened.
PaneMessage RefusedPlayerMessage(std::string_view playerUrl);
// A click that selected no room.
PaneMessage NoRoomSelectedMessage();

// The demo site's port is held by another program (`silent`: one that
// accepted the connection and said nothing in time): its rooms are not the
// demo site's, and none is listed.
PaneMessage DemoPortTakenMessage(std::string_view demoSiteRoot, bool silent);

// "812 字节", "12.3 KB", "4.5 MB", in GBK.
TextValue SizeText(std::uint64_t bytes);

}  // namespace rivano
