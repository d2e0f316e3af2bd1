#include "app/main_window.h"

#include <QApplication>
#include <QFile>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>

#include "directory/catalogue.h"
#include "directory/directory.h"
#include "ui/input_hold.h"
#include "ui/window_system.h"

namespace rivano {
namespace {

using ui::PictureBox;
using Fit = ui::PictureBox::Fit;

const QColor kSeparator(200, 200, 200);
const QColor kBar(236, 236, 236);
const QColor kChannelText(120, 120, 120);
const QColor kWindowButtonText(130, 130, 130);

QString Utf8(std::string_view s) {
    return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size()));
}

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

}  // namespace

MainWindow::MainWindow()
    : DesignWindow(QStringLiteral("MainWindow"), QStringLiteral("RivanoTV"), QSize(1064, 667),
                   false) {
    setAutoFillBackground(true);
    QPalette p = palette();
    p.setColor(QPalette::Window, Qt::white);
    setPalette(p);

    // Controls in design order: a later one lies on top of an earlier one.
    auto* icon = new PictureBox(QStringLiteral("icon"), this, {3, 3, 103, 29});
    icon->SetPixmap(Picture("logo.png"), Fit::Stretch);
    new PictureBox(QStringLiteral("分割线3"), this, {630, 7, 1, 21}, kSeparator);
    auto* login = new ui::FlatButton(QStringLiteral("按钮_登录"), QStringLiteral("登录"), this,
                                     {665, 0, 35, 35}, 12, kChannelText);
    login->setEnabled(false);
    new PictureBox(QStringLiteral("分割线2"), this, {700, 7, 1, 21}, kSeparator);
    auto* searchFrame = new PictureBox(QStringLiteral("背景框_搜索栏"), this, {710, 5, 200, 25},
                                       QColor(120, 120, 120));
    new PictureBox(QStringLiteral("背景框_搜索栏1"), searchFrame, {711, 6, 5, 23}, Qt::white);
    auto* search = new QLineEdit(searchFrame);
    search->setObjectName(QStringLiteral("编辑框_搜索栏"));
    search->setAccessibleName(QStringLiteral("搜索栏"));
    ui::PlaceInWindowCoordinates(search, {716, 6, 183, 23});
    search->setFrame(false);
    search->setFont(ui::DesignFont(12, false));
    search->setEnabled(false);
    QPalette searchPalette = search->palette();
    searchPalette.setColor(QPalette::Disabled, QPalette::Base, Qt::white);
    search->setPalette(searchPalette);
    new PictureBox(QStringLiteral("背景框_搜索栏2"), searchFrame, {899, 6, 10, 23}, Qt::white);
    auto* searchButton = new PictureBox(QStringLiteral("按钮_搜索"), this, {915, 3, 29, 29});
    searchButton->SetPixmap(Picture("search.png"), Fit::Stretch);
    searchButton->setEnabled(false);
    searchButton->setAccessibleName(QStringLiteral("搜索"));
    new PictureBox(QStringLiteral("分割线1"), this, {950, 7, 1, 21}, kSeparator);
    auto* minimise = new ui::FlatButton(QStringLiteral("按钮_最小化"), QStringLiteral("-"), this,
                                        {994, 0, 35, 35}, 29, kWindowButtonText);
    auto* close = new ui::FlatButton(QStringLiteral("按钮_关闭"), QStringLiteral("×"), this,
                                     {1029, 0, 35, 35}, 21, kWindowButtonText);
    // Minimising and closing work even while a page downloads.
    ui::MarkLive(minimise);
    ui::MarkLive(close);

    auto* bar = new PictureBox(QStringLiteral("背景框"), this, {0, 35, 1064, 700}, kBar);
    auto* home = new PictureBox(QStringLiteral("图片框_主页"), bar, {50, 38, 30, 30});
    home->SetPixmap(Picture("home.png"), Fit::Stretch);
    auto channel = [&](const char* name, const QString& text, int x) {
        return new ui::FlatButton(QString::fromUtf8(name), text, bar, {x, 40, 100, 30}, 12,
                                  kChannelText);
    };
    channel("按钮_主页", QStringLiteral("主页"), 80);
    auto* games = channel("按钮_游戏", Utf8(kMenuTitles[0]), 180);
    auto* lumora = channel("按钮_Lumora", Utf8(kMenuTitles[1]), 280);
    auto* tekvani = channel("按钮_Tekvani", Utf8(kMenuTitles[2]), 380);
    int x = 480;
    for (const CategoryEntry& entry : Catalogue) {
        if (entry.menu != CategoryMenu::Button) continue;
        auto* button = new ui::FlatButton(Utf8(entry.button), ui::ToQt(entry.Label()), bar,
                                          {x, 40, 100, 30}, 12, kChannelText);
        const int number = entry.number;
        connect(button, &QPushButton::clicked, this, [number] { ChooseCategory(number); });
        x += 100;
    }
    new PictureBox(QStringLiteral("分割线4"), bar, {0, 75, 1064, 1}, QColor(192, 192, 192));
    auto* page = new PictureBox(QStringLiteral("主页"), bar, {0, 76, 1064, 659}, kBar);
    new ui::Browser(QStringLiteral("超文本浏览框1"), page, {8, 84, 773, 542});
    auto* playerPlaceholder =
        new PictureBox(QStringLiteral("图片框1"), page, {8, 84, 773, 542}, kBar);
    playerPlaceholder->SetPixmap(Picture("player-placeholder.png"), Fit::OwnSizeAtTopLeft);
    auto* cover = new PictureBox(QStringLiteral("图片框2"), page, {800, 85, 248, 194}, Qt::white);
    auto* coverPlaceholder = new PictureBox(QStringLiteral("图片框3"), cover, {800, 85, 248, 195});
    coverPlaceholder->SetPixmap(Picture("preview-placeholder.png"), Fit::Stretch);
    auto* rooms = new ui::ReportList(QStringLiteral("超级列表框1"), page, {800, 280, 248, 347});
    connect(rooms, &ui::ReportList::clicked4, this, [] { ShowRoom(); });

    for (int m = 0; m < 3; ++m) {
        menus_[m] = new QMenu(Utf8(kMenuTitles[m]), this);
        menus_[m]->setObjectName(Utf8(kMenuTitles[m]));
        menus_[m]->setFont(ui::DesignFont(12, false));
    }
    for (const CategoryEntry& entry : Catalogue) {
        if (entry.menu == CategoryMenu::Button) continue;
        QAction* action = menus_[static_cast<int>(entry.menu)]->addAction(ui::ToQt(entry.Label()));
        entries_.insert(action, entry.number);
    }

    connect(games, &QPushButton::clicked, this, &MainWindow::OnGamesButton);
    connect(lumora, &QPushButton::clicked, this, &MainWindow::OnLumoraButton);
    connect(tekvani, &QPushButton::clicked, this, &MainWindow::OnTekvaniButton);
    connect(minimise, &QPushButton::clicked, this, &MainWindow::OnMinimiseButton);
    connect(close, &QPushButton::clicked, this, &MainWindow::OnCloseButton);
}

void MainWindow::PopUp(int menuIndex) {
    if (QAction* chosen = PopupMenu(this, menus_[menuIndex])) ChooseCategory(EntryOf(chosen));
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
    SetWindowState(this, 2);
}
void MainWindow::OnCloseButton() {
    ExitProgram(0);
}

void RegisterWindows() {
    RegisterWindowDesign(QStringLiteral("SplashWindow"), [] {
        auto* splash = new ui::DesignWindow(QStringLiteral("SplashWindow"),
                                            QStringLiteral("RivanoTV"), QSize(536, 299), true);
        auto* picture = new PictureBox(QStringLiteral("图片框1"), splash, {0, 0, 640, 496});
        const PictureFile file = FileOf("splash.gif");
        QFile gif(file.path);
        ByteSet bytes;
        if (gif.open(QIODevice::ReadOnly)) {
            const QByteArray data = gif.readAll();
            bytes.assign(data.begin(), data.end());
        }
        picture->SetPictureBytes(bytes, ui::PictureBox::Fit::OwnSizeAtTopLeft, file.pixelRatio);
        auto* timer = new QTimer(splash);
        timer->setObjectName(QStringLiteral("时钟1"));
        timer->setInterval(2000);
        QObject::connect(timer, &QTimer::timeout, splash, &OnSplashTimer);
        timer->start();
        return splash;
    });
    RegisterWindowDesign(QStringLiteral("MainWindow"), [] { return new MainWindow; });
}

void OnSplashTimer() {
    LoadWindow(QStringLiteral("MainWindow"));
    DestroyWindow(QStringLiteral("SplashWindow"));
}

}  // namespace rivano
