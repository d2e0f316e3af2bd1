/*
 * Serves a small live-streaming site over HTTP on loopback, with its rooms, pictures and pages
 * generated in code and only the video files read from disk. RoomsOf derives a category's rooms
 * from its path alone, and the directory pages and the room index behind the cover, room and
 * player routes both build on it, so an id linked from one page finds the same room on the next.
 * The constructor registers the routes, Start binds the port and serves on a thread of its own,
 * and Stop ends that thread. Handlers run on the server's worker threads; what they share and
 * change is the request log and the cover painter, each behind its own mutex.
 */
#include "demo-site/demo_site.h"

#include <httplib.h>

#include <QBuffer>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <random>
#include <thread>

#include "web/loopback_site.h"

namespace rivano::demo {
namespace {

// RoomsOf picks from this table and the next three with rng() % 10, so each must hold at least ten
// entries: a shorter one would be read past its end, and an eleventh entry would never be drawn.
const char* const kOpenings[] = {"今晚", "深夜", "周末", "冲分", "新手",
                                 "大神", "欢乐", "硬核", "佛系", "巅峰"};
const char* const kMiddles[] = {"排位上分", "教学局", "开黑",   "挑战赛",   "速通",
                                "整活",     "复盘",   "练习赛", "陪你聊天", "一起看"};
const char* const kEndings[] = {"走起",   "不下播", "中", "直播", "现场",
                                "进行时", "第二季", "",   "！",   "～"};
const char* const kAnchors[] = {"小鱼儿", "老王", "阿狸", "夜猫子", "北风",
                                "糖糖",   "大熊", "橙子", "木木",   "风间"};

// The site's directory pages, as the live site names them: the path under
// the site's root and the category's name on its pages. The site's own
// list, so that a category the client asks for at a wrong path is a page
// this site does not have, as it would be on the live one.
struct DirectoryPageEntry {
    // No leading slash: it is compared with what the directory route captures after the first "/".
    const char* path;
    // UTF-8, put unescaped into HTML and into a double-quoted JavaScript string in PlayerPage, so
    // it must hold no markup characters, double quotes or backslashes.
    const char* name;
};
// The position of an entry is part of its rooms' ids (see RoomsOf). Inserting or moving a category
// renumbers the rooms of the others it shifts; adding at the end leaves existing ids alone.
const DirectoryPageEntry kDirectoryPages[] = {
    {"directory/game/LOL", "英雄联盟"},
    {"directory/game/How", "炉石传说"},
    {"directory/game/DOTA2", "DOTA2"},
    {"directory/game/CF", "穿越火线"},
    {"directory/game/WOW", "魔兽世界"},
    {"directory/game/HOTS", "风暴英雄"},
    {"directory/game/SC", "星际争霸"},
    {"directory/game/FTG", "格斗游戏"},
    {"directory/game/TVgame", "主机游戏"},
    {"directory/game/DNF", "地下城与勇士"},
    {"directory/game/classic", "怀旧游戏"},
    {"directory/game/phone", "手机游戏"},
    {"directory/game/DIABLO3", "暗黑破坏神3"},
    {"directory/game/footballgame", "足球竞技"},
    {"directory/game/CODONLINE", "使命召唤OL"},
    {"directory/game/Overwatch", "守望先锋"},
    {"directory/game/CSGO", "CS:GO"},
    {"directory/game/mszb", "魔兽争霸"},
    {"directory/game/Popkart", "跑跑卡丁车"},
    {"directory/game/MHol", "怪物猎人ol"},
    {"directory/game/NZ", "逆战"},
    {"directory/game/MC", "我的世界"},
    {"directory/game/jingsu", "竞速游戏"},
    {"directory/game/qipai", "棋牌娱乐"},
    {"directory/game/zh", "综合游戏"},
    {"directory/game/TKCJ", "坦克世界"},
    {"directory/game/qmxx", "全民星秀"},
    {"directory/game/yzzr", "御宅职人"},
    {"directory/game/hwzb", "户外直播"},
    {"directory/game/livecon", "Music+"},
    {"directory/game/akb48", "AKB48"},
    {"directory/game/SNH48", "SNH48"},
    {"directory/game/ngzk46", "乃木坂46"},
    {"directory/game/BoardGame", "桌游密室"},
    {"directory/game/wsm", "玩数码"},
    {"directory/game/car", "玩汽车"},
    {"directory/game/Financialplanning", "玩金融"},
    {"directory/game/kxts", "科学探索"},
    {"directory/game/CCTV5", "体育频道"},
    {"directory/game/dzh", "大杂烩"},
    {"directory/columnRoom/dst", "电视台"},
};

// FNV-1a in 32 bits; the unsigned product wraps by design. It seeds the random generators and
// picks hues, so a given string gives the same rooms and colours in every run.
unsigned Hash(const std::string& s) {
    unsigned h = 2166136261u;
    // The cast keeps bytes of 0x80 and above, which UTF-8 text is full of, from being
    // sign-extended where char is signed; that would change the hash from platform to platform.
    for (const char c : s) h = (h ^ static_cast<unsigned char>(c)) * 16777619u;
    return h;
}

// Exact, case-sensitive match: "directory/game/DOTA2" gives 2, while a leading or trailing slash
// or "dota2" gives -1. Callers must test for -1 before they use the result as an index.
int CategoryIndex(const std::string& path) {
    for (size_t i = 0; i < std::size(kDirectoryPages); ++i)
        if (path == kDirectoryPages[i].path) return static_cast<int>(i);
    return -1;
}

// Escapes in one pass over the input, so the "&" of an entity just written is not escaped again.
// Single quotes stay as they are, so the result fits text and double-quoted attributes but not
// single-quoted ones.
std::string HtmlEscape(const std::string& s) {
    std::string out;
    for (char c : s) {
        switch (c) {
            case '&':
                out += "&amp;";
                break;
            case '<':
                out += "&lt;";
                break;
            case '>':
                out += "&gt;";
                break;
            case '"':
                out += "&quot;";
                break;
            default:
                out += c;
        }
    }
    return out;
}

// Looks a room up by id in an index of all categories, built on the first call; C++ makes that
// first build wait for one thread when several handlers arrive together. The map is not changed
// afterwards, so the returned pointer stays valid and can be read without a lock. For an unknown
// id it returns null and leaves categoryName as it was.
const Room* FindRoom(int id, std::string* categoryName) {
    static std::map<int, std::pair<Room, std::string>> rooms = [] {
        std::map<int, std::pair<Room, std::string>> all;
        for (const DirectoryPageEntry& c : kDirectoryPages)
            for (const Room& r : RoomsOf(c.path)) all[r.id] = {r, c.name};
        return all;
    }();
    auto it = rooms.find(id);
    if (it == rooms.end()) return nullptr;
    if (categoryName) *categoryName = it->second.second;
    return &it->second.first;
}

// The remainder keeps the hue within 0 to 359, the range QColor::fromHsv accepts, whatever offset
// the caller added to the seed.
QColor Hue(unsigned seed, int saturation, int value) {
    return QColor::fromHsv(static_cast<int>(seed % 360), saturation, value);
}

// A cover that looks like a stream's thumbnail: a scene in the room's
// colours, its category, a LIVE badge and the viewer count.
QByteArray Cover(const Room& room, const std::string& category, bool png) {
    // The same seed as in PlayerPage, so a room's cover and its player start from the same hue.
    const unsigned seed = Hash(std::to_string(room.id) + room.title);
    // The pixels start uninitialized; the gradient fill below covers the whole rectangle and has
    // to come before anything translucent is drawn.
    QImage image(248, 194, QImage::Format_RGB32);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient sky(0, 0, 248, 194);
    sky.setColorAt(0, Hue(seed, 160, 230));
    sky.setColorAt(1, Hue(seed + 140, 200, 90));
    p.fillRect(image.rect(), sky);
    // Seeded per room, so a cover asked for again shows the same circles.
    std::mt19937 rng(seed);
    for (int i = 0; i < 7; ++i) {
        QColor c = Hue(seed + 40u * static_cast<unsigned>(i), 120, 255);
        c.setAlpha(70);
        p.setBrush(c);
        p.setPen(Qt::NoPen);
        // A radius of 20 to 79 pixels. Circles may run over the edge, where the painter clips
        // them.
        const int r = 20 + static_cast<int>(rng() % 60);
        p.drawEllipse(QPoint(static_cast<int>(rng() % 248), static_cast<int>(rng() % 194)), r, r);
    }
    // The outline starts in the bottom left corner, follows two added sine waves and ends in the
    // bottom right corner; fillPath closes it along the bottom. The waves swing by at most 18 + 10
    // pixels, so the ridge stays between 122 and 178.
    QPainterPath hills;
    hills.moveTo(0, 194);
    // 248 is a multiple of 8, so the last step lands exactly on the right edge. Another width or
    // step could leave a slanted gap there.
    for (int x = 0; x <= 248; x += 8)
        hills.lineTo(x, 150 - 18 * std::sin((x + static_cast<int>(seed % 97)) / 31.0) -
                            10 * std::sin(x / 13.0));
    hills.lineTo(248, 194);
    p.fillPath(hills, QColor(0, 0, 0, 90));

    // The Chinese fonts come first because the category and anchor names need their glyphs; DejaVu
    // Sans is the last resort.
    QFont big;
    big.setFamilies({QStringLiteral("WenQuanYi Micro Hei"), QStringLiteral("Noto Sans CJK SC"),
                     QStringLiteral("DejaVu Sans")});
    big.setPixelSize(30);
    big.setBold(true);
    p.setFont(big);
    p.setPen(QColor(255, 255, 255, 230));
    p.drawText(QRect(10, 46, 228, 60), Qt::AlignCenter, QString::fromStdString(category));

    QFont small = big;
    small.setPixelSize(12);
    p.setFont(small);
    p.setBrush(QColor(235, 40, 60));
    p.setPen(Qt::NoPen);
    p.drawRoundedRect(QRect(8, 8, 44, 20), 4, 4);
    p.setPen(Qt::white);
    p.drawText(QRect(8, 8, 44, 20), Qt::AlignCenter, QStringLiteral("LIVE"));
    p.setBrush(QColor(0, 0, 0, 120));
    p.setPen(Qt::NoPen);
    p.drawRect(QRect(0, 166, 248, 28));
    p.setPen(Qt::white);
    p.drawText(QRect(8, 166, 160, 28), Qt::AlignVCenter | Qt::AlignLeft,
               QString::fromStdString(room.anchor));
    // This box (90 to 240) overlaps the anchor's (8 to 168). The texts stay apart because the
    // anchor names have at most three characters of 12 pixels and this text is aligned to the
    // right.
    p.drawText(QRect(90, 166, 150, 28), Qt::AlignVCenter | Qt::AlignRight,
               QStringLiteral("%1 人在看").arg(room.viewers));
    // The painter must let go of the image before it is saved, so that all drawing has reached the
    // pixels.
    p.end();

    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    // Quality -1 is Qt's default setting; the 88 applies to JPEG alone.
    image.save(&buffer, png ? "PNG" : "JPG", png ? -1 : 88);
    return bytes;
}

// Wraps a body in the frame that the directory, room and error pages share. Title and body go in
// as markup, unescaped: room titles already carry entities, and escaping here would turn "&amp;"
// into "&amp;amp;".
std::string Page(const std::string& title, const std::string& body) {
    return "<!DOCTYPE html>\n<html lang=\"zh-CN\">\n<head>\n<meta charset=\"utf-8\">\n<title>" +
           title +
           " - RivanoTV 直播</title>\n<link rel=\"stylesheet\" href=\"/static/site.css\">\n"
           "<script>window.__SITE__ = {cdn: \"/static/\", version: "
           "\"3.2.1\"};</script>\n</head>\n<body>\n"
           "<div class=\"header\"><a class=\"logo\" href=\"/\">RivanoTV</a>\n<ul "
           "class=\"nav\"><li><a href=\"/\">首页</a></li>"
           "<li><a href=\"/directory/game/LOL\">游戏</a></li><li><a "
           "href=\"/directory/game/qmxx\">娱乐</a></li></ul></div>\n" +
           body +
           "\n<div class=\"footer\">© RivanoTV 演示站 · 仅供本地演示</div>\n</body>\n</html>\n";
}

// The path must be a known category, as the route handler checks first: a -1 from CategoryIndex
// would index far outside the table. The host is the request's own Host header, so the absolute
// cover links lead back to whatever name and port the client used.
std::string DirectoryPage(const std::string& path, const std::string& host) {
    const int index = CategoryIndex(path);
    const std::string name(kDirectoryPages[static_cast<size_t>(index)].name);
    std::string list;
    for (const Room& room : RoomsOf(path)) {
        // Mixes both picture formats within a page: room 1200 gets a png, 1201 and 1202 a jpg. The
        // cover route draws whichever extension is asked for, so this choice lives here alone.
        const std::string ext = room.id % 3 == 0 ? "png" : "jpg";
        list += "  <li class=\"room-item\" data-rid=\"" + std::to_string(room.id) +
                "\">\n"
                "    <a href=\"/room/" +
                std::to_string(room.id) + "\" class=\"list\" title=\"" + room.title +
                "\" target=\"_blank\">\n"
                "      <div class=\"cover\"><img class=\"lazy\" src=\"/static/blank.gif\" "
                "data-original=\"http://" +
                host + "/covers/" + std::to_string(room.id) + "." + ext +
                "\" width=\"248\" height=\"194\" alt=\"\"></div>\n"
                "      <div class=\"info\">\n        <span class=\"room-title\">" +
                room.title +
                "</span>\n"
                "        <span class=\"anchor\">" +
                room.anchor + "</span><span class=\"viewers\">" + std::to_string(room.viewers) +
                "</span>\n      </div>\n    </a>\n  </li>\n";
    }
    return Page(name,
                "<div class=\"main\">\n<h1 class=\"category-title\">" + name +
                    "</h1>\n<p class=\"summary\">共 " + std::to_string(RoomsOf(path).size()) +
                    " 个直播间正在直播</p>\n<ul class=\"room-list\">\n" + list +
                    "</ul>\n<div class=\"pager\"><a href=\"?page=2\">下一页</a></div>\n</div>");
}

// The video players: a room as a live room plays, a <video> fed through
// Media Source Extensions, from a file of the kind named (written by
// bench/make-media into the folder RIVANOTV_DEMO_MEDIA names), appended
// over and over as one endless stream.
// Each kind's file is its name with ".mp4".
struct VideoKind {
    // Only lower-case letters, digits and hyphens, the characters the player and media routes
    // match.
    const char* name;
    // Passed to addSourceBuffer, so it must describe the codecs the file really holds.
    // VideoPlayerPage puts it in a single-quoted JavaScript string, which is why it may contain
    // double quotes but no single ones.
    const char* type;
};
constexpr VideoKind kVideoKinds[] = {
    {"h264-720", R"(video/mp4; codecs="avc1.64001f,mp4a.40.2")"},
    {"h264-1080", R"(video/mp4; codecs="avc1.640028,mp4a.40.2")"},
    {"vp9-720", R"(video/mp4; codecs="vp09.00.31.08,opus")"},
    {"vp9-1080", R"(video/mp4; codecs="vp09.00.40.08,opus")"},
};

// Returns a pointer into the constant table, or null for an unknown name, which the routes answer
// with 404 and PlayerSuffix with the canvas player.
const VideoKind* FindVideoKind(const std::string& name) {
    for (const VideoKind& kind : kVideoKinds)
        if (name == kind.name) return &kind;
    return nullptr;
}

// The player the room pages link: the canvas animation, or the video kind
// RIVANOTV_DEMO_VIDEO names.
std::string PlayerSuffix() {
    // The environment is read on the first call and the result kept for the life of the process. A
    // name that is no known kind counts as unset.
    static const std::string suffix = [] {
        const char* name = std::getenv("RIVANOTV_DEMO_VIDEO");
        return name && FindVideoKind(name) ? std::string("/") + name : std::string();
    }();
    return suffix;
}

// Sequence mode lays each append of the same file after the one before, which makes the stream
// endless. An append or a removal ends in "updateend", which calls more() again until 15 seconds
// lie ahead; the timer covers the time after that, when playing drains the buffer without any
// event. At 31 seconds with a buffer from 0, more() removes 0 to 21 first and appends on the next
// call. The video is muted because browsers commonly refuse to autoplay sound.
std::string VideoPlayerPage(const Room& room, const VideoKind& kind) {
    return std::string("<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>") +
           room.title +
           "</title><style>html,body{margin:0;height:100%;background:#000;overflow:hidden}"
           "video{display:block;width:100%;height:100%;object-fit:contain}</style></head>"
           "<body><video id=\"v\" muted autoplay playsinline></video><script>\n"
           "const v=document.getElementById('v'),type='" +
           kind.type + "',media='/media/" + kind.name +
           ".mp4';\n"
           "const ms=new MediaSource();v.src=URL.createObjectURL(ms);\n"
           "ms.addEventListener('sourceopen',async()=>{\n"
           " const sb=ms.addSourceBuffer(type);sb.mode='sequence';\n"
           " const data=await(await fetch(media)).arrayBuffer();\n"
           // Fifteen seconds ahead, ten behind: what a live room keeps.
           " const more=()=>{if(sb.updating)return;const b=sb.buffered;\n"
           "  if(b.length&&v.currentTime-b.start(0)>30){sb.remove(0,v.currentTime-10);return;}\n"
           "  if(!b.length||b.end(b.length-1)-v.currentTime<15)sb.appendBuffer(data);};\n"
           " sb.addEventListener('updateend',more);setInterval(more,1000);more();\n"
           " v.play().catch(()=>{});\n"
           "});\n</script></body></html>";
}

// The player address reaches the page only inside the escaped share snippet, for example one
// ending in "/player/1203", or "/player/1203/vp9-720" when a video kind is set. The title goes in
// unescaped, as it is markup already.
std::string RoomPage(const Room& room, const std::string& category, const std::string& host) {
    const std::string player =
        "http://" + host + "/player/" + std::to_string(room.id) + PlayerSuffix();
    // The share snippet is markup shown as text, so the page carries it escaped.
    const std::string snippet = HtmlEscape("<iframe height=360 width=640 src=\"" + player +
                                           "\" frameborder=0 allowfullscreen></iframe>");
    return Page(room.title, "<div class=\"room\">\n<h1 class=\"room-name\">" + room.title +
                                "</h1>\n"
                                "<p class=\"meta\">" +
                                category + " · 主播 " + room.anchor + " · " +
                                std::to_string(room.viewers) +
                                " 人在看</p>\n"
                                "<div class=\"player-box\"><div id=\"player\" data-room=\"" +
                                std::to_string(room.id) +
                                "\"></div></div>\n<div class=\"share\">\n<h3>分享到网站</h3>\n"
                                "<textarea class=\"share-code\" readonly>" +
                                snippet + "</textarea>\n</div>\n</div>");
}

// Draws the stream on a canvas, once per animation frame, from the frame's time t: the dots sink
// and wrap through "% 1", and the clock shows characters 14 to 18 of the ISO time, minutes and
// seconds. About one frame in twenty changes the viewer count by -2 to 4, so it drifts upwards.
// Category and anchor stand in double-quoted script strings without escaping, which works only as
// long as the tables hold no quotes or backslashes.
std::string PlayerPage(const Room& room, const std::string& category) {
    const unsigned seed = Hash(std::to_string(room.id) + room.title);
    return "<!DOCTYPE html><html><head><meta charset=\"utf-8\"><title>" + room.title +
           "</"
           "title><style>html,body{margin:0;height:100%;background:#000;overflow:hidden;font-"
           "family:'WenQuanYi Micro Hei','Noto Sans CJK SC',sans-serif}"
           "canvas{display:block;width:100%;height:100%}</style></head><body><canvas "
           "id=\"c\"></canvas><script>\n"
           "const c=document.getElementById('c'),g=c.getContext('2d');\n"
           // The title as the site's pages show it: the browser has read it
           // out of the markup above.
           "const title=document.title,cat=\"" +
           category + "\",anchor=\"" + room.anchor + "\",hue=" + std::to_string(seed % 360) +
           ";let viewers=" + std::to_string(room.viewers) +
           ";\n"
           "function "
           "fit(){c.width=innerWidth;c.height=innerHeight}addEventListener('resize',fit);fit();\n"
           "const dots=[...Array(60)].map((_, "
           "i)=>({x:Math.random(),y:Math.random(),r:2+Math.random()*6,s:.2+Math.random()}));\n"
           "function frame(t){const w=c.width,h=c.height;\n"
           " const "
           "bg=g.createLinearGradient(0,0,w,h);bg.addColorStop(0,`hsl(${hue},60%,22%)`);bg."
           "addColorStop(1,`hsl(${(hue+120)%360},70%,10%)`);\n"
           " g.fillStyle=bg;g.fillRect(0,0,w,h);\n"
           " for(const d of dots){const "
           "y=(d.y+t*d.s/20000)%1;g.beginPath();g.fillStyle=`hsla(${(hue+60)%360},80%,70%,.35)`;"
           "g.arc(d.x*w,y*h,d.r,0,7);g.fill();}\n"
           " g.strokeStyle=`hsla(${hue},90%,65%,.9)`;g.lineWidth=3;g.beginPath();\n"
           " for(let x=0;x<=w;x+=6){const "
           "y=h*.62+Math.sin(x/40+t/300)*26*Math.sin(t/900)+Math.sin(x/13+t/"
           "120)*8;x?g.lineTo(x,y):g.moveTo(x,y);}g.stroke();\n"
           " g.fillStyle='#fff';g.font='bold 30px "
           "sans-serif';g.textAlign='center';g.fillText(title,w/2,h*.36);\n"
           " g.font='18px sans-serif';g.fillStyle='rgba(255,255,255,.75)';g.fillText(cat+' · "
           "'+anchor,w/2,h*.36+34);\n"
           " g.fillStyle='rgb(235,40,60)';g.fillRect(18,18,64,26);g.fillStyle='#fff';g.font='bold "
           "15px sans-serif';g.textAlign='left';g.fillText('● LIVE',24,36);\n"
           " if(Math.random()<.05)viewers+=Math.round(Math.random()*6-2);g.fillText(viewers+' "
           "人在看',96,36);\n"
           " const s=new "
           "Date(t);g.textAlign='right';g.fillText(s.toISOString().substr(14,5),w-20,36);\n"
           " requestAnimationFrame(frame);}\nrequestAnimationFrame(frame);\n</script></body></"
           "html>";
}

const char* kStyle =
    "body{margin:0;font:14px sans-serif;background:#f4f4f4}.header{background:#fff;padding:10px "
    "20px}"
    ".room-list{display:flex;flex-wrap:wrap;list-style:none}.room-item{width:248px;margin:8px}"
    ".room-title{display:block;color:#333}.share-code{width:100%;height:60px}";

}  // namespace

// Keeps the table's order, so a path's position here is also the index used in its room ids. The
// list is built once and the reference stays valid afterwards.
const std::vector<std::string>& CategoryPaths() {
    static const std::vector<std::string> paths = [] {
        std::vector<std::string> all;
        for (const DirectoryPageEntry& c : kDirectoryPages) all.emplace_back(c.path);
        return all;
    }();
    return paths;
}

// The generator is seeded from the path, so repeated calls return the same rooms and nothing has
// to be stored. Each room takes five draws, three for the title and one each for anchor and
// viewers; adding or dropping one changes every room after it.
std::vector<Room> RoomsOf(const std::string& path) {
    const int index = CategoryIndex(path);
    if (index < 0) return {};
    std::mt19937 rng(Hash(path));
    // Gives 18 to 48 rooms. It must stay at 100 or below, or the ids would run into the next
    // category's.
    const int count = 18 + static_cast<int>(rng() % 31);
    std::vector<Room> rooms;
    for (int i = 0; i < count; ++i) {
        Room r;
        // Each category owns a block of a hundred ids: "directory/game/DOTA2" has index 2, so its
        // rooms start at 1200 and its fourth is 1203.
        r.id = 1000 + index * 100 + i;
        r.title = std::string(kDirectoryPages[static_cast<size_t>(index)].name) + " " +
                  kOpenings[rng() % 10] + kMiddles[rng() % 10] + kEndings[rng() % 10];
        // Some titles carry what real pages carry: entities and emoji.
        if (i % 7 == 3) r.title += " &amp; 抽奖";
        // A four-byte UTF-8 sequence, on rooms 5, 14, 23 and so on, while the entity goes to 3,
        // 10, 17 and so on. With at least 18 rooms every category has both kinds, and below 48 no
        // room gets both at once.
        if (i % 9 == 5) r.title += " \xF0\x9F\x94\xA5";
        r.anchor = kAnchors[rng() % 10];
        r.viewers = 100 + static_cast<int>(rng() % 90000);
        rooms.push_back(std::move(r));
    }
    return rooms;
}

struct DemoSite::Impl {
    httplib::Server server;
    std::thread thread;
    // True from just before the thread starts until its listen call returns, so that Start can
    // tell a server still starting from one that has already given up.
    std::atomic<bool> listening{false};
    mutable std::mutex mutex;
    // Request targets in the order they were logged; guarded by mutex, since worker threads append
    // while the owner reads or clears.
    std::vector<std::string> requests;
    std::mutex coverMutex;  // one painter at a time
};

// Registers every handler before any port is open, so the routes do not change while requests are
// served. Some handlers hold this, which is sound because the class cannot be copied or moved and
// its destructor stops the serving thread first.
DemoSite::DemoSite() : impl_(std::make_unique<Impl>()) {
    auto& s = impl_->server;
    // A connection left idle is kept a second: a user's next click finds it
    // open, and the site's stop (which waits for the connections still
    // open) waits no longer than that for a client that keeps its own.
    s.set_keep_alive_timeout(1);
    // Logged before the answer goes out, so that a client that has its
    // answer always finds its request in the log.
    s.set_pre_routing_handler([this](const httplib::Request& req, httplib::Response&) {
        std::lock_guard lock(impl_->mutex);
        // The target keeps the query string, which req.path no longer has. Requests that end in a
        // 404 are logged too.
        impl_->requests.push_back(req.target);
        // Unhandled lets the request go on to the routes below; Handled would end it here.
        return httplib::Server::HandlerResponse::Unhandled;
    });
    // What the client asks of the program on the demo site's port, to tell
    // this site from another program that took the port first.
    s.Get(std::string(rivano::kDemoSitePath), [](const httplib::Request&, httplib::Response& res) {
        res.set_content(std::string(rivano::kDemoSiteSignature), "text/plain");
    });
    s.Get("/static/site.css", [](const httplib::Request&, httplib::Response& res) {
        res.set_content(kStyle, "text/css");
    });
    // The pattern captures the id and the extension, and the extension asked for decides the
    // format. An unknown id leaves the body empty, so the error handler below supplies the page.
    s.Get(R"(/covers/(\d+)\.(jpg|png))",
          [this](const httplib::Request& req, httplib::Response& res) {
              std::string category;
              const Room* room = FindRoom(std::stoi(req.matches[1]), &category);
              if (!room) {
                  res.status = 404;
                  return;
              }
              const bool png = req.matches[2] == "png";
              QByteArray bytes;
              {
                  // Held for the drawing alone; a slow client that is still receiving its picture
                  // does not keep others waiting.
                  std::lock_guard lock(impl_->coverMutex);
                  bytes = Cover(*room, category, png);
              }
              res.set_content(bytes.toStdString(), png ? "image/png" : "image/jpeg");
          });
    s.Get(R"(/room/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        std::string category;
        const Room* room = FindRoom(std::stoi(req.matches[1]), &category);
        if (!room) {
            res.status = 404;
            res.set_content(Page("找不到房间", "<p>房间不存在</p>"), "text/html; charset=utf-8");
            return;
        }
        res.set_content(RoomPage(*room, category, req.get_header_value("Host")),
                        "text/html; charset=utf-8");
    });
    s.Get(R"(/player/(\d+))", [](const httplib::Request& req, httplib::Response& res) {
        std::string category;
        const Room* room = FindRoom(std::stoi(req.matches[1]), &category);
        if (!room) {
            res.status = 404;
            return;
        }
        res.set_content(PlayerPage(*room, category), "text/html; charset=utf-8");
    });
    // A route pattern has to match the whole path, so the plain player route above does not catch
    // these addresses.
    s.Get(R"(/player/(\d+)/([a-z0-9-]+))", [](const httplib::Request& req, httplib::Response& res) {
        std::string category;
        const Room* room = FindRoom(std::stoi(req.matches[1]), &category);
        const VideoKind* kind = FindVideoKind(req.matches[2]);
        if (!room || !kind) {
            res.status = 404;
            return;
        }
        res.set_content(VideoPlayerPage(*room, *kind), "text/html; charset=utf-8");
    });
    // Only the files of the kinds above, by their own names, from the folder.
    s.Get(R"(/media/([a-z0-9-]+)\.mp4)", [](const httplib::Request& req, httplib::Response& res) {
        // Read on each request, unlike RIVANOTV_DEMO_VIDEO, whose first value PlayerSuffix keeps.
        const char* folder = std::getenv("RIVANOTV_DEMO_MEDIA");
        const VideoKind* kind = FindVideoKind(req.matches[1]);
        std::ifstream file(folder && kind ? std::string(folder) + "/" + kind->name + ".mp4"
                                          : std::string(),
                           std::ios::binary);
        if (!file) {
            res.status = 404;
            return;
        }
        // Reads the whole file into memory. The extra parentheses around the first argument keep
        // the line from being parsed as a function declaration.
        std::string bytes((std::istreambuf_iterator<char>(file)), std::istreambuf_iterator<char>());
        res.set_content(std::move(bytes), "video/mp4");
    });
    // The group leaves out the leading slash to fit the table's paths. The pattern sees the path
    // without its query, so "?page=2" returns the same page.
    s.Get(R"(/(directory/.*))", [](const httplib::Request& req, httplib::Response& res) {
        const std::string path = req.matches[1];
        if (CategoryIndex(path) < 0) {
            res.status = 404;
            res.set_content(Page("404", "<p class=\"error\">页面不存在</p>"),
                            "text/html; charset=utf-8");
            return;
        }
        res.set_content(DirectoryPage(path, req.get_header_value("Host")),
                        "text/html; charset=utf-8");
    });
    // Runs for error statuses, including paths no route matches. The test for an empty body
    // preserves the page a handler wrote itself, such as the one for a missing room.
    s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
        if (res.body.empty())
            res.set_content(Page("404", "<p class=\"error\">页面不存在</p>"),
                            "text/html; charset=utf-8");
    });
}

// Destroying a std::thread that is still joinable terminates the program, so the thread is joined
// here even if the owner never called Stop.
DemoSite::~DemoSite() {
    Stop();
}

// Binds on the calling thread, so the port is known before the server thread exists, then waits
// until the server is really running. On failure it returns -1 and port() says the same.
int DemoSite::Start(int port) {
    auto& s = impl_->server;
    // The port is ours alone: a second site on it fails to start rather
    // than sharing its connections (cpp-httplib asks for SO_REUSEPORT).
    s.set_socket_options([](socket_t sock) {
        // Lets the port be bound again soon after an earlier run, while old connections still
        // linger in TIME_WAIT.
        int yes = 1;
        setsockopt(sock, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    });
    // The two calls answer differently: bind_to_any_port returns the port it found or a negative
    // value, bind_to_port only whether it worked.
    port_ = port == 0 ? s.bind_to_any_port("127.0.0.1")
                      : (s.bind_to_port("127.0.0.1", port) ? port : -1);
    if (port_ <= 0) return -1;
    // Set before the thread starts; set any later, the loop below could read the initial false and
    // give up on a healthy server.
    impl_->listening = true;
    impl_->thread = std::thread([this] {
        impl_->server.listen_after_bind();
        impl_->listening = false;
    });
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // Polls every 2 ms for at most ten seconds, and leaves early if the thread's listen call has
    // already returned. Waiting here means that a Stop right after Start finds a running server to
    // stop.
    while (!s.is_running()) {
        if (!impl_->listening || std::chrono::steady_clock::now() > giveUp) {
            Stop();
            port_ = -1;
            return -1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return port_;
}

// The port is stored first because listen does not return while it serves. It returns false if the
// port cannot be bound, and port() then still gives the number asked for.
bool DemoSite::ListenBlocking(int port) {
    port_ = port;
    return impl_->server.listen("127.0.0.1", port);
}

// stop() has to come before join(), which waits for the listen call to return. After the join the
// thread is no longer joinable, so a second call, such as the destructor's, does nothing.
void DemoSite::Stop() {
    if (impl_->thread.joinable()) {
        impl_->server.stop();
        impl_->thread.join();
    }
}

// Usable only once a port is set, since port_ starts at -1. Category paths have no leading slash
// and can be appended directly.
std::string DemoSite::root() const {
    return "http://127.0.0.1:" + std::to_string(port_) + "/";
}

// Returns a copy made under the lock, so the caller can walk it while new requests are being
// logged.
std::vector<std::string> DemoSite::Requests() const {
    std::lock_guard lock(impl_->mutex);
    return impl_->requests;
}

void DemoSite::ClearRequests() {
    std::lock_guard lock(impl_->mutex);
    impl_->requests.clear();
}

}  // namespace rivano::demo
