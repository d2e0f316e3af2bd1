/*
 * Keeps the fixed table of room categories and turns a category's number into a load of its page.
 * The number is mapped to a table position, the row's path is appended to SiteRoot, and the
 * address goes to LoadDirectory, which starts the load and returns at once. Labels stay in UTF-8
 * in the table and become GBK only when Label is called.
 */
#include "directory/catalogue.h"

#include "directory/directory.h"
#include "web/codepage.h"

namespace rivano {

using enum CategoryMenu;

// Rows must stay in number order without gaps: ChooseCategory picks a row by its position and
// never reads its number field. A row moved without renumbering would open another category's
// page.
const std::array<CategoryEntry, 41> Catalogue = {{
    {1, "英雄联盟", Games, {}, "directory/game/LOL"},
    {2, "炉石传说", Games, {}, "directory/game/How"},
    {3, "DOTA2", Games, {}, "directory/game/DOTA2"},
    {4, "穿越火线", Games, {}, "directory/game/CF"},
    {5, "魔兽世界", Games, {}, "directory/game/WOW"},
    {6, "风暴英雄", Games, {}, "directory/game/HOTS"},
    {7, "星际争霸", Games, {}, "directory/game/SC"},
    {8, "格斗游戏", Games, {}, "directory/game/FTG"},
    {9, "主机游戏", Games, {}, "directory/game/TVgame"},
    {10, "地下城与勇士", Games, {}, "directory/game/DNF"},
    {11, "怀旧游戏", Games, {}, "directory/game/classic"},
    {12, "手机游戏", Games, {}, "directory/game/phone"},
    {13, "暗黑破坏神3", Games, {}, "directory/game/DIABLO3"},
    {14, "足球竞技", Games, {}, "directory/game/footballgame"},
    {15, "使命召唤OL", Games, {}, "directory/game/CODONLINE"},
    {16, "守望先锋", Games, {}, "directory/game/Overwatch"},
    {17, "CS:GO", Games, {}, "directory/game/CSGO"},
    {18, "魔兽争霸", Games, {}, "directory/game/mszb"},
    {19, "跑跑卡丁车", Games, {}, "directory/game/Popkart"},
    {20, "怪物猎人ol", Games, {}, "directory/game/MHol"},
    {21, "逆战", Games, {}, "directory/game/NZ"},
    {22, "我的世界", Games, {}, "directory/game/MC"},
    {23, "竞速游戏", Games, {}, "directory/game/jingsu"},
    {24, "棋牌娱乐", Games, {}, "directory/game/qipai"},
    {25, "综合游戏", Games, {}, "directory/game/zh"},
    {26, "坦克世界", Games, {}, "directory/game/TKCJ"},
    {27, "全民星秀", Lumora, {}, "directory/game/qmxx"},
    {28, "御宅职人", Lumora, {}, "directory/game/yzzr"},
    {29, "户外直播", Lumora, {}, "directory/game/hwzb"},
    {30, "Music+", Lumora, {}, "directory/game/livecon"},
    {31, "AKB48", Lumora, {}, "directory/game/akb48"},
    {32, "SNH48", Lumora, {}, "directory/game/SNH48"},
    {33, "乃木坂46", Lumora, {}, "directory/game/ngzk46"},
    {34, "桌游密室", Lumora, {}, "directory/game/BoardGame"},
    {35, "玩数码", Tekvani, {}, "directory/game/wsm"},
    {36, "玩汽车", Tekvani, {}, "directory/game/car"},
    {37, "玩金融", Tekvani, {}, "directory/game/Financialplanning"},
    {38, "科学探索", Tekvani, {}, "directory/game/kxts"},
    {39, "体育频道", Button, "按钮_体育频道", "directory/game/CCTV5"},
    {40, "大杂烩", Button, "按钮_大杂烩", "directory/game/dzh"},
    {41, "电视台", Button, "按钮_电视台", "directory/columnRoom/dst"},
}};

TextValue CategoryEntry::Label() const {
    return Utf8ToGbk(labelUtf8);
}

void ChooseCategory(int number) {
    // Compared as signed values before the cast below, so 0 or a negative number is ignored and
    // cannot become a huge index.
    if (number < 1 || number > static_cast<int>(Catalogue.size())) return;
    // Number 39 reads index 38 and loads SiteRoot followed by directory/game/CCTV5. Nothing is put
    // between the two, so the slash must come from SiteRoot.
    LoadDirectory(SiteRoot + TextValue(Catalogue[static_cast<size_t>(number - 1)].path));
}

}  // namespace rivano
