// The room directory against recording window services and a loopback site.

#include <gtest/gtest.h>

#include <algorithm>
#include <mutex>
#include <optional>

#include "directory/catalogue.h"
#include "directory/directory.h"
#include "tests/directory/recording_services.h"
#include "tests/support/loopback_http.h"
#include "tests/support/program_state.h"
#include "tests/support/raw_server.h"
#include "tests/support/rooms.h"
#include "tests/support/tls_certificate.h"
#include "web/codepage.h"
#include "web/internet.h"

using namespace rivano;
using rivano::test::LoopbackHttp;
using rivano::test::RecordingServices;

namespace {

std::string Gbk(const char* utf8) {
    return Utf8ToGbk(utf8);
}

std::string Utf8(const TextValue& gbk) {
    return UnitsToUtf8(GbkToUnits(gbk));
}

std::string Room(const std::string& path, const std::string& cover, const std::string& title) {
    return "<li>" + test::RoomAnchor(path, cover, title, "\r\n") + "</li>\r\n";
}

class DirectoryTest : public testing::Test {
protected:
    void SetUp() override {
        http_.server.Get(R"(/(.*))", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(mutex_);
            log_.push_back(req.target);
            auto it = pages_.find(req.matches[1]);
            if (it == pages_.end()) {
                res.status = 404;
                res.set_content("<html>not found</html>", "text/html");
                return;
            }
            res.set_content(it->second, "text/html; charset=utf-8");
        });
        ASSERT_TRUE(http_.Start());
        SiteRoot = http_.url("/");
    }
    void Serve(const std::string& path, const std::string& body) {
        std::lock_guard lock(mutex_);
        pages_[path] = body;
    }
    std::vector<std::string> Log() {
        std::lock_guard lock(mutex_);
        return log_;
    }
    std::vector<std::string> Column(int c) {
        std::vector<std::string> out;
        for (auto& row : ui_.rows) out.push_back(row[static_cast<size_t>(c)]);
        return out;
    }

    LoopbackHttp<> http_;
    RecordingServices ui_;
    test::ScopedProgramState state_{&ui_};
    std::mutex mutex_;
    std::map<std::string, std::string> pages_;
    std::vector<std::string> log_;
};

TEST_F(DirectoryTest, ThreeRoomsInPageOrder) {
    Serve("directory/game/DOTA2", "<html><ul>\r\n" + Room("room/1", "http://c/1.jpg", "第一") +
                                      Room("room/2", "http://c/2.jpg", "a<b") +
                                      Room("3?a=1&amp;b=2", "c3?a=1&amp;b=2", "x &amp; y") +
                                      "</ul></html>");
    LoadDirectory(SiteRoot + "directory/game/DOTA2");
    ASSERT_EQ(ui_.rows.size(), 3u);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"", "", ""}));
    // Character references read as a browser reads them, in titles and addresses.
    EXPECT_EQ(Column(1), (std::vector<std::string>{Gbk("第一"), "a", "x & y"}));
    EXPECT_EQ(Column(2),
              (std::vector<std::string>{"http://c/1.jpg", "http://c/2.jpg", "c3?a=1&b=2"}));
    EXPECT_EQ(Column(3), (std::vector<std::string>{SiteRoot + "room/1", SiteRoot + "room/2",
                                                   SiteRoot + "3?a=1&b=2"}));
    EXPECT_EQ(MatchIndex, 4);
    EXPECT_EQ(Log(), (std::vector<std::string>{"/directory/game/DOTA2"}));
    // Cleared before the download and again before the rows, which the
    // transfer's work made and the list takes whole, in one step.
    EXPECT_EQ(ui_.calls, (std::vector<std::string>{"ListClear", "StartWork", "ListClear",
                                                   "ListSwapRows 3"}));
}

// A list left without rows says why: each failure in words of its own, a
// page without rooms with its size, and nothing at all beside rows.
TEST_F(DirectoryTest, AnEmptyListSaysWhy) {
    Serve("empty", "");
    const std::string foreign = "<html><a href=\"/x\" class=\"item\">no rooms here</a></html>";
    Serve("foreign", foreign);
    Serve("nul",
          Room("room/1", "c", "before") + std::string("\0", 1) + Room("room/2", "c", "after"));
    const test::RefusedPort refused;
    ASSERT_TRUE(refused.ok());
    const std::string hostPort = "127.0.0.1:" + std::to_string(http_.port());
    struct Case {
        const char* name;
        std::string url;
        size_t rows;
        std::string message;  // UTF-8, "headline | detail"
    } cases[] = {
        {"empty body", SiteRoot + "empty", 0, "这个分类现在没有直播 | " + hostPort + " · 页面 0 字节，没有找到房间"},
        {"foreign layout", SiteRoot + "foreign", 0,
         "这个分类现在没有直播 | " + hostPort + " · 页面 " + std::to_string(foreign.size()) +
             " 字节，没有找到房间"},
        {"error page", SiteRoot + "missing", 0,
         "网站返回错误 404 | " + hostPort + " · HTTP 404，页面不存在"},
        {"refused", refused.url(), 0,
         "无法连接到网站 | 127.0.0.1:" + std::to_string(refused.port()) + " · 连接被拒绝"},
        {"host that does not resolve", "http://no-such-host.invalid/x", 0,
         "找不到网站 | no-such-host.invalid:80 · 无法解析这个域名"},
        {"zero byte ends the page", SiteRoot + "nul", 1, ""},
    };
    for (const auto& c : cases) {
        ui_.rows.assign(5, std::vector<TextValue>(4, "stale"));
        ui_.listMessage = "stale";
        LoadDirectory(c.url);
        EXPECT_EQ(ui_.rows.size(), c.rows) << c.name;
        EXPECT_EQ(Utf8(ui_.listMessage), c.message) << c.name;
    }
}

TEST_F(DirectoryTest, TheDemoSiteNotRunningAsksForIt) {
    // Holding the demo site's port keeps it refusing; where a demo site
    // runs on this machine the row cannot be had.
    const test::RefusedPort demo(8917, std::chrono::seconds(90));
    if (!demo.ok()) GTEST_SKIP() << "port 8917 is in use here";
    SiteRoot = "http://127.0.0.1:8917/";
    LoadDirectory(SiteRoot + "directory/game/DOTA2");
    EXPECT_EQ(Utf8(ui_.listMessage),
              "演示网站没有运行 | 请先启动 rivanotv-demo-site（127.0.0.1:8917）");
}

// A build for the demo site lists rooms only from the demo site: from the
// start, and again at a choice, its list says when nothing listens on the
// demo site's port, when another program holds it, or when the program
// there does not answer; another program gets no request for a page. A
// build for another site asks nothing.
TEST_F(DirectoryTest, TheDemoSitesBuildListsOnlyTheDemoSite) {
    // The demo site's address is moved to each row's own port.
    const std::string page = "<html>" + Room("room/1", "c1", "Room") + "</html>";
    const std::string answer = "HTTP/1.1 200 OK\r\nContent-Length: " +
                               std::to_string(page.size()) + "\r\nConnection: close\r\n\r\n" + page;
    Serve("rivanotv-demo-site", "rivanotv-demo-site 1\n");
    Serve("directory/game/DOTA2", page);
    struct Row {
        const char* name;
        const char* holder;  // of the demo site's port
        const char* said;    // from the start and at the choice; @ is the port's address
        size_t rows;
    };
    for (const Row& row : {
             Row{"nothing listens", "none", "演示网站没有运行 | 请先启动 rivanotv-demo-site（@）", 0},
             Row{"another program answers", "squatter",
                 "演示网站的端口被别的程序占用 | @ · 那里不是演示网站；关掉它，再启动 rivanotv-demo-site", 0},
             Row{"a program that never answers", "silent",
                 "演示网站的端口上没有回应 | @ · 那里的程序不回答；关掉它，再启动 rivanotv-demo-site", 0},
             Row{"the demo site", "demo", "", 1},
         }) {
        SCOPED_TRACE(row.name);
        const std::string holder = row.holder;
        const test::RefusedPort refused;
        const test::RawServer raw(answer, {},
                                  std::chrono::milliseconds(holder == "silent" ? 60000 : 0));
        const int port = holder == "none" ? refused.port()
                         : holder == "demo" ? http_.port()
                                            : raw.port();
        SiteRoot = DemoSiteRoot = "http://127.0.0.1:" + std::to_string(port) + "/";
        std::string said = row.said;
        if (const size_t at = said.find('@'); at != std::string::npos)
            said.replace(at, 1, "127.0.0.1:" + std::to_string(port));
        ui_.listMessage.clear();
        GreetFromDemoSite();
        EXPECT_EQ(Utf8(ui_.listMessage), said);
        ui_.listMessage.clear();
        LoadDirectory(SiteRoot + "directory/game/DOTA2");
        EXPECT_EQ(Utf8(ui_.listMessage), said);
        EXPECT_EQ(ui_.rows.size(), row.rows);
        // Another program is asked who it is, and gets no request for a page,
        // a room's page included.
        if (holder == "squatter") {
            ui_.rows = {{"1", "r", "", SiteRoot + "room/1"}};
            ui_.selected = 0;
            ShowRoom();
            EXPECT_EQ(Utf8(ui_.browserMessage), said);
            EXPECT_EQ(raw.connections(), 3);
            EXPECT_TRUE(raw.lastHead().starts_with("GET /rivanotv-demo-site HTTP/1.0"))
                << raw.lastHead();
        }
    }
    // A build for another site asks nothing.
    SiteRoot = "https://live.example.com/";
    ui_.listMessage.clear();
    GreetFromDemoSite();
    EXPECT_FALSE(LoadsInFlight());
    EXPECT_EQ(ui_.listMessage, "");
}

TEST_F(DirectoryTest, SecondLoadReplacesTheFirstAndNothingIsCached) {
    Serve("a", Room("room/a1", "c", "A1") + Room("room/a2", "c", "A2"));
    Serve("b", Room("room/b1", "c", "B1"));
    LoadDirectory(SiteRoot + "a");
    LoadDirectory(SiteRoot + "b");
    EXPECT_EQ(Column(1), (std::vector<std::string>{"B1"}));
    LoadDirectory(SiteRoot + "b");
    EXPECT_EQ(Log(), (std::vector<std::string>{"/a", "/b", "/b"}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{"B1"}));
}

// Runs held work as the workers would, each piece once the one before it
// has returned, until nothing is held.
void RunAllHeld(RecordingServices& ui) {
    while (!ui.held.empty()) ui.RunHeld(0);
}

// A category chosen while others load cuts them: none of the cut ones is
// requested (cut before their transfers start) or shown, and the program's
// state is what the latest choice's load leaves.
class NewerCategoryTest : public DirectoryTest, public testing::WithParamInterface<int> {};

TEST_P(NewerCategoryTest, CutsTheLoadsInFlight) {
    const int newer = GetParam();
    for (int i = 0; i <= newer; ++i)
        Serve("c" + std::to_string(i), Room("room/" + std::to_string(i), "c", "C" + std::to_string(i)));
    ui_.hold = true;
    LoadDirectory(SiteRoot + "c0");
    ASSERT_EQ(ui_.held.size(), 1u);
    const AbortToken first = ui_.held[0]->abort;
    for (int i = 1; i <= newer; ++i) LoadDirectory(SiteRoot + "c" + std::to_string(i));
    EXPECT_TRUE(*first);
    // The newest waits for the regex object the cut work holds.
    EXPECT_EQ(ui_.held.size(), 1u);
    EXPECT_TRUE(LoadsInFlight());
    RunAllHeld(ui_);
    EXPECT_FALSE(LoadsInFlight());
    const std::string last = std::to_string(newer);
    EXPECT_EQ(Log(), std::vector<std::string>{"/c" + last});
    EXPECT_EQ(Column(1), std::vector<std::string>{"C" + last});
    EXPECT_EQ(std::count(ui_.calls.begin(), ui_.calls.end(), "ListSwapRows 1"), 1);
    ASSERT_TRUE(PageRegex);
    EXPECT_EQ(PageRegex->MatchCount(), 1);
    EXPECT_EQ(MatchIndex, 2);
    EXPECT_NE(PageText.find("room/" + last), std::string::npos);
}

// A category chosen inside another load's step (a window's call that ran
// a handler) never runs inside it: it starts once the step has returned
// (here, where work runs where it is handed over, once the first load has
// run to its end), and it is the one listed.
TEST_F(DirectoryTest, AChoiceInsideALoadsStepStartsAfterIt) {
    Serve("a", Room("room/a", "c", "A"));
    Serve("b", Room("room/b", "c", "B"));
    bool inStep = false;
    ui_.onListClear = [&] {
        inStep = InLoadStep();
        LoadDirectory(SiteRoot + "b");
        EXPECT_EQ(std::count(ui_.calls.begin(), ui_.calls.end(), "ListClear"), 1)
            << "the second load began inside the first one's step";
    };
    LoadDirectory(SiteRoot + "a");
    EXPECT_TRUE(inStep);
    EXPECT_FALSE(LoadsInFlight());
    EXPECT_EQ(Log(), (std::vector<std::string>{"/a", "/b"}));
    EXPECT_EQ(Column(1), std::vector<std::string>{"B"});
}

INSTANTIATE_TEST_SUITE_P(Directory, NewerCategoryTest, testing::Values(1, 50),
                         [](const auto& row) { return std::to_string(row.param) + "_newer"; });

// A room clicked while another room loads cuts that one, at whatever step
// it was: only the latest room's cover and player appear. A category and a
// room do not cut each other.
struct RoomCutCase {
    const char* name;
    int stepsFirst;  // pieces of the first room's work run before the second click
};

class NewerRoomTest : public DirectoryTest, public testing::WithParamInterface<RoomCutCase> {};

TEST_P(NewerRoomTest, CutsTheRoomInFlight) {
    Serve("room/1", test::kPlayerStart + "http://p/1&quot;");
    Serve("room/2", test::kPlayerStart + "http://p/2&quot;");
    Serve("list", Room("room/1", http_.url("/c1.png"), "one") +
                      Room("room/2", http_.url("/c2.png"), "two"));
    LoadDirectory(SiteRoot + "list");
    ui_.hold = true;
    ui_.selected = 0;
    ShowRoom();
    for (int i = 0; i < GetParam().stepsFirst; ++i) ui_.RunHeld(0);
    ASSERT_EQ(ui_.held.size(), 1u);
    const AbortToken first = ui_.held[0]->abort;
    ui_.selected = 1;
    ShowRoom();
    EXPECT_TRUE(*first);
    LoadDirectory(SiteRoot + "list");  // a category meanwhile cuts no room
    RunAllHeld(ui_);
    EXPECT_EQ(ui_.navigated, std::vector<TextValue>{"http://p/2"});
    EXPECT_EQ(PlayerUrl, "http://p/2");
    const auto log = Log();
    EXPECT_EQ(std::count(log.begin(), log.end(), "/room/1"), 0);
    EXPECT_EQ(std::count(log.begin(), log.end(), "/room/2"), 1);
    EXPECT_EQ(Column(1), (std::vector<std::string>{"one", "two"}));
    EXPECT_FALSE(LoadsInFlight());
}

INSTANTIATE_TEST_SUITE_P(
    Directory, NewerRoomTest,
    testing::Values(RoomCutCase{"during_the_cover", 0}, RoomCutCase{"during_its_decoding", 1},
                    RoomCutCase{"during_the_room_page", 2}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DirectoryTest, EntriesRequestSiteRootAndTheirPath) {
    for (const CategoryEntry& entry : Catalogue) ChooseCategory(entry.number);
    const auto log = Log();
    ASSERT_EQ(log.size(), Catalogue.size());
    for (size_t i = 0; i < Catalogue.size(); ++i)
        EXPECT_EQ(log[i], "/" + std::string(Catalogue[i].path));
    EXPECT_EQ(log[31], "/directory/game/SNH48");
    EXPECT_EQ(log[30], "/directory/game/akb48");
    EXPECT_EQ(log[40], "/directory/columnRoom/dst");
}

struct RoomCase {
    const char* name;
    std::string page;
    std::string playerUrl;
    std::string navigated;
    std::string message;  // what the player pane says, UTF-8 headline
};

class ShowRoomTest : public DirectoryTest, public testing::WithParamInterface<RoomCase> {};

TEST_P(ShowRoomTest, PlayerUrlFromTheShareSnippet) {
    const auto& c = GetParam();
    Serve("room/7", c.page);
    Serve("cover.png", "not really a picture");
    Serve("list", Room("room/7", http_.url("/cover.png"), "seven"));
    LoadDirectory(SiteRoot + "list");
    ui_.selected = 0;
    ui_.calls.clear();
    ShowRoom();
    EXPECT_EQ(PlayerUrl, c.playerUrl);
    ASSERT_EQ(ui_.navigated.size(), 1u);
    EXPECT_EQ(ui_.navigated[0], c.navigated);
    EXPECT_EQ(ui_.downloads, (std::vector<TextValue>{http_.url("/cover.png")}));
    const auto log = Log();
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[1], "/cover.png") << "the cover comes before the room page";
    EXPECT_EQ(log[2], "/room/7");
    // The cover was no picture: its placeholder stays.
    EXPECT_EQ(ui_.shown, (std::vector<std::string>{"图片框3"}));
    EXPECT_EQ(ui_.hidden, (std::vector<std::string>{"图片框1"}));
    const std::string said = Utf8(ui_.browserMessage);
    EXPECT_EQ(said.substr(0, said.find(" | ")), c.message);
}

const std::string& kStart = test::kPlayerStart;
INSTANTIATE_TEST_SUITE_P(
    Directory, ShowRoomTest,
    testing::Values(
        RoomCase{"snippet",
                 "<textarea>&lt;" + kStart + "http://p/1&quot; frameborder=0&gt;</textarea>",
                 "http://p/1", "http://p/1", ""},
        RoomCase{"marker_twice_first_wins",
                 kStart + "http://p/first&quot; " + kStart + "http://p/second&quot;",
                 "http://p/first", "http://p/first", ""},
        RoomCase{"no_end_marker", kStart + "http://p/1\" x", "", "", "这个房间没有播放器"},
        RoomCase{"capitals_do_not_match", "IFRAME height=360 width=640 src=&quot;http://p/1&quot;",
                 "", "", "这个房间没有播放器"},
        RoomCase{"entities_kept", kStart + "http://p/1?a=1&amp;b=2&quot;", "http://p/1?a=1&amp;b=2",
                 "http://p/1?a=1&amp;b=2", ""},
        RoomCase{"javascript_not_opened", kStart + "javascript:alert(1)&quot;",
                 "javascript:alert(1)", "", "播放器地址无法打开"},
        RoomCase{"file_not_opened", kStart + "file:///etc/passwd&quot;", "file:///etc/passwd", "",
                 "播放器地址无法打开"},
        RoomCase{"port_past_65535", kStart + "http://p:65536/1&quot;", "http://p:65536/1", "",
                 "播放器地址无法打开"},
        RoomCase{"port_zero", kStart + "http://p:0/1&quot;", "http://p:0/1", "",
                 "播放器地址无法打开"},
        RoomCase{"control_character_in_the_host", kStart + "http://p\x07q/1&quot;",
                 "http://p\x07q/1", "", "播放器地址无法打开"},
        RoomCase{"escaped_character_in_the_host", kStart + "http://p%E2%80%AEq/1&quot;",
                 "http://p%E2%80%AEq/1", "", "播放器地址无法打开"},
        RoomCase{"space_in_the_host", kStart + "http://p q/1&quot;", "http://p q/1", "",
                 "播放器地址无法打开"},
        RoomCase{"port_and_ipv6_kept", kStart + "https://[::1]:8443/1?x=y z&quot;",
                 "https://[::1]:8443/1?x=y z", "https://[::1]:8443/1?x=y z", ""},
        RoomCase{"address_of_8_kb_opened", kStart + "http://p/" + std::string(8183, 'a') + "&quot;",
                 "http://p/" + std::string(8183, 'a'), "http://p/" + std::string(8183, 'a'), ""},
        RoomCase{"address_past_8_kb_refused",
                 kStart + "http://p/" + std::string(8184, 'a') + "&quot;",
                 "http://p/" + std::string(8184, 'a'), "", "播放器地址无法打开"}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DirectoryTest, NoRowSelected) {
    ShowRoom();
    EXPECT_EQ(ui_.downloads, (std::vector<TextValue>{""}));
    EXPECT_TRUE(ui_.pictureSet);
    EXPECT_TRUE(ui_.picture.empty());
    EXPECT_EQ(PlayerUrl, "");
    EXPECT_EQ(ui_.navigated, (std::vector<TextValue>{""}));
    EXPECT_EQ(ui_.shown, (std::vector<std::string>{"图片框3"}));
    EXPECT_EQ(ui_.hidden, (std::vector<std::string>{"图片框1"}));
    EXPECT_EQ(Utf8(ui_.browserMessage), "没有选中房间 | 在右侧的列表里点一个房间，开始观看");
    EXPECT_TRUE(Log().empty());
}

// A room page that cannot be had says why in the player pane, and a cover
// that is a picture takes its placeholder away.
TEST_F(DirectoryTest, ARoomPageThatFailsSaysWhy) {
    Serve("cover.png", "\x89PNG\r\n\x1a\n");
    Serve("list", Room("room/404", http_.url("/cover.png"), "a"));
    LoadDirectory(SiteRoot + "list");
    ui_.selected = 0;
    ShowRoom();
    EXPECT_EQ(Utf8(ui_.browserMessage),
              "网站返回错误 404 | 127.0.0.1:" + std::to_string(http_.port()) +
                  " · HTTP 404，页面不存在");
    EXPECT_EQ(ui_.hidden, (std::vector<std::string>{"图片框3", "图片框1"}));
}

TEST_F(DirectoryTest, SameRowTwiceDownloadsTwice) {
    Serve("room/7", kStart + "http://p/1&quot;");
    Serve("list", Room("room/7", http_.url("/c.png"), "seven"));
    LoadDirectory(SiteRoot + "list");
    ui_.selected = 0;
    ShowRoom();
    ShowRoom();
    EXPECT_EQ(ui_.navigated.size(), 2u);
    EXPECT_EQ(Log().size(), 5u);
}

TEST_F(DirectoryTest, HttpsSiteRootWorksOnlyWithATrustedCertificate) {
    test::TlsCertificate certificate;
    ASSERT_TRUE(certificate.ok());
    LoopbackHttp<httplib::SSLServer> https(certificate.cert().c_str(), certificate.key().c_str());
    https.server.Get("/directory/game/DOTA2", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(Room("room/9", "c9", "nine"), "text/html");
    });
    https.server.Get("/room/9", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kStart + "https://p/9&quot;", "text/html");
    });
    ASSERT_TRUE(https.Start());
    SiteRoot = https.url("/", "https");

    // Trusted by this test alone, the way a real site's certificate is
    // trusted through the system store.
    SetInternetTrustForTesting(certificate.cert());
    LoadDirectory(SiteRoot + "directory/game/DOTA2");
    ASSERT_EQ(ui_.rows.size(), 1u);
    EXPECT_EQ(Column(3), (std::vector<std::string>{SiteRoot + "room/9"}));
    ui_.selected = 0;
    ShowRoom();
    EXPECT_EQ(PlayerUrl, "https://p/9");

    // Self-signed and not trusted: nothing is listed.
    SetInternetTrustForTesting("");
    LoadDirectory(SiteRoot + "directory/game/DOTA2");
    EXPECT_TRUE(ui_.rows.empty());
}

}  // namespace
