#pragma once

// The one place texts cross between the core's GBK and the widgets' Unicode.

#include <QString>

#include <string_view>

#include "web/codepage.h"
#include "web/text.h"

namespace rivano::ui {

inline QString ToQt(std::string_view gbk) {
    const std::u16string units = GbkToUnits(gbk);
    return QString::fromUtf16(units.data(), static_cast<qsizetype>(units.size()));
}

inline TextValue FromQt(const QString& text) {
    return UnitsToGbk(std::u16string_view(reinterpret_cast<const char16_t*>(text.utf16()),
                                          static_cast<size_t>(text.size())));
}

// Text written in the source as UTF-8, such as a design name (services/controls.h).
inline QString FromUtf8(std::string_view utf8) {
    return QString::fromUtf8(utf8.data(), static_cast<qsizetype>(utf8.size()));
}

}  // namespace rivano::ui
