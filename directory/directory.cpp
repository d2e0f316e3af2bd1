#include "directory/directory.h"

#include "regex/room_pattern.h"
#include "ui/controls.h"
#include "ui/window_services.h"
#include "web/codepage.h"
#include "web/http.h"

// RIVANO_SITE_ROOT comes from the build (SITE_ROOT).
namespace rivano {

using namespace controls::main_window;

TextValue SiteRoot = RIVANO_SITE_ROOT;
TextValue PageText;
TextValue PlayerUrl;
int MatchIndex = 0;
std::unique_ptr<RegexObject> PageRegex;

namespace {

// The body as text up to its first zero byte, re-encoded from UTF-8 to GBK.
// The conversion reads the body in place and stops at a zero byte itself,
// so that a large page is never held as text beside its body.
TextValue PageFromBody(const ByteSet& body) {
    return Utf8ToGbk(std::string_view(reinterpret_cast<const char*>(body.data()), body.size()));
}

// A page fetched and decoded while the windows wait for it: both run off
// the window's thread, so that a large page does not stop it either.
TextValue FetchPage(WindowServices& ui, std::string_view url) {
    TextValue page;
    ui.RunTransfer([&page, url] { page = PageFromBody(HttpFetch(url)); });
    return page;
}

}  // namespace

void LoadDirectory(std::string_view url) {
    WindowServices& ui = Services();
    ui.ListClear(kRoomList);
    PageText = FetchPage(ui, url);
    if (PageRegex) PageRegex->CreateAndMatch(RoomPattern, PageText);
    ui.ListClear(kRoomList);
    const int n = PageRegex ? PageRegex->MatchCount() : 0;
    for (MatchIndex = 1; MatchIndex <= n; ++MatchIndex) {
        ui.ListInsertRow(kRoomList);
        ui.ListSetCell(kRoomList, ui.ListRowCount(kRoomList) - 1, 1,
                       PageRegex->SubmatchText(MatchIndex, 3));
        ui.ListSetCell(kRoomList, ui.ListRowCount(kRoomList) - 1, 2,
                       PageRegex->SubmatchText(MatchIndex, 2));
        ui.ListSetCell(kRoomList, ui.ListRowCount(kRoomList) - 1, 3,
                       SiteRoot + PageRegex->SubmatchText(MatchIndex, 1));
    }
}

TextValue OpenablePlayerUrl(std::string_view url) {
    const TextValue scheme = LowerAscii(LeftText(url, 8));
    if (scheme.starts_with("http://") || scheme.starts_with("https://")) return TextValue(url);
    return {};
}

void ShowRoom() {
    WindowServices& ui = Services();
    int row = ui.ListCurrentRow(kRoomList);
    const TextValue coverUrl = ui.ListGetCell(kRoomList, row, 2);
    ui.SetPicture(kCoverBox, ui.HttpReadFile(coverUrl));
    ui.SetVisible(kCoverPlaceholder, false);
    row = ui.ListCurrentRow(kRoomList);
    const TextValue roomUrl = ui.ListGetCell(kRoomList, row, 3);
    PageText = FetchPage(ui, roomUrl);
    PlayerUrl = TextBetween(PageText, kPlayerStartMarker, kPlayerEndMarker);
    // The address comes from a downloaded page: only a web address is opened.
    ui.BrowserNavigate(kBrowser, OpenablePlayerUrl(PlayerUrl));
    ui.SetVisible(kPlayerPlaceholder, false);
}

}  // namespace rivano
