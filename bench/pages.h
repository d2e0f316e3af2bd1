#pragma once

// Generated directory pages of the shape real ones have: mostly ASCII
// markup, Chinese titles, a few dozen attributes around every room.

#include <string>

namespace rivano::bench {

// What real directory pages carry after their last room: about 50 KB of
// links, a script with its data and the site's small print, anchors among
// them but none of the room list's class.
inline std::string Footer(size_t bytes = 50 * 1024) {
    std::string footer = "<div class=\"footer\"><div class=\"links\"><h3>友情链接</h3><ul>\n";
    for (int i = 0; footer.size() < bytes * 2 / 5; ++i)
        footer += "<li><a href=\"/help/topic-" + std::to_string(i) + "\" title=\"帮助中心 " +
                  std::to_string(i) + "\" data-track=\"footer_link\">常见问题 " +
                  std::to_string(i) + "</a></li>\n";
    footer += "</ul></div>\n<script type=\"text/javascript\">window.__DATA__ = {\"rooms\":[";
    for (int i = 0; footer.size() < bytes * 4 / 5; ++i)
        footer += "{\"rid\":" + std::to_string(500000 + i) +
                  ",\"title\":\"title of room\",\"online\":" + std::to_string(i * 13) +
                  ",\"tags\":[\"hot\",\"hd\"]},";
    footer += "{}]};\n</script>\n<p class=\"legal\">";
    while (footer.size() < bytes)
        footer +=
            "网络文化经营许可证 文网文[2016]1234-567号 © RivanoTV 版权所有 "
            "<a href=\"/about/terms\">用户协议</a> | <a href=\"/about/privacy\">隐私政策</a>\n";
    return footer + "</p></div>\n";
}

// What real directory pages carry before their first room: some 28 KB of
// style, navigation and a script with the site's settings, anchors among
// them but none of the room list's class.
inline std::string RealHead(size_t bytes = 28 * 1024) {
    std::string head =
        "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta charset=\"utf-8\">"
        "<title>直播分类 - RivanoTV</title>\n<style>\n";
    for (int i = 0; head.size() < bytes * 2 / 5; ++i)
        head += ".c" + std::to_string(i) + "{margin:0 " + std::to_string(i % 17) + "px;color:#" +
                std::to_string(100000 + i * 7 % 899999) + "}\n";
    head += "</style>\n<script>window.__SITE__ = {\"cdn\":\"/static/\",\"flags\":[";
    for (int i = 0; head.size() < bytes * 3 / 5; ++i)
        head += "{\"k\":\"feature_" + std::to_string(i) +
                "\",\"on\":" + (i % 2 ? "true" : "false") + "},";
    head += "{}]};</script></head>\n<body><div class=\"header\"><ul class=\"nav\">\n";
    for (int i = 0; head.size() < bytes; ++i)
        head += "<li><a href=\"/directory/game/c" + std::to_string(i) + "\" title=\"分类 " +
                std::to_string(i) + "\">分类 " + std::to_string(i) + "</a></li>\n";
    return head + "</ul></div>\n<div class=\"main\"><ul class=\"room-list\">\n";
}

// A directory page of the real shape with the real head and a footer of
// `footerBytes`.
inline std::string RealDirectoryPage(int rooms, size_t footerBytes = 26 * 1024);

// A directory page in three pieces, so that a server can stream a page
// larger than it wants to hold.
inline std::string PageHead() {
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\"><head><meta "
           "charset=\"utf-8\"><title>直播分类</title>\n"
           "<link rel=\"stylesheet\" href=\"/static/site.css\"><script "
           "src=\"/static/app.js\"></script></head>\n"
           "<body><div class=\"header\"><a class=\"logo\" href=\"/\">RivanoTV</a><ul "
           "class=\"nav\"><li><a href=\"/\">首页</a></li>"
           "</ul></div>\n<div class=\"main\"><ul class=\"room-list\">\n";
}

inline void AppendRoom(std::string& page, int i) {
    static const char* const titles[] = {"英雄联盟 今晚排位上分走起", "炉石传说 新手教学局",
                                         "DOTA2 巅峰挑战赛直播",      "户外直播 深夜陪你聊天",
                                         "我的世界 周末整活现场",     "科学探索 一起看第二季"};
    const std::string id = std::to_string(100000 + i);
    const std::string title = titles[i % 6];
    page += "  <li class=\"room-item\" data-rid=\"" + id + "\" data-type=\"live\" data-sort=\"" +
            std::to_string(i) + "\">\n    <a href=\"/room/" + id + "\" class=\"list\" title=\"" +
            title + "\" target=\"_blank\" data-track=\"directory_room_click\" data-position=\"" +
            std::to_string(i) +
            "\">\n      <div class=\"cover-wrap\"><span class=\"badge badge-live\">直播中</span>\n"
            "        <img class=\"lazy cover\" src=\"/static/images/blank-248x194.gif\" "
            "data-original=\"http://img.example.com/cover/" +
            id +
            ".jpg\" width=\"248\" height=\"194\" alt=\"\" "
            "onerror=\"this.src='/static/images/default.jpg'\">\n"
            "        <span class=\"play-icon\"></span><span "
            "class=\"duration\">02:13:45</span></div>\n"
            "      <div class=\"info\">\n        <span class=\"room-title\">" +
            title + " #" + std::to_string(i) +
            "</span>\n        <span class=\"anchor-name\"><i class=\"icon-user\"></i>主播" +
            std::to_string(i % 97) +
            "</span>\n        <span class=\"viewers\"><i class=\"icon-eye\"></i>" +
            std::to_string(1000 + i * 37) +
            "</span>\n        <span class=\"tags\"><em>热门</em><em>高清</em><em>推荐</em></span>\n"
            "      </div>\n    </a>\n    <div class=\"extra\" style=\"display:none\" "
            "data-json='{\"rid\":" +
            id + ",\"hot\":true,\"level\":" + std::to_string(i % 40) + "}'></div>\n  </li>\n";
}

inline std::string PageTail(bool footer) {
    return "</ul>\n<div class=\"pager\"><a href=\"?page=2\">下一页</a></div></div>\n" +
           (footer ? Footer() : std::string("<div class=\"footer\">© RivanoTV</div>")) +
           "</body></html>\n";
}

// A page of `rooms` rooms of the least markup the room pattern takes: with
// `lean`, about 140 bytes a room (a title, a cover address); otherwise 56,
// the smallest anchor the pattern takes, with empty groups.
inline std::string BarePage(int rooms, bool lean) {
    std::string page = PageHead();
    page.reserve(page.size() + static_cast<size_t>(rooms) * (lean ? 112 : 56));
    for (int i = 0; i < rooms; ++i) {
        if (lean) {
            const std::string id = std::to_string(100000 + i);
            page += "<a href=\"/room/" + id +
                    "\" class=\"list\" title=\"t\"><img data-original=\"" +
                    "http://img.example.com/c/" + id + ".jpg\"><b class=\"title\">直播间 #" +
                    std::to_string(i) + "</b></a>\n";
        } else {
            page += "<a href=\"/\" class=\"list\" title=\"data-original=\"\"title\"><";
        }
    }
    return page + PageTail(true);
}

inline std::string DirectoryPage(int rooms, bool footer = false) {
    std::string page = PageHead();
    for (int i = 0; i < rooms; ++i) AppendRoom(page, i);
    return page + PageTail(footer);
}

inline std::string RealDirectoryPage(int rooms, size_t footerBytes) {
    std::string page = RealHead();
    for (int i = 0; i < rooms; ++i) AppendRoom(page, i);
    return page + "</ul>\n<div class=\"pager\"><a href=\"?page=2\">下一页</a></div></div>\n" +
           Footer(footerBytes) + "</body></html>\n";
}

// Anchors that start the pattern but never reach a cover: every candidate
// scans on towards the end of the page.
inline std::string HostilePage(int anchors) {
    std::string page = "<html><body><ul>\n";
    for (int i = 0; i < anchors; ++i)
        page += "<li><a href=\"/room/" + std::to_string(i) +
                "\" class=\"list\" title=\"t\"><span class=\"title\">房间" + std::to_string(i) +
                "</span></a></li>\n";
    return page + "</ul></body></html>\n";
}

inline std::string PureChinese(size_t bytes) {
    const std::string unit = "直播游戏娱乐尽在掌握今晚排位上分走起，";
    std::string text;
    while (text.size() < bytes) text += unit;
    return text;
}

}  // namespace rivano::bench
