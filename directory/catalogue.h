#pragma once

// The fixed catalogue of room categories: 38 items of the three channel
// menus and 3 buttons of the channel bar. The main window builds its menus
// and category buttons from this one table.

#include <array>
#include <string_view>

#include "web/text.h"

namespace rivano {

enum class CategoryMenu { Games, Lumora, Tekvani, Button };

struct CategoryEntry {
    int number;                  // 1-based, as the catalogue counts
    std::string_view labelUtf8;  // shown to the user; Label() gives it as GBK
    CategoryMenu menu;
    std::string_view button;  // the button's design name, for menu == Button
    std::string_view path;    // relative to SiteRoot, never with a leading slash

    TextValue Label() const;
};

// The menus' own titles, shown nowhere but naming them.
inline constexpr std::string_view kMenuTitles[] = {"游戏", "Lumora", "Tekvani"};

extern const std::array<CategoryEntry, 41> Catalogue;

// Runs an entry: LoadDirectory with SiteRoot followed by the entry's path.
void ChooseCategory(int number);

}  // namespace rivano
