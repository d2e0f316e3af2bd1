#include "directory/directory.h"

#include <atomic>
#include <cctype>
#include <string>

#include "directory/messages.h"
#include "regex/room_pattern.h"
#include "services/controls.h"
#include "services/window_services.h"
#include "web/codepage.h"
#include "web/html_references.h"
#include "web/http.h"
#include "web/url.h"

// RIVANO_SITE_ROOT comes from the build (SITE_ROOT); RIVANO_DEMO_SITE_ROOT is
// the bundled demo site's address.
namespace rivano {

using namespace controls::main_window;

TextValue SiteRoot = RIVANO_SITE_ROOT;
TextValue PageText;
TextValue PlayerUrl;
int MatchIndex = 0;
std::unique_ptr<RegexObject> PageRegex;

namespace {

// A load that has not answered in this time says that it is under way.
constexpr int kLoadingAfterMs = 300;

// The page's text, made from the body as it arrives.
struct PageSink final : BodySink {
    Utf8ToGbkStream text;
    explicit PageSink(TextValue& page) : text(page) {}
    void Expect(std::uint64_t length) override { text.Expect(static_cast<size_t>(length)); }
    void Take(const std::uint8_t* data, std::size_t size) override {
        text.Append(std::string_view(reinterpret_cast<const char*>(data), size));
    }
};

// A page fetched and decoded into `page` while the windows wait for it:
// both run off the window's thread, so that a large page does not stop it
// either. The body is read as text up to its first zero byte, re-encoded
// from UTF-8 to GBK as its bytes arrive, in place of what `page` held (its
// memory used again where the sizes are alike): a large page is never held
// beside its body, nor as fresh memory load after load, and its decoding
// is over when its last byte is in.
// `page` is the worker's own until this returns: callers move the global
// they fill into it and back, so that nothing the window's thread may
// release (at the close button, say) is in a worker's hands.
// `waiting`, when given, is told the bytes in so far, on the window's
// thread, from time to time while the transfer runs.
// `then`, when given, runs on the worker right after, with the page.
void FetchPage(TextValue& page, WindowServices& ui, std::string_view url, TransferOutcome& outcome,
               const std::function<void(int elapsedMs, std::uint64_t received)>& waiting = {},
               const std::function<void()>& then = {}) {
    std::atomic<std::uint64_t> received{0};
    std::function<void(int)> tick;
    if (waiting)
        tick = [&](int elapsedMs) { waiting(elapsedMs, received.load(std::memory_order_relaxed)); };
    ui.RunTransfer(
        [&] {
            PageSink sink(page);
            HttpFetch(url, {.outcome = &outcome, .received = &received, .sink = &sink});
            sink.text.Finish();
            if (then) then();
        },
        tick);
}

// A load's work off the window's thread, and what it hands back: the
// page, the regex object matched over it and the rows cut from it, all
// its own while it runs. The window's thread makes them the program's in
// one step once it is over.
struct Listing {
    TextValue siteRoot;
    TextValue page;
    std::unique_ptr<RegexObject> regex;
    RoomRows rows;
};

// The rows of the list, one a match, through the list's own operations on
// the listing's rows. The groups are read as a browser reads the page:
// "&amp;" in a title is "&", and in an address it is the "&" the address
// was written with.
void CutRooms(Listing& listing) {
    if (!listing.regex) return;
    RegexObject& regex = *listing.regex;
    regex.CreateAndMatch(RoomPattern, listing.page);
    RoomRows& rows = listing.rows;
    const int n = regex.MatchCount();
    for (int match = 1; match <= n; ++match) {
        rows.InsertRow();
        rows.SetCell(rows.RowCount() - 1, 1,
                     DecodeHtmlReferences(regex.SubmatchText(match, 3), false));
        rows.SetCell(rows.RowCount() - 1, 2,
                     DecodeHtmlReferences(regex.SubmatchText(match, 2), true));
        rows.SetCell(rows.RowCount() - 1, 3,
                     listing.siteRoot + DecodeHtmlReferences(regex.SubmatchText(match, 1), true));
    }
}

void ShowInList(WindowServices& ui, const PaneMessage& message) {
    ui.ListSetMessage(kRoomList, message.headline, message.detail);
}

// What the player pane says after ShowRoom gave the browser `navigated`;
// nothing when a player page is loading.
std::optional<PaneMessage> PlayerMessage(std::string_view roomUrl, std::string_view navigated,
                                         const TransferOutcome& outcome) {
    if (!navigated.empty()) return std::nullopt;
    if (!PlayerUrl.empty()) return RefusedPlayerMessage(PlayerUrl);
    if (roomUrl.empty()) return NoRoomSelectedMessage();
    if (auto message = TransferMessage(outcome, RIVANO_DEMO_SITE_ROOT)) return message;
    return NoPlayerMessage(outcome);
}

}  // namespace

void LoadDirectory(std::string_view url) {
    WindowServices& ui = Services();
    ui.ListClear(kRoomList);
    TransferOutcome outcome;
    TransferOutcome target;
    target.host = UrlHost(url);
    target.port = UrlPort(url);
    // The match and the rows are made with the transfer, off the window's
    // thread: a page of a million rooms takes them a good part of a second.
    Listing listing{SiteRoot, std::move(PageText), std::move(PageRegex), {}};
    FetchPage(
        listing.page, ui, url, outcome,
        [&](int elapsedMs, std::uint64_t received) {
            if (elapsedMs >= kLoadingAfterMs) ShowInList(ui, LoadingMessage(target, received));
        },
        [&listing] { CutRooms(listing); });
    PageText = std::move(listing.page);
    PageRegex = std::move(listing.regex);
    ui.ListClear(kRoomList);
    const int n = PageRegex ? PageRegex->MatchCount() : 0;
    MatchIndex = n + 1;
    ui.ListSwapRows(kRoomList, listing.rows);
    // An empty list says why it is empty: a failing site is not an empty
    // category.
    if (n == 0)
        ShowInList(ui, TransferMessage(outcome, RIVANO_DEMO_SITE_ROOT).value_or(NoRoomsMessage(outcome)));
}

namespace {

// The authority of a web address names a host a connection can be made to:
// letters, digits, hyphens, dots and underscores (or characters of another
// script), or a bracketed IPv6 address, and a port from 1 to 65535. A
// percent sign, a control character or a space in it is refused, so that
// what the engine opens is what a message can name.
bool PlainAuthority(std::string_view authority) {
    const size_t at = authority.rfind('@');
    if (at != std::string_view::npos) authority.remove_prefix(at + 1);
    std::string_view host = authority, port;
    if (authority.starts_with('[')) {
        const size_t close = authority.find(']');
        if (close == std::string_view::npos) return false;
        host = authority.substr(1, close - 1);
        if (host.empty() ||
            host.find_first_not_of("0123456789abcdefABCDEF:.") != std::string_view::npos)
            return false;
        port = authority.substr(close + 1);
        if (!port.empty() && !port.starts_with(':')) return false;
        if (!port.empty()) port.remove_prefix(1);
    } else {
        const size_t colon = authority.find(':');
        if (colon != std::string_view::npos) {
            host = authority.substr(0, colon);
            port = authority.substr(colon + 1);
            if (port.empty()) return false;
        }
        if (host.empty()) return false;
        for (const char ch : host) {
            const auto c = static_cast<unsigned char>(ch);
            if (c < 0x80 && !std::isalnum(c) && c != '-' && c != '.' && c != '_') return false;
        }
    }
    if (port.size() > 5 || port.find_first_not_of("0123456789") != std::string_view::npos)
        return false;
    const int number = port.empty() ? 80 : std::stoi(std::string(port));
    return number >= 1 && number <= 65535;
}

}  // namespace

std::optional<PaneMessage> DemoSiteGreeting(const std::function<bool(int port)>& answers) {
    if (SiteRoot != RIVANO_DEMO_SITE_ROOT || answers(UrlPort(SiteRoot))) return std::nullopt;
    TransferOutcome refused;
    refused.failure = TransferFailure::Refused;
    refused.host = UrlHost(SiteRoot);
    refused.port = UrlPort(SiteRoot);
    return TransferMessage(refused, RIVANO_DEMO_SITE_ROOT);
}

TextValue OpenablePlayerUrl(std::string_view url) {
    const TextValue scheme = LowerAscii(LeftText(url, 8));
    size_t start = 0;
    if (scheme.starts_with("http://")) start = 7;
    if (scheme.starts_with("https://")) start = 8;
    if (start == 0) return {};
    for (const char c : url)
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7F) return {};
    const std::string_view rest = url.substr(start);
    if (!PlainAuthority(rest.substr(0, rest.find_first_of("/?#\\")))) return {};
    return TextValue(url);
}

void ShowRoom() {
    WindowServices& ui = Services();
    int row = ui.ListCurrentRow(kRoomList);
    const TextValue coverUrl = ui.ListGetCell(kRoomList, row, 2);
    // A cover that cannot be had leaves the placeholder picture in the
    // preview rather than an empty box.
    const bool cover = ui.SetPicture(kCoverBox, ui.HttpReadFile(coverUrl));
    ui.SetVisible(kCoverPlaceholder, !cover);
    row = ui.ListCurrentRow(kRoomList);
    const TextValue roomUrl = ui.ListGetCell(kRoomList, row, 3);
    TransferOutcome outcome;
    TextValue page = std::move(PageText);
    FetchPage(page, ui, roomUrl, outcome);
    PageText = std::move(page);
    PlayerUrl = TextBetween(PageText, kPlayerStartMarker, kPlayerEndMarker);
    // The address comes from a downloaded page: only a web address is opened.
    const TextValue navigated = OpenablePlayerUrl(PlayerUrl);
    ui.BrowserNavigate(kBrowser, navigated);
    if (auto message = PlayerMessage(roomUrl, navigated, outcome))
        ui.BrowserShowMessage(kBrowser, message->headline, message->detail);
    ui.SetVisible(kPlayerPlaceholder, false);
}

}  // namespace rivano
