#include "directory/directory.h"

#include <atomic>
#include <cctype>
#include <coroutine>
#include <memory>
#include <string>

#include "directory/messages.h"
#include "regex/room_pattern.h"
#include "services/controls.h"
#include "services/window_services.h"
#include "services/work.h"
#include "web/codepage.h"
#include "web/html_references.h"
#include "web/http.h"
#include "web/loopback_site.h"
#include "web/url.h"

// RIVANO_SITE_ROOT comes from the build (SITE_ROOT); RIVANO_DEMO_SITE_ROOT is
// the bundled demo site's address.
namespace rivano {

using namespace controls::main_window;

TextValue SiteRoot = RIVANO_SITE_ROOT;
TextValue DemoSiteRoot = RIVANO_DEMO_SITE_ROOT;
TextValue PageText;
TextValue PlayerUrl;
int MatchIndex = 0;
std::unique_ptr<RegexObject> PageRegex;

namespace {

// A load that has not answered in this time says that it is under way.
constexpr int kLoadingAfterMs = 300;
// How long the program on the demo site's port has to say it is the demo
// site: it answers on loopback at once.
constexpr int kDemoSiteAnswerMs = 2000;

// Whether a page from `url` is from the bundled demo site's address, whose
// port any program may have taken first.
bool AtDemoSite(std::string_view url) {
    return SiteRoot == DemoSiteRoot && url.starts_with(SiteRoot);
}

// The page's text, made from the body as it arrives.
struct PageSink final : BodySink {
    Utf8ToGbkStream text;
    explicit PageSink(TextValue& page) : text(page) {}
    void Expect(std::uint64_t length) override { text.Expect(static_cast<size_t>(length)); }
    void Take(const std::uint8_t* data, std::size_t size) override {
        text.Append(std::string_view(reinterpret_cast<const char*>(data), size));
    }
};

// The kept threads of the two kinds of page: a category's load and a
// room's never wait for each other, and each kind's next transfer finds
// the connection its last one left open.
constexpr int kCategoryThread = 1;
constexpr int kRoomThread = 2;

// Whether the program's regex object is in a category load's work, and
// the category load that waits for it to come back.
bool g_regexAway = false;
std::coroutine_handle<> g_awaitingRegex;

// A page fetched and decoded off the window's thread, and for a category
// matched and cut into rows there too (a page of a million rooms takes
// them a good part of a second). The body is read as text up to its first
// zero byte, re-encoded from UTF-8 to GBK as its bytes arrive, in place of
// what `page` held (PageText's memory, used again where the sizes are
// alike): a large page is never held beside its body, nor as fresh memory
// load after load, and its decoding is over when its last byte is in.
// Everything here is the work's own until it has returned.
class PageWork final : public Work {
public:
    PageWork(TextValue address, TextValue memory)
        : url(std::move(address)), parts(SplitUrl(url)), page(std::move(memory)) {}

    void Run() override {
        // Another program on the demo site's port gets no request for a page.
        if (askDemoSite) {
            site = AskLoopbackSite(parts.port, kDemoSiteAnswerMs, abort.get());
            if (site != LoopbackSite::DemoSite && site != LoopbackSite::Nothing) return;
        }
        PageSink sink(page);
        HttpFetch(url, {.outcome = &outcome, .received = &received, .sink = &sink});
        sink.text.Finish();
        if (category) CutRooms();
    }
    // The regex object goes home whether or not the load still waits,
    // for the next category's load.
    void Returned() override {
        if (!category) return;
        PageRegex = std::move(regex);
        g_regexAway = false;
        if (g_awaitingRegex) Load::Resume(std::exchange(g_awaitingRegex, {}));
    }

    const TextValue url;
    const UrlParts parts;  // split once, for every message of the load
    TextValue page;
    TransferOutcome outcome;
    std::atomic<std::uint64_t> received{0};
    // Given: who listens on the demo site's port is asked first.
    bool askDemoSite = false;
    LoopbackSite site = LoopbackSite::DemoSite;
    // A category's: the site root its rooms' addresses begin with, the
    // program's one regex object, and the rows cut from the page.
    bool category = false;
    TextValue siteRoot;
    std::unique_ptr<RegexObject> regex;
    RoomRows rows;

private:
    // The rows of the list, one a match, through the list's own operations
    // on the work's rows. The groups are read as a browser reads the page:
    // "&amp;" in a title is "&", and in an address it is the "&" the
    // address was written with.
    void CutRooms() {
        if (!regex) return;
        regex->CreateAndMatch(RoomPattern, page);
        const int n = regex->MatchCount();
        for (int match = 1; match <= n; ++match) {
            rows.InsertRow();
            rows.SetCell(rows.RowCount() - 1, 1,
                         DecodeHtmlReferences(regex->SubmatchText(match, 3), false));
            rows.SetCell(rows.RowCount() - 1, 2,
                         DecodeHtmlReferences(regex->SubmatchText(match, 2), true));
            rows.SetCell(rows.RowCount() - 1, 3,
                         siteRoot + DecodeHtmlReferences(regex->SubmatchText(match, 1), true));
        }
    }
};

// What a page's load says when another program holds the demo site's
// port; nothing when the page came from the demo site, or from another site.
std::optional<PaneMessage> PortTakenMessage(const PageWork& work) {
    if (work.site != LoopbackSite::Other && work.site != LoopbackSite::Silent) return std::nullopt;
    return DemoPortTakenMessage(DemoSiteRoot, work.site == LoopbackSite::Silent);
}

// Awaits the regex object's way home from a cut category load's work: a
// few milliseconds, as the cut ends its transfer at once.
class RegexHome {
public:
    RegexHome() = default;
    RegexHome(const RegexHome&) = delete;
    RegexHome& operator=(const RegexHome&) = delete;
    ~RegexHome() {
        if (waiting_ && g_awaitingRegex == waiting_) g_awaitingRegex = {};
    }
    bool await_ready() const noexcept { return !g_regexAway; }
    void await_suspend(std::coroutine_handle<> load) noexcept {
        waiting_ = load;
        g_awaitingRegex = load;
    }
    void await_resume() noexcept { waiting_ = {}; }

private:
    std::coroutine_handle<> waiting_;
};

LoadSlot g_categoryLoad;
LoadSlot g_roomLoad;

void ShowInList(const PaneMessage& message) {
    Services().ListSetMessage(kRoomList, message.headline, message.detail);
}

// What the player pane says after ShowRoom gave the browser `navigated`;
// nothing when a player page is loading.
std::optional<PaneMessage> PlayerMessage(std::string_view roomUrl, std::string_view navigated,
                                         const TransferOutcome& outcome) {
    if (!navigated.empty()) return std::nullopt;
    if (!PlayerUrl.empty()) return RefusedPlayerMessage(PlayerUrl);
    if (roomUrl.empty()) return NoRoomSelectedMessage();
    if (auto message = TransferMessage(outcome, DemoSiteRoot)) return message;
    return NoPlayerMessage(outcome);
}

}  // namespace

namespace {

// The services are asked afresh at each step: a test may change them
// between a load's steps.
Load LoadingDirectory(TextValue url) {
    Services().ListClear(kRoomList);
    co_await RegexHome();
    auto work = std::make_shared<PageWork>(url, std::move(PageText));
    work->category = true;
    work->siteRoot = SiteRoot;
    work->regex = std::move(PageRegex);
    work->keptThread = kCategoryThread;
    work->askDemoSite = AtDemoSite(url);
    g_regexAway = true;
    TransferOutcome target;
    target.host = work->parts.host;
    target.port = work->parts.port;
    // The work holds this, and it the work only by its address.
    work->waiting = [target, received = &work->received](int elapsedMs) {
        if (elapsedMs >= kLoadingAfterMs)
            ShowInList(LoadingMessage(target, received->load(std::memory_order_relaxed)));
    };
    co_await Finished(work);
    // The page and the rows become the program's in one step; the regex
    // object is home already.
    PageText = std::move(work->page);
    WindowServices& ui = Services();
    ui.ListClear(kRoomList);
    const int n = PageRegex ? PageRegex->MatchCount() : 0;
    MatchIndex = n + 1;
    ui.ListSwapRows(kRoomList, work->rows);
    // An empty list says why it is empty: a failing site is not an empty
    // category.
    if (const auto taken = PortTakenMessage(*work))
        ShowInList(*taken);
    else if (n == 0)
        ShowInList(TransferMessage(work->outcome, DemoSiteRoot)
                       .value_or(NoRoomsMessage(work->outcome)));
}

}  // namespace

void LoadDirectory(std::string_view url) {
    g_categoryLoad.Start(LoadingDirectory(TextValue(url)));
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

namespace {

// Who listens on the demo site's port.
class DemoSiteWork final : public Work {
public:
    explicit DemoSiteWork(int asked) : port(asked) {}
    void Run() override { site = AskLoopbackSite(port, kDemoSiteAnswerMs, abort.get()); }

    const int port;
    LoopbackSite site = LoopbackSite::DemoSite;
};

// Said from the start, in the category's slot: a choice made meanwhile
// asks again on its own.
Load GreetingFromDemoSite(TextValue root) {
    auto work = std::make_shared<DemoSiteWork>(UrlPort(root));
    if (!co_await Finished(work)) co_return;
    switch (work->site) {
        case LoopbackSite::Nothing: {
            TransferOutcome refused;
            refused.failure = TransferFailure::Refused;
            refused.host = UrlHost(root);
            refused.port = UrlPort(root);
            ShowInList(*TransferMessage(refused, root));
            break;
        }
        case LoopbackSite::Other:
        case LoopbackSite::Silent:
            ShowInList(DemoPortTakenMessage(root, work->site == LoopbackSite::Silent));
            break;
        case LoopbackSite::DemoSite:
        case LoopbackSite::Cut:
            break;
    }
}

}  // namespace

void GreetFromDemoSite() {
    if (AtDemoSite(SiteRoot)) g_categoryLoad.Start(GreetingFromDemoSite(SiteRoot));
}

TextValue OpenablePlayerUrl(std::string_view url) {
    if (url.size() > kMaxPlayerUrl) return {};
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

namespace {

// Both cells are read as the click comes: the list may be emptied by a
// category or its selection moved by a key while the cover loads, and the
// room the user clicked is still the one that opens.
Load ShowingRoom() {
    const int row = Services().ListCurrentRow(kRoomList);
    const TextValue coverUrl = Services().ListGetCell(kRoomList, row, 2);
    const TextValue roomUrl = Services().ListGetCell(kRoomList, row, 3);
    const auto download = Services().HttpReadFile(coverUrl);
    const bool downloaded = co_await Finished(download);
    const auto picture =
        Services().DecodePicture(kCoverBox, downloaded ? std::move(download->bytes) : ByteSet());
    co_await Finished(picture);
    // A cover that cannot be had leaves the placeholder picture in the
    // preview rather than an empty box.
    const bool cover = Services().SetPicture(kCoverBox, *picture);
    Services().SetVisible(kCoverPlaceholder, !cover);
    auto work = std::make_shared<PageWork>(roomUrl, std::move(PageText));
    work->keptThread = kRoomThread;
    work->askDemoSite = AtDemoSite(roomUrl);
    co_await Finished(work);
    PageText = std::move(work->page);
    PlayerUrl = TextBetween(PageText, kPlayerStartMarker, kPlayerEndMarker);
    // The address comes from a downloaded page: only a web address is opened.
    const TextValue navigated = OpenablePlayerUrl(PlayerUrl);
    WindowServices& ui = Services();
    ui.BrowserNavigate(kBrowser, navigated);
    auto message = PortTakenMessage(*work);
    if (!message) message = PlayerMessage(roomUrl, navigated, work->outcome);
    if (message) ui.BrowserShowMessage(kBrowser, message->headline, message->detail);
    ui.SetVisible(kPlayerPlaceholder, false);
}

}  // namespace

void ShowRoom() {
    g_roomLoad.Start(ShowingRoom());
}

bool LoadsInFlight() {
    return g_categoryLoad.Busy() || g_roomLoad.Busy();
}

void CutLoads() {
    g_categoryLoad.Cut();
    g_roomLoad.Cut();
}

}  // namespace rivano
