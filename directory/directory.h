#pragma once

// Loading a category's rooms into the room list, and showing a clicked room.

#include <memory>
#include <string_view>

#include "regex/regex_object.h"
#include "web/text.h"

namespace rivano {

// The program's state, owned here and kept for the life of the process
// (DEVELOPERS.md lists every owner).

// The site's web root, compiled in; tests point it at their own server.
extern TextValue SiteRoot;
// The bundled demo site's address, compiled in: a build whose site root it
// is lists rooms only from the demo site itself. Tests move it to their
// own servers.
extern TextValue DemoSiteRoot;
// The GBK text of the page downloaded last.
extern TextValue PageText;
// The player URL of the room shown last.
extern TextValue PlayerUrl;
// n + 1 once a load has made its n rooms' rows (made in one piece, off
// the windows' thread), as the row-by-row fill it stands for would leave it.
extern int MatchIndex;
// The program's one regular-expression object, made at start-up and
// released by the one exit routine.
extern std::unique_ptr<RegexObject> PageRegex;

inline constexpr std::string_view kPlayerStartMarker = "iframe height=360 width=640 src=&quot;";
inline constexpr std::string_view kPlayerEndMarker = "&quot;";

// Each starts a load on the windows' thread and returns at once; the list,
// the preview and the player show its result once it has arrived. A newer
// category cuts the category load in flight, a newer room the room load in
// flight: only the latest choice's rows, cover and player appear.
void LoadDirectory(std::string_view url);
void ShowRoom();
// Whether a load has yet to show its result.
bool LoadsInFlight();
// Every load in flight goes, its transfers cut, its result never shown
// (the main window going).
void CutLoads();

// In a build for the bundled demo site, asks who listens on its port, and
// has the room list say from the start when it is not the demo site
// (nothing, another program, or one that does not answer), so that the
// window never opens onto a list empty without a word. Nothing for any
// other site root. A category chosen meanwhile asks again on its own.
void GreetFromDemoSite();

// The longest player address opened: a browser's own bound is far past any
// real player's address, and a page may hand over megabytes.
inline constexpr size_t kMaxPlayerUrl = 8 * 1024;
// PlayerUrl when it may be opened: an http or https address of at most
// kMaxPlayerUrl bytes, else empty.
TextValue OpenablePlayerUrl(std::string_view url);

}  // namespace rivano
