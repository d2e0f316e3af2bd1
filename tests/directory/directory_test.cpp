// The room directory against recording window services and a loopback site.

#include <gtest/gtest.h>

#include <mutex>

#include "directory/catalogue.h"
#include "directory/directory.h"
#include "tests/directory/recording_services.h"
#include "tests/support/loopback_http.h"
#include "tests/support/program_state.h"
#include "tests/support/raw_server.h"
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

std::string Room(const std::string& path, const std::string& cover, const std::string& title) {
    return "<li><a href=\"/" + path + "\" class=\"list\" title=\"x\">\r\n<img data-original=\"" +
           cover + "\">\r\n<span class=\"room-title\">" + title + "</span></a></li>\r\n";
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
                                      Room("3", "c3", "x &amp; y") + "</ul></html>");
    LoadDirectory(SiteRoot + "directory/game/DOTA2");
    ASSERT_EQ(ui_.rows.size(), 3u);
    EXPECT_EQ(Column(0), (std::vector<std::string>{"", "", ""}));
    EXPECT_EQ(Column(1), (std::vector<std::string>{Gbk("第一"), "a", "x &amp; y"}));
    EXPECT_EQ(Column(2), (std::vector<std::string>{"http://c/1.jpg", "http://c/2.jpg", "c3"}));
    EXPECT_EQ(Column(3),
              (std::vector<std::string>{SiteRoot + "room/1", SiteRoot + "room/2", SiteRoot + "3"}));
    EXPECT_EQ(MatchIndex, 4);
    EXPECT_EQ(Log(), (std::vector<std::string>{"/directory/game/DOTA2"}));
    // Cleared before the download and again before the rows; each cell is
    // written to the row the count names afresh.
    const std::vector<std::string> expected = {
        "ListClear",       "RunTransfer",  "ListClear",       "ListInsertRow", "ListRowCount",
        "ListSetCell 0,1", "ListRowCount", "ListSetCell 0,2", "ListRowCount",  "ListSetCell 0,3"};
    ASSERT_GE(ui_.calls.size(), expected.size());
    EXPECT_EQ(std::vector<std::string>(ui_.calls.begin(), ui_.calls.begin() + 10), expected);
}

TEST_F(DirectoryTest, FailuresEndInAnEmptyList) {
    Serve("empty", "");
    Serve("foreign", "<html><a href=\"/x\" class=\"item\">no rooms here</a></html>");
    Serve("nul",
          Room("room/1", "c", "before") + std::string("\0", 1) + Room("room/2", "c", "after"));
    struct Case {
        const char* name;
        std::string url;
        size_t rows;
    } cases[] = {
        {"empty body", SiteRoot + "empty", 0},
        {"foreign layout", SiteRoot + "foreign", 0},
        {"error page", SiteRoot + "missing", 0},
        {"refused", "http://127.0.0.1:" + std::to_string(test::RefusedPort()) + "/", 0},
        {"zero byte ends the page", SiteRoot + "nul", 1},
    };
    for (const auto& c : cases) {
        ui_.rows.assign(5, std::vector<TextValue>(4, "stale"));
        LoadDirectory(c.url);
        EXPECT_EQ(ui_.rows.size(), c.rows) << c.name;
    }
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
    EXPECT_EQ(ui_.hidden, (std::vector<std::string>{"图片框3", "图片框1"}));
}

const std::string kStart = "iframe height=360 width=640 src=&quot;";
INSTANTIATE_TEST_SUITE_P(
    Directory, ShowRoomTest,
    testing::Values(
        RoomCase{"snippet",
                 "<textarea>&lt;" + kStart + "http://p/1&quot; frameborder=0&gt;</textarea>",
                 "http://p/1", "http://p/1"},
        RoomCase{"marker_twice_first_wins",
                 kStart + "http://p/first&quot; " + kStart + "http://p/second&quot;",
                 "http://p/first", "http://p/first"},
        RoomCase{"no_end_marker", kStart + "http://p/1\" x", "", ""},
        RoomCase{"capitals_do_not_match", "IFRAME height=360 width=640 src=&quot;http://p/1&quot;",
                 "", ""},
        RoomCase{"entities_kept", kStart + "http://p/1?a=1&amp;b=2&quot;", "http://p/1?a=1&amp;b=2",
                 "http://p/1?a=1&amp;b=2"},
        RoomCase{"javascript_not_opened", kStart + "javascript:alert(1)&quot;",
                 "javascript:alert(1)", ""},
        RoomCase{"file_not_opened", kStart + "file:///etc/passwd&quot;", "file:///etc/passwd", ""}),
    [](const auto& row) { return std::string(row.param.name); });

TEST_F(DirectoryTest, NoRowSelected) {
    ShowRoom();
    EXPECT_EQ(ui_.downloads, (std::vector<TextValue>{""}));
    EXPECT_TRUE(ui_.pictureSet);
    EXPECT_TRUE(ui_.picture.empty());
    EXPECT_EQ(PlayerUrl, "");
    EXPECT_EQ(ui_.navigated, (std::vector<TextValue>{""}));
    EXPECT_EQ(ui_.hidden, (std::vector<std::string>{"图片框3", "图片框1"}));
    EXPECT_TRUE(Log().empty());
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
