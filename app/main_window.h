#pragma once

#include <QHash>
#include <QPointer>

#include "ui/browser.h"
#include "ui/widgets.h"

class QAction;
class QMenu;

namespace rivano {

// The working window: top strip, channel bar with its three menus, player
// area, cover preview and room list, exactly as designed.
class MainWindow : public ui::DesignWindow {
    Q_OBJECT
public:
    MainWindow();

    QMenu* Menu(int index) const { return menus_[index]; }
    // The catalogue entry a menu item stands for.
    int EntryOf(QAction* action) const { return entries_.value(action, 0); }

public slots:
    void OnGamesButton();
    void OnLumoraButton();
    void OnTekvaniButton();
    void OnMinimiseButton();
    void OnCloseButton();

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    void PopUp(int menuIndex);

    ui::Browser* browser_ = nullptr;
    QMenu* menus_[3] = {};
    QPointer<QWidget> opener_;  // the button of the menu up
    QHash<QAction*, int> entries_;
};

// Registers the two window designs with the toolkit.
void RegisterWindows();

// The splash timer's periodic event: the main window first, then the
// splash window goes once this handler has returned.
void OnSplashTimer();

}  // namespace rivano
