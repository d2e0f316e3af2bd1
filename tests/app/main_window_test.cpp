#include <QAccessible>
#include <QLineEdit>
#include <QMenu>
#include <QTimer>
#include <QtTest>

#include <X11/keysym.h>

#include "app/main_window.h"
#include "directory/catalogue.h"
#include "directory/directory.h"
#include "tests/support/loads.h"
#include "tests/support/drag.h"
#include "tests/support/loopback_http.h"
#include "tests/support/menus.h"
#include "tests/support/qt_test_main.h"
#include "tests/support/raw_server.h"
#include "ui/browser.h"
#include "ui/widgets.h"
#include "ui/window_system.h"

using namespace rivano;

class MainWindowTest : public QObject {
    Q_OBJECT

private:
    QPointer<MainWindow> main_;
    test::LoopbackHttp<> http_;

    QWidget* Control(const QString& name) { return main_->findChild<QWidget*>(name); }

private slots:
    void initTestCase() {
        SetServices(&QtServices());
        RegisterWindows();
        http_.server.Get(R"(/(.*))", [](const httplib::Request&, httplib::Response& res) {
            // Long enough for the load to hold the window's input a while.
            std::this_thread::sleep_for(std::chrono::milliseconds(400));
            res.set_content(
                "<a href=\"/r\" class=\"list\" title=\"t\"><img data-original=\"/c\"><b "
                "class=\"title\">one</b></a>",
                "text/html");
        });
        QVERIFY(http_.Start());
        SiteRoot = http_.url("/");
    }

    // Every function but the splash's own finds the main window loaded,
    // whether or not the splash test ran before it.
    void init() {
        if (QTest::currentTestFunction() == QByteArray("splashHandsOverToMainOnce")) return;
        if (!main_) main_ = qobject_cast<MainWindow*>(LoadWindow(QStringLiteral("MainWindow")));
        QVERIFY(main_);
        QVERIFY(QTest::qWaitForWindowExposed(main_));
        // The browser joins the window right after the window's first frame.
        QTRY_VERIFY(Control(QStringLiteral("超文本浏览框1"))->isVisible());
    }

    // What a function started finishes within it: no load of one shows in
    // the next.
    void cleanup() { QVERIFY(test::LoadsSettle()); }

    void splashHandsOverToMainOnce() {
        delete main_;
        QElapsedTimer clock;
        clock.start();
        QWidget* splash = LoadWindow(QStringLiteral("SplashWindow"));
        QVERIFY(splash);
        QCOMPARE(splash->size(), QSize(536, 299));
        QVERIFY(splash->windowFlags() & Qt::FramelessWindowHint);
        auto* picture = splash->findChild<ui::PictureBox*>(QStringLiteral("图片框1"));
        QVERIFY(picture);
        QCOMPARE(picture->geometry(), QRect(0, 0, 640, 496));
        auto* movie = picture->findChild<QMovie*>();
        QVERIFY(movie);
        QCOMPARE(movie->frameCount(), 15);
        QCOMPARE(movie->currentPixmap().size(), QSize(536, 300));
        auto* timer = splash->findChild<QTimer*>(QStringLiteral("时钟1"));
        QVERIFY(timer && timer->isActive());
        QCOMPARE(timer->interval(), 2000);
        QPointer<QWidget> watched = splash;
        QPointer<QTimer> ticking = timer;

        QTRY_VERIFY_WITH_TIMEOUT(FindWindow(QStringLiteral("MainWindow")) != nullptr, 10000);
        QVERIFY(clock.elapsed() >= 1900);
        // Gone right after the hand-over, and its timer with it: no second
        // tick can load a second main window.
        QTRY_VERIFY(watched.isNull());
        QVERIFY(ticking.isNull());
        int mains = 0;
        for (QWidget* w : QApplication::topLevelWidgets())
            if (qobject_cast<MainWindow*>(w)) ++mains;
        QCOMPARE(mains, 1);
        main_ = qobject_cast<MainWindow*>(FindWindow(QStringLiteral("MainWindow")));
        QVERIFY(main_);
        QVERIFY(QTest::qWaitForWindowExposed(main_));
    }

    void window() {
        QCOMPARE(main_->size(), QSize(1064, 667));
        QCOMPARE(main_->minimumSize(), main_->maximumSize());
        QVERIFY(main_->windowFlags() & Qt::FramelessWindowHint);
        QCOMPARE(main_->windowTitle(), QStringLiteral("RivanoTV"));
        QCOMPARE(main_->palette().color(QPalette::Window), QColor(Qt::white));
        // For the README (scripts/screenshots): the window as the user first sees it.
        const QString out = qEnvironmentVariable("RIVANO_SCREENSHOT_DIR");
        if (!out.isEmpty()) QVERIFY(main_->grab().save(out + QStringLiteral("/main-window.png")));
    }

    void layout_data() {
        QTest::addColumn<QString>("kind");
        QTest::addColumn<QString>("container");
        QTest::addColumn<QRect>("geometry");  // window coordinates
        auto row = [](const char* name, const char* kind, const char* container, QRect r) {
            QTest::newRow(name) << QString::fromLatin1(kind) << QString::fromUtf8(container) << r;
        };
        row("icon", "rivano::ui::PictureBox", "MainWindow", {3, 3, 103, 29});
        row("分割线3", "rivano::ui::PictureBox", "MainWindow", {630, 7, 1, 21});
        row("按钮_登录", "rivano::ui::FlatButton", "MainWindow", {665, 0, 35, 35});
        row("分割线2", "rivano::ui::PictureBox", "MainWindow", {700, 7, 1, 21});
        row("背景框_搜索栏", "rivano::ui::PictureBox", "MainWindow", {710, 5, 200, 25});
        row("背景框_搜索栏1", "rivano::ui::PictureBox", "背景框_搜索栏", {711, 6, 5, 23});
        row("编辑框_搜索栏", "QLineEdit", "背景框_搜索栏", {716, 6, 183, 23});
        row("背景框_搜索栏2", "rivano::ui::PictureBox", "背景框_搜索栏", {899, 6, 10, 23});
        row("按钮_搜索", "rivano::ui::PictureBox", "MainWindow", {915, 3, 29, 29});
        row("分割线1", "rivano::ui::PictureBox", "MainWindow", {950, 7, 1, 21});
        row("按钮_最小化", "rivano::ui::FlatButton", "MainWindow", {994, 0, 35, 35});
        row("按钮_关闭", "rivano::ui::FlatButton", "MainWindow", {1029, 0, 35, 35});
        row("背景框", "rivano::ui::PictureBox", "MainWindow", {0, 35, 1064, 700});
        row("图片框_主页", "rivano::ui::PictureBox", "背景框", {50, 38, 30, 30});
        row("按钮_主页", "rivano::ui::FlatButton", "背景框", {80, 40, 100, 30});
        row("按钮_游戏", "rivano::ui::FlatButton", "背景框", {180, 40, 100, 30});
        row("按钮_Lumora", "rivano::ui::FlatButton", "背景框", {280, 40, 100, 30});
        row("按钮_Tekvani", "rivano::ui::FlatButton", "背景框", {380, 40, 100, 30});
        row("按钮_体育频道", "rivano::ui::FlatButton", "背景框", {480, 40, 100, 30});
        row("按钮_大杂烩", "rivano::ui::FlatButton", "背景框", {580, 40, 100, 30});
        row("按钮_电视台", "rivano::ui::FlatButton", "背景框", {680, 40, 100, 30});
        row("分割线4", "rivano::ui::PictureBox", "背景框", {0, 75, 1064, 1});
        row("主页", "rivano::ui::PictureBox", "背景框", {0, 76, 1064, 659});
        row("超文本浏览框1", "rivano::ui::Browser", "主页", {8, 84, 773, 542});
        row("图片框1", "rivano::ui::PictureBox", "主页", {8, 84, 773, 542});
        row("图片框2", "rivano::ui::PictureBox", "主页", {800, 85, 248, 194});
        row("图片框3", "rivano::ui::PictureBox", "图片框2", {800, 85, 248, 195});
        row("超级列表框1", "rivano::ui::ReportList", "主页", {800, 280, 248, 347});
    }

    void layout() {
        QFETCH(QString, kind);
        QFETCH(QString, container);
        QFETCH(QRect, geometry);
        QWidget* w = Control(QString::fromUtf8(QTest::currentDataTag()));
        QVERIFY(w);
        QCOMPARE(QString::fromLatin1(w->metaObject()->className()), kind);
        QCOMPARE(w->parentWidget()->objectName(), container);
        QCOMPARE(QRect(w->mapTo(main_, QPoint(0, 0)), w->size()), geometry);
        QVERIFY(w->isVisible() ||
                w->parentWidget()->objectName() == QStringLiteral("背景框_搜索栏"));
    }

    void stackingAndState() {
        // A later-listed control lies on top of an earlier one.
        QWidget* page = Control(QStringLiteral("主页"));
        const QObjectList& children = page->children();
        QVERIFY(children.indexOf(Control(QStringLiteral("图片框1"))) >
                children.indexOf(Control(QStringLiteral("超文本浏览框1"))));
        QVERIFY(page->childAt(100, 100) != Control(QStringLiteral("超文本浏览框1")));
        QVERIFY(!Control(QStringLiteral("按钮_登录"))->isEnabled());
        QVERIFY(!Control(QStringLiteral("编辑框_搜索栏"))->isEnabled());
        QVERIFY(!Control(QStringLiteral("按钮_搜索"))->isEnabled());
        QVERIFY(Control(QStringLiteral("图片框1"))->isVisible());
        QVERIFY(Control(QStringLiteral("图片框3"))->isVisible());
        QCOMPARE(QtServices().ListRowCount("超级列表框1"), 0);
        QVERIFY(!qobject_cast<ui::PictureBox*>(Control(QStringLiteral("图片框2")))->HasPicture());
        QVERIFY(
            qobject_cast<ui::Browser*>(Control(QStringLiteral("超文本浏览框1")))->url().isEmpty());
    }

    void buttonLook() {
        auto* close = qobject_cast<QPushButton*>(Control(QStringLiteral("按钮_关闭")));
        QCOMPARE(close->text(), QStringLiteral("×"));
        QCOMPARE(close->font().pixelSize(), 21);
        QVERIFY(close->font().bold());
        QCOMPARE(
            qobject_cast<QPushButton*>(Control(QStringLiteral("按钮_最小化")))->font().pixelSize(),
            29);
        QCOMPARE(
            qobject_cast<QPushButton*>(Control(QStringLiteral("按钮_游戏")))->font().pixelSize(),
            12);
        QCOMPARE(close->palette().color(QPalette::ButtonText), QColor(130, 130, 130));
        QCOMPARE(qobject_cast<QPushButton*>(Control(QStringLiteral("按钮_游戏")))
                     ->palette()
                     .color(QPalette::ButtonText),
                 QColor(120, 120, 120));
    }

    void buttonTextColours_data() {
        QTest::addColumn<QColor>("normal");
        QTest::newRow("按钮_游戏") << QColor(120, 120, 120);
        QTest::newRow("按钮_电视台") << QColor(120, 120, 120);
        QTest::newRow("按钮_关闭") << QColor(130, 130, 130);
    }

    void buttonTextColours() {
        // The text takes its colour, and RGB(170, 170, 170) under the pointer;
        // the background stays what lies beneath.
        QFETCH(QColor, normal);
        auto* b = qobject_cast<QPushButton*>(Control(QString::fromUtf8(QTest::currentDataTag())));
        auto count = [](const QImage& image, QColor c) {
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x) n += image.pixelColor(x, y) == c;
            return n;
        };
        const QImage plain = b->grab().toImage();
        QVERIFY(count(plain, normal) > 5);
        QCOMPARE(count(plain, QColor(170, 170, 170)), 0);
        const QColor corner = plain.pixelColor(1, 1);
        // The pointer comes from elsewhere in the window, as a hand brings it.
        QCursor::setPos(main_->mapToGlobal(QPoint(500, 640)));
        QTRY_VERIFY(!b->underMouse());
        QCursor::setPos(b->mapToGlobal(b->rect().center()));
        QTRY_VERIFY(b->underMouse());
        // Under a window manager the pointer's first way in can arrive as the
        // end of the manager's own grab, which Qt takes for no hover; a move
        // within the button, as a hand makes anyway, is one.
        QCursor::setPos(b->mapToGlobal(b->rect().center() + QPoint(1, 0)));
        // The hover look can trail the pointer's entry by a frame.
        QImage hovered;
        QTRY_VERIFY((hovered = b->grab().toImage(), count(hovered, QColor(170, 170, 170)) > 5));
        QCursor::setPos(main_->mapToGlobal(QPoint(500, 640)));
        QTRY_VERIFY(!b->underMouse());
        QCOMPARE(count(hovered, normal), 0);
        QCOMPARE(hovered.pixelColor(1, 1), corner);
    }

    void accessibleNames_data() {
        QTest::addColumn<QString>("name");
        for (const char* button : {"按钮_登录", "按钮_主页", "按钮_游戏", "按钮_Lumora", "按钮_Tekvani",
                                   "按钮_体育频道", "按钮_大杂烩", "按钮_电视台"}) {
            QTest::newRow(button) << QString();  // the button's own text
        }
        // Named for what they do where their text is a sign.
        QTest::newRow("按钮_最小化") << QStringLiteral("最小化");
        QTest::newRow("按钮_关闭") << QStringLiteral("关闭");
        QTest::newRow("超级列表框1") << QStringLiteral("房间列表");
        QTest::newRow("按钮_搜索") << QStringLiteral("搜索");
        QTest::newRow("图片框2") << QStringLiteral("封面预览");
        QTest::newRow("超文本浏览框1") << QStringLiteral("播放器");
        QTest::newRow("游戏") << QStringLiteral("游戏");  // a menu, by its button's text
    }

    void accessibleNames() {
        QFETCH(QString, name);
        QWidget* w = Control(QString::fromUtf8(QTest::currentDataTag()));
        QVERIFY(w);
        if (auto* button = qobject_cast<QPushButton*>(w); button && name.isEmpty())
            name = button->text();
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(w);
        QVERIFY(a);
        QCOMPARE(a->text(QAccessible::Name), name);
    }

    // A room is read as the screen shows its title: a title of thousands
    // of characters is cut where its cell cuts it.
    void aRoomIsReadAsItsCellShowsIt() {
        const QString whole = QString(5000, u'长');
        RoomRows rows;
        rows.InsertRow();
        rows.SetCell(0, 1, ui::FromQt(whole));
        rows.InsertRow();
        rows.SetCell(1, 1, ui::FromQt(QStringLiteral("短标题")));
        QtServices().ListSwapRows("超级列表框1", rows);
        auto* list = qobject_cast<ui::ReportList*>(Control(QStringLiteral("超级列表框1")));
        QAccessibleInterface* a = QAccessible::queryAccessibleInterface(list);
        QVERIFY(a && a->childCount() >= 2);
        const QString heard = a->child(0)->text(QAccessible::Name);
        QVERIFY2(heard.size() < 40 && heard.endsWith(u'…'), qPrintable(heard));
        QVERIFY(whole.startsWith(heard.chopped(1)));
        QCOMPARE(a->child(1)->text(QAccessible::Name), QStringLiteral("短标题"));
        QtServices().ListClear("超级列表框1");
    }

    void menus_data() {
        QTest::addColumn<int>("menu");
        QTest::addColumn<QStringList>("items");
        QTest::addColumn<int>("firstEntry");
        QTest::newRow("游戏") << 0 << QStringList{"英雄联盟",     "炉石传说",   "DOTA2",
                                                  "穿越火线",     "魔兽世界",   "风暴英雄",
                                                  "星际争霸",     "格斗游戏",   "主机游戏",
                                                  "地下城与勇士", "怀旧游戏",   "手机游戏",
                                                  "暗黑破坏神3",  "足球竞技",   "使命召唤OL",
                                                  "守望先锋",     "CS:GO",      "魔兽争霸",
                                                  "跑跑卡丁车",   "怪物猎人ol", "逆战",
                                                  "我的世界",     "竞速游戏",   "棋牌娱乐",
                                                  "综合游戏",     "坦克世界"}
                              << 1;
        QTest::newRow("Lumora") << 1 << QStringList{"全民星秀", "御宅职人", "户外直播", "Music+",
                                                    "AKB48",    "SNH48",    "乃木坂46", "桌游密室"}
                                << 27;
        QTest::newRow("Tekvani") << 2 << QStringList{"玩数码", "玩汽车", "玩金融", "科学探索"}
                                 << 35;
    }

    void menus() {
        QFETCH(int, menu);
        QFETCH(QStringList, items);
        QFETCH(int, firstEntry);
        QMenu* m = main_->Menu(menu);
        QCOMPARE(m->title(), QString::fromUtf8(QTest::currentDataTag()));
        const QList<QAction*> actions = m->actions();
        QCOMPARE(actions.size(), items.size());
        for (int i = 0; i < actions.size(); ++i) {
            QCOMPARE(actions[i]->text(), items[i]);
            QCOMPARE(main_->EntryOf(actions[i]), firstEntry + i);
        }
    }

    void popupAtPointerAndDismissLoadsNothing_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<QPoint>("at");
        QTest::newRow("games left") << "按钮_游戏" << QPoint(5, 5);
        QTest::newRow("games right") << "按钮_游戏" << QPoint(90, 22);
        QTest::newRow("tekvani") << "按钮_Tekvani" << QPoint(50, 15);
    }

    void popupAtPointerAndDismissLoadsNothing() {
        QFETCH(QString, button);
        QFETCH(QPoint, at);
        QWidget* b = Control(button);
        const QPoint global = b->mapToGlobal(at);
        QCursor::setPos(global);
        QTRY_COMPARE(QCursor::pos(), global);
        QPoint shownAt;
        const TextValue before = PageText = "untouched";
        QVERIFY(test::WithPopupMenu(b, at, [&](QMenu* menu) {
            shownAt = menu->pos();
            menu->close();
        }));
        QCOMPARE(shownAt, global + QPoint(3, 3));
        QCOMPARE(PageText, before);  // dismissing loads nothing
    }

    // A hand clicks the button, then the entry, and the pointer stays
    // where the entry was: the button shows its plain colour again.
    void hoverEndsWhenTheMenuCloses_data() {
        QTest::addColumn<QString>("button");
        QTest::addColumn<int>("entry");
        QTest::addColumn<bool>("leaveLost");
        QTest::newRow("games, an entry") << "按钮_游戏" << 2 << false;
        QTest::newRow("tekvani, an entry") << "按钮_Tekvani" << 0 << false;
        // As on desktops where the button never hears that the pointer went
        // over to the menu.
        QTest::newRow("games, the leave lost") << "按钮_游戏" << 2 << true;
    }

    void hoverEndsWhenTheMenuCloses() {
        QFETCH(QString, button);
        QFETCH(int, entry);
        QFETCH(bool, leaveLost);
        auto* b = qobject_cast<QPushButton*>(Control(button));
        auto grey = [b] {
            const QImage image = b->grab().toImage();
            int n = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    n += image.pixelColor(x, y) == QColor(170, 170, 170);
            return n;
        };
        const QPoint at = b->rect().center();
        struct LostLeave : QObject {
            QWidget* button;
            bool eventFilter(QObject* menu, QEvent* e) override {
                if (e->type() == QEvent::Hide) {
                    button->setAttribute(Qt::WA_UnderMouse, true);
                    menu->removeEventFilter(this);
                }
                return false;
            }
        } lostLeave;
        lostLeave.button = b;
        bool chosen = false;
        QTimer poll;
        poll.setInterval(10);
        connect(&poll, &QTimer::timeout, &poll, [&] {
            auto* menu = qobject_cast<QMenu*>(QApplication::activePopupWidget());
            if (chosen || !menu || !menu->isVisible()) return;
            chosen = true;
            poll.stop();
            // Once the menu has gone, the button is left believing the pointer
            // is still over it.
            if (leaveLost) menu->installEventFilter(&lostLeave);
            test::Click(menu, menu->actionGeometry(menu->actions().at(entry)).center());
        });
        poll.start();
        test::Click(b, at);
        QTRY_VERIFY(chosen);
        QTRY_VERIFY(!QApplication::activePopupWidget());
        QVERIFY(!b->rect().contains(b->mapFromGlobal(QCursor::pos())));
        QTRY_VERIFY(!b->underMouse());
        QTRY_COMPARE(grey(), 0);
    }

    void dragging_data() {
        QTest::addColumn<bool>("moves");
        QTest::newRow("icon") << true;
        QTest::newRow("背景框") << true;
        QTest::newRow("图片框_主页") << true;
        QTest::newRow("图片框1") << true;
        QTest::newRow("图片框3") << true;
        QTest::newRow("按钮_主页") << false;
        QTest::newRow("超级列表框1") << false;
    }

    void dragging() {
        QFETCH(bool, moves);
        QWidget* w = Control(QString::fromUtf8(QTest::currentDataTag()));
        QWidget* target = qobject_cast<QAbstractScrollArea*>(w)
                              ? qobject_cast<QAbstractScrollArea*>(w)->viewport()
                              : w;
        main_->move(100, 100);
        QTRY_COMPARE(main_->pos(), QPoint(100, 100));
        test::Drag(target, QPoint(4, 4), QPoint(30, 20));
        // The drag moves the window by the hand's way, or not at all.
        QTRY_COMPARE(main_->pos(), moves ? QPoint(130, 120) : QPoint(100, 100));
    }

    // A keyboard-only visit with real keys: Tab and Shift+Tab go through
    // the controls in order (the player not before it has a page), Down on
    // a menu button opens its menu under the button with the first item
    // active, Esc closes it, Enter on a category button loads it, and Enter
    // on a room opens it, where keys alone only select.
    void aKeyboardReachesEverything() {
        auto* list = qobject_cast<ui::ReportList*>(Control(QStringLiteral("超级列表框1")));
        auto* browser = qobject_cast<ui::Browser*>(Control(QStringLiteral("超文本浏览框1")));
        // As in a window that has opened no room yet, whatever ran before.
        browser->setEnabled(false);
        main_->activateWindow();
        QTRY_VERIFY(main_->isActiveWindow());
        auto focused = [] {
            QWidget* w = QApplication::focusWidget();
            return w ? w->objectName() : QString();
        };
        const QStringList order = {"按钮_主页",     "按钮_游戏",   "按钮_Lumora", "按钮_Tekvani",
                                   "按钮_体育频道", "按钮_大杂烩", "按钮_电视台", "按钮_最小化",
                                   "按钮_关闭",     "超级列表框1"};
        // From wherever the focus is, to the first button.
        Control(order.front())->setFocus(Qt::OtherFocusReason);
        QStringList forward = {focused()};
        for (int i = 1; i <= order.size(); ++i) {
            test::PressKey(XK_Tab);
            QTRY_VERIFY(focused() != forward.back());
            forward << focused();
        }
        QCOMPARE(forward, order + QStringList{order.front()});
        test::PressKey(XK_Tab, XK_Shift_L);
        QTRY_COMPARE(focused(), order.back());

        // Down on a menu button: its menu under it, its first item active.
        Control(QStringLiteral("按钮_游戏"))->setFocus(Qt::TabFocusReason);
        const QWidget* games = Control(QStringLiteral("按钮_游戏"));
        QPoint menuAt;
        bool firstActive = false;
        QVERIFY(test::WhenMenuUp([] { test::PressKey(XK_Down); },
                                 [&](QMenu* menu) {
                                     menuAt = menu->pos();
                                     firstActive = menu->activeAction() == menu->actions().first();
                                     test::PressEscape(menu);
                                 }));
        QCOMPARE(menuAt, games->mapToGlobal(QPoint(0, games->height())));
        QVERIFY(firstActive);
        QCOMPARE(list->RowCount(), 0);

        // Enter on a category button loads it; Tab then reaches its room.
        Control(QStringLiteral("按钮_体育频道"))->setFocus(Qt::TabFocusReason);
        QTRY_COMPARE(focused(), QStringLiteral("按钮_体育频道"));
        if (!PageRegex) PageRegex = std::make_unique<RegexObject>();  // made by start-up
        test::PressKey(XK_Return);
        QTRY_COMPARE(list->RowCount(), 1);
        Control(QStringLiteral("按钮_关闭"))->setFocus(Qt::TabFocusReason);
        test::PressKey(XK_Tab);
        QTRY_COMPARE(focused(), QStringLiteral("超级列表框1"));
        QCOMPARE(list->currentIndex().row(), 0);
        QCOMPARE(list->currentIndex().column(), 1);  // the titles', never a hidden one
        test::PressKey(XK_End);
        test::PressKey(XK_Home);
        QCOMPARE(list->currentIndex().column(), 1);
        QVERIFY(!browser->isEnabled());  // selected by keys: nothing opened
        test::PressKey(XK_Return);
        QTRY_VERIFY(browser->isEnabled());
        QTRY_VERIFY(!browser->Message().isEmpty());  // this room has no player: said so
        test::PressKey(XK_Tab);
        QTRY_VERIFY(browser->hasFocus() || browser->isAncestorOf(QApplication::focusWidget()));
    }

    // A screen reader's press of a menu button opens its menu under the
    // button, as a key does, not at the pointer wherever it is.
    void aScreenReadersPressOpensTheMenuUnderItsButton() {
        QWidget* games = Control(QStringLiteral("按钮_游戏"));
        QCursor::setPos(main_->mapToGlobal(QPoint(600, 400)));
        QPoint menuAt;
        QString name;
        QAccessibleInterface* button = QAccessible::queryAccessibleInterface(games);
        QVERIFY(button && button->actionInterface());
        QVERIFY(test::WhenMenuUp(
            [button] {
                button->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
            },
            [&](QMenu* menu) {
                menuAt = menu->pos();
                name = QAccessible::queryAccessibleInterface(menu)->text(QAccessible::Name);
                menu->close();
            }));
        QCOMPARE(menuAt, games->mapToGlobal(QPoint(0, games->height())));
        QCOMPARE(name, QStringLiteral("游戏"));
    }

    void minimiseAndEsc() {
        QTest::keyClick(main_, Qt::Key_Escape);
        QVERIFY(main_->isVisible());
        QTest::mouseClick(Control(QStringLiteral("按钮_最小化")), Qt::LeftButton);
        QTRY_VERIFY(main_->isMinimized());
        main_->showNormal();
    }

    // A build for the demo site, started with the demo site down, says so
    // in its list from the start, with what to do.
    void theDemoSitesBuildSaysAtOnceWhenTheSiteIsDown() {
        const test::RefusedPort demo(8917, std::chrono::seconds(90));
        if (!demo.ok()) QSKIP("port 8917 is in use here");
        const TextValue before = std::exchange(SiteRoot, TextValue("http://127.0.0.1:8917/"));
        delete main_;
        main_ = qobject_cast<MainWindow*>(LoadWindow(QStringLiteral("MainWindow")));
        SiteRoot = before;
        QVERIFY(main_);
        auto* list = main_->findChild<ui::ReportList*>(QStringLiteral("超级列表框1"));
        QVERIFY(list);
        QTRY_COMPARE(list->Message(),
                     QStringLiteral("演示网站没有运行\n请先启动 rivanotv-demo-site（127.0.0.1:8917）"));
    }
};

RIVANO_QTEST_MAIN(MainWindowTest)
#include "main_window_test.moc"
