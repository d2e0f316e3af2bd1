#include "app/main_window.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QShortcut>
#include <QTimer>

#include <algorithm>
#include <cstdint>

#include "directory/catalogue.h"
#include "directory/directory.h"
#include "services/controls.h"
#include "ui/window_system.h"

namespace rivano {
namespace {

namespace names = controls::main_window;
using ui::PictureBox;
using Fit = ui::PictureBox::Fit;

const QColor kSeparator(200, 200, 200);
const QColor kLightGrey(236, 236, 236);  // the channel bar and the page beneath the player
const QColor kChannelText(120, 120, 120);
const QColor kWindowButtonText(130, 130, 130);

// One of the program's pictures, from its @2x file on a screen scaled by
// two or more, so that it is drawn sharp.
struct PictureFile {
    QString path;
    qreal pixelRatio;
};

PictureFile FileOf(const char* name) {
    QString path = QStringLiteral(":/pictures/") + QLatin1String(name);
    if (qApp->devicePixelRatio() < 1.5) return {path, 1.0};
    const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
    return {path.insert(dot, QLatin1String("@2x")), 2.0};
}

QPixmap Picture(const char* name) {
    const PictureFile file = FileOf(name);
    QPixmap picture(file.path);
    picture.setDevicePixelRatio(file.pixelRatio);
    return picture;
}

// While a menu is up it has the pointer, and the button that opened it is
// no longer under it: the button is told so as the menu comes up (it would
// keep its hover colour under the menu), and again as the menu goes where
// the pointer has left it meanwhile, which no one else would tell it.
void EndHover(QWidget* button) {
    if (!button || !button->testAttribute(Qt::WA_UnderMouse)) return;
    button->setAttribute(Qt::WA_UnderMouse, false);
    QEvent leave(QEvent::Leave);
    QCoreApplication::sendEvent(button, &leave);
    button->update();
}

void EndStaleHover(QWidget* button) {
    if (button && !button->rect().contains(button->mapFromGlobal(QCursor::pos())))
        EndHover(button);
}

}  // namespace

MainWindow::MainWindow()
    : DesignWindow(ui::FromUtf8(names::kWindow), QStringLiteral("RivanoTV"), QSize(1064, 667),
                   false) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    // Controls in design order: a later one lies on top of an earlier one.
    auto* icon = new PictureBox(ui::FromUtf8(names::kIcon), this, {3, 3, 103, 29});
    icon->SetPixmap(Picture("logo.png"), Fit::Stretch);
    icon->setAccessibleName(QStringLiteral("RivanoTV"));
    new PictureBox(ui::FromUtf8(names::kSeparator3), this, {630, 7, 1, 21}, kSeparator);
    auto* login = new ui::FlatButton(ui::FromUtf8(names::kLogin), QStringLiteral("登录"), this,
                                     {665, 0, 35, 35}, 12, kChannelText);
    login->setEnabled(false);
    new PictureBox(ui::FromUtf8(names::kSeparator2), this, {700, 7, 1, 21}, kSeparator);
    auto* searchFrame = new PictureBox(ui::FromUtf8(names::kSearchFrame), this, {710, 5, 200, 25},
                                       QColor(120, 120, 120));
    new PictureBox(ui::FromUtf8(names::kSearchFrameLeft), searchFrame, {711, 6, 5, 23}, Qt::white);
    auto* search = new QLineEdit(searchFrame);
    search->setObjectName(ui::FromUtf8(names::kSearchBox));
    search->setAccessibleName(QStringLiteral("搜索栏"));
    ui::PlaceInWindowCoordinates(search, {716, 6, 183, 23});
    search->setFrame(false);
    search->setFont(ui::DesignFont(12, false));
    search->setEnabled(false);
    QPalette searchPalette = search->palette();
    searchPalette.setColor(QPalette::Disabled, QPalette::Base, Qt::white);
    search->setPalette(searchPalette);
    new PictureBox(ui::FromUtf8(names::kSearchFrameRight), searchFrame, {899, 6, 10, 23},
                   Qt::white);
    auto* searchButton = new PictureBox(ui::FromUtf8(names::kSearchButton), this, {915, 3, 29, 29});
    searchButton->SetPixmap(Picture("search.png"), Fit::Stretch);
    searchButton->setEnabled(false);
    searchButton->setAccessibleName(QStringLiteral("搜索"));
    new PictureBox(ui::FromUtf8(names::kSeparator1), this, {950, 7, 1, 21}, kSeparator);
    auto* minimise = new ui::FlatButton(ui::FromUtf8(names::kMinimise), QStringLiteral("-"), this,
                                        {994, 0, 35, 35}, 29, kWindowButtonText);
    auto* close = new ui::FlatButton(ui::FromUtf8(names::kClose), QStringLiteral("×"), this,
                                     {1029, 0, 35, 35}, 21, kWindowButtonText);
    // Named for what they do, not for their signs.
    minimise->setAccessibleName(QStringLiteral("最小化"));
    close->setAccessibleName(QStringLiteral("关闭"));

    auto* bar = new PictureBox(ui::FromUtf8(names::kBar), this, {0, 35, 1064, 700}, kLightGrey);
    auto* home = new PictureBox(ui::FromUtf8(names::kHomePicture), bar, {50, 38, 30, 30});
    home->SetPixmap(Picture("home.png"), Fit::Stretch);
    auto channel = [&](std::string_view name, const QString& text, int x) {
        return new ui::FlatButton(ui::FromUtf8(name), text, bar, {x, 40, 100, 30}, 12,
                                  kChannelText);
    };
    channel(names::kHome, QStringLiteral("主页"), 80);
    auto* games = channel(names::kGames, ui::FromUtf8(kMenuTitles[0]), 180);
    auto* lumora = channel(names::kLumora, ui::FromUtf8(kMenuTitles[1]), 280);
    auto* tekvani = channel(names::kTekvani, ui::FromUtf8(kMenuTitles[2]), 380);
    int x = 480;
    for (const CategoryEntry& entry : Catalogue) {
        if (entry.menu != CategoryMenu::Button) continue;
        auto* button = new ui::FlatButton(ui::FromUtf8(entry.button), ui::ToQt(entry.Label()), bar,
                                          {x, 40, 100, 30}, 12, kChannelText);
        const int number = entry.number;
        connect(button, &QPushButton::clicked, this, [number] { ChooseCategory(number); });
        x += 100;
    }
    new PictureBox(ui::FromUtf8(names::kSeparator4), bar, {0, 75, 1064, 1}, QColor(192, 192, 192));
    auto* page = new PictureBox(ui::FromUtf8(names::kPage), bar, {0, 76, 1064, 659}, kLightGrey);
    // The browser lies under the player's placeholder until a room plays.
    // Its view's first frame costs a tenth of a second of rendering set-up,
    // so it joins the window just after the window's own first frame
    // (paintEvent), which then appears on the splash's tick.
    browser_ = new ui::Browser(ui::FromUtf8(names::kBrowser), page, {8, 84, 773, 542});
    browser_->setAccessibleName(QStringLiteral("播放器"));
    browser_->hide();
    auto* playerPlaceholder =
        new PictureBox(ui::FromUtf8(names::kPlayerPlaceholder), page, {8, 84, 773, 542}, kLightGrey);
    playerPlaceholder->SetPixmap(Picture("player-placeholder.png"), Fit::OwnSizeAtTopLeft);
    // What the picture says, for those who cannot see it; the window says
    // it too as it opens.
    playerPlaceholder->setAccessibleName(QStringLiteral("选择右侧的房间，开始观看直播"));
    setAccessibleDescription(playerPlaceholder->accessibleName());
    auto* cover =
        new PictureBox(ui::FromUtf8(names::kCoverBox), page, {800, 85, 248, 194}, Qt::white);
    cover->setAccessibleName(QStringLiteral("封面预览"));
    auto* coverPlaceholder =
        new PictureBox(ui::FromUtf8(names::kCoverPlaceholder), cover, {800, 85, 248, 195});
    coverPlaceholder->SetPixmap(Picture("preview-placeholder.png"), Fit::Stretch);
    auto* rooms = new ui::ReportList(ui::FromUtf8(names::kRoomList), page, {800, 280, 248, 347});
    // The cover is read as the cover of the room that opens.
    connect(rooms, &ui::ReportList::RowClicked, this, [this, rooms, cover] {
        const QString room = rooms->ShownText(rooms->currentIndex().row(), 1);
        cover->setAccessibleName(QStringLiteral("封面预览：") + room);
        setAccessibleDescription({});  // the placeholder's words are spent
        browser_->Opening(room);
        ShowRoom();
    });
    // What is loading is for this window alone.
    connect(this, &QObject::destroyed, qApp, [] { CutLoads(); });

    for (int m = 0; m < 3; ++m) {
        menus_[m] = new QMenu(ui::FromUtf8(kMenuTitles[m]), this);
        menus_[m]->setObjectName(ui::FromUtf8(kMenuTitles[m]));
        menus_[m]->setAccessibleName(ui::FromUtf8(kMenuTitles[m]));
        menus_[m]->setFont(ui::DesignFont(12, false));
    }
    for (const CategoryEntry& entry : Catalogue) {
        if (entry.menu == CategoryMenu::Button) continue;
        QAction* action = menus_[static_cast<int>(entry.menu)]->addAction(ui::ToQt(entry.Label()));
        entries_.insert(action, entry.number);
    }
    for (QMenu* menu : menus_) {
        connect(menu, &QMenu::triggered, this,
                [this](QAction* chosen) { ChooseCategory(EntryOf(chosen)); });
        connect(menu, &QMenu::aboutToHide, this, [this] { EndStaleHover(opener_); });
    }

    for (ui::FlatButton* opens : {games, lumora, tekvani}) opens->SetOpensMenu(true);
    // Tab goes through the channel buttons, minimise and close, the list and
    // the player; the player only once it has a page, as it lies hidden
    // under its placeholder until then.
    QList<QWidget*> order;
    for (auto* b : bar->findChildren<ui::FlatButton*>(Qt::FindDirectChildrenOnly)) order.append(b);
    std::sort(order.begin(), order.end(), [](QWidget* a, QWidget* b) { return a->x() < b->x(); });
    order << minimise << close << rooms << browser_;
    for (qsizetype i = 0; i + 1 < order.size(); ++i) setTabOrder(order[i], order[i + 1]);
    browser_->setEnabled(false);
    // The window opens with the focus in the list, as before any button
    // took the focus: no button shows a focus frame until Tab moves it.
    rooms->setFocus(Qt::OtherFocusReason);
    connect(games, &QPushButton::clicked, this, &MainWindow::OnGamesButton);
    connect(lumora, &QPushButton::clicked, this, &MainWindow::OnLumoraButton);
    connect(tekvani, &QPushButton::clicked, this, &MainWindow::OnTekvaniButton);
    connect(minimise, &QPushButton::clicked, this, &MainWindow::OnMinimiseButton);
    connect(close, &QPushButton::clicked, this, &MainWindow::OnCloseButton);
    // The keys desktop programs end with do what the close button does, in
    // any window of the program (the full-screen player's too).
    for (const QKeySequence& keys :
         {QKeySequence(Qt::CTRL | Qt::Key_Q), QKeySequence(Qt::CTRL | Qt::Key_W)}) {
        auto* quit = new QShortcut(keys, this);
        quit->setContext(Qt::ApplicationShortcut);
        connect(quit, &QShortcut::activated, this, &MainWindow::OnCloseButton);
    }
    GreetFromDemoSite();
}

void MainWindow::paintEvent(QPaintEvent* event) {
    ui::DesignWindow::paintEvent(event);
    if (browser_ && browser_->isHidden())
        QTimer::singleShot(0, browser_, [browser = browser_] { browser->show(); });
}

void MainWindow::PopUp(int menuIndex) {
    // The mouse's menu opens at the pointer; one opened from a key or by a
    // screen reader's press opens under its button.
    auto* button = qobject_cast<ui::FlatButton*>(sender());
    opener_ = button;
    PopupMenu(this, menus_[menuIndex], button && !button->ClickedByMouse() ? button : nullptr);
    EndHover(button);
}

void MainWindow::OnGamesButton() {
    PopUp(0);
}
void MainWindow::OnLumoraButton() {
    PopUp(1);
}
void MainWindow::OnTekvaniButton() {
    PopUp(2);
}
void MainWindow::OnMinimiseButton() {
    SetWindowState(this, WindowState::Minimised);
}
void MainWindow::OnCloseButton() {
    ExitProgram(0);
}

void RegisterWindows() {
    RegisterWindowDesign(ui::FromUtf8(controls::splash::kWindow), [] {
        auto* splash = new ui::DesignWindow(ui::FromUtf8(controls::splash::kWindow),
                                            QStringLiteral("RivanoTV"), QSize(536, 299), true);
        auto* picture =
            new PictureBox(ui::FromUtf8(controls::splash::kPicture), splash, {0, 0, 640, 496});
        const PictureFile file = FileOf("splash.gif");
        QFile gif(file.path);
        ByteSet bytes;
        if (gif.open(QIODevice::ReadOnly)) {
            const QByteArray data = gif.readAll();
            bytes.assign(data.begin(), data.end());
        }
        picture->SetPictureBytes(bytes, ui::PictureBox::Fit::OwnSizeAtTopLeft, file.pixelRatio);
        auto* timer = new QTimer(splash);
        timer->setObjectName(ui::FromUtf8(controls::splash::kTimer));
        timer->setInterval(2000);
        // A coarse timer may fire up to 5% either side of its period: the
        // main window is due 2000 ms after the splash, not 1900 or 2100.
        timer->setTimerType(Qt::PreciseTimer);
        QObject::connect(timer, &QTimer::timeout, splash, &OnSplashTimer);
        timer->start();
        // The browser engine takes a few hundred milliseconds to come up:
        // that happens while the splash shows (once its first frames are
        // up), not after its timer, so that the main window opens on time.
        QTimer::singleShot(300, splash, [] { ui::Browser::Prepare(); });
        return splash;
    });
    RegisterWindowDesign(ui::FromUtf8(names::kWindow), [] { return new MainWindow; });
}

void OnSplashTimer() {
    LoadWindow(ui::FromUtf8(names::kWindow));
    DestroyWindow(ui::FromUtf8(controls::splash::kWindow));
}

}  // namespace rivano
