#pragma once

// The design names of the windows' controls (each control's objectName),
// written once: the windows are built with them and the room directory
// addresses controls by them.

#include <string_view>

namespace rivano::controls {

namespace splash {
inline constexpr std::string_view kWindow = "SplashWindow";
inline constexpr std::string_view kPicture = "图片框1";
inline constexpr std::string_view kTimer = "时钟1";
}  // namespace splash

namespace main_window {
inline constexpr std::string_view kWindow = "MainWindow";
// The title bar.
inline constexpr std::string_view kIcon = "icon";
inline constexpr std::string_view kSeparator1 = "分割线1";
inline constexpr std::string_view kSeparator2 = "分割线2";
inline constexpr std::string_view kSeparator3 = "分割线3";
inline constexpr std::string_view kLogin = "按钮_登录";
inline constexpr std::string_view kSearchFrame = "背景框_搜索栏";
inline constexpr std::string_view kSearchFrameLeft = "背景框_搜索栏1";
inline constexpr std::string_view kSearchFrameRight = "背景框_搜索栏2";
inline constexpr std::string_view kSearchBox = "编辑框_搜索栏";
inline constexpr std::string_view kSearchButton = "按钮_搜索";
inline constexpr std::string_view kMinimise = "按钮_最小化";
inline constexpr std::string_view kClose = "按钮_关闭";
// The channel bar.
inline constexpr std::string_view kBar = "背景框";
inline constexpr std::string_view kHomePicture = "图片框_主页";
inline constexpr std::string_view kHome = "按钮_主页";
inline constexpr std::string_view kGames = "按钮_游戏";
inline constexpr std::string_view kLumora = "按钮_Lumora";
inline constexpr std::string_view kTekvani = "按钮_Tekvani";
inline constexpr std::string_view kSeparator4 = "分割线4";
// The page: the player, the cover and the room list.
inline constexpr std::string_view kPage = "主页";
inline constexpr std::string_view kBrowser = "超文本浏览框1";
inline constexpr std::string_view kPlayerPlaceholder = "图片框1";
inline constexpr std::string_view kCoverBox = "图片框2";
inline constexpr std::string_view kCoverPlaceholder = "图片框3";
inline constexpr std::string_view kRoomList = "超级列表框1";
}  // namespace main_window

}  // namespace rivano::controls
