#pragma once

// The real main window for a GUI test: opened as the program opens it, on
// the real Internet layer, and its room list clicked as a user clicks it.

#include <QTest>
#include "ui/widgets.h"

#include "app/main_window.h"
#include "services/controls.h"
#include "ui/browser.h"
#include "ui/widgets.h"
#include "ui/window_system.h"
#include "web/internet.h"

namespace rivano::test {

// Null when the window did not come up; otherwise shown, with the browser
// joined to it.
inline MainWindow* OpenMainWindow() {
    InitInternet();
    RegisterWindows();
    auto* main = qobject_cast<MainWindow*>(LoadWindow(QStringLiteral("MainWindow")));
    if (!main || !QTest::qWaitForWindowExposed(main)) return nullptr;
    auto* browser =
        main->findChild<QWidget*>(ui::FromUtf8(controls::main_window::kBrowser));
    return browser && QTest::qWaitFor([browser] { return browser->isVisible(); }) ? main : nullptr;
}

// A left click on the title of the list's row.
inline void ClickRow(ui::ReportList* list, int row) {
    list->RowCount();  // the rows taken in are shown
    QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                      list->visualRect(list->model()->index(row, 1)).center());
}

// The page of a single room whose room page is at `roomPath` and whose
// cover is at `coverUrl`.
inline std::string OneRoomPage(const std::string& roomPath, const std::string& coverUrl) {
    return "<a href=\"/" + roomPath + "\" class=\"list\" title=\"t\"><img data-original=\"" +
           coverUrl + "\"><b class=\"title\">one</b></a>";
}

}  // namespace rivano::test
