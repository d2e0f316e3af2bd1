// The real main window against the demo site on a free port, driven by
// real input events.

#include <httplib.h>

#include <QMenu>
#include <QTemporaryDir>
#include <QWebEngineView>
#include <QtTest>

#include <utility>

#include "app/main_window.h"
#include "demo-site/demo_site.h"
#include "directory/catalogue.h"
#include "directory/directory.h"
#include "tests/support/loads.h"
#include "tests/support/menus.h"
#include "tests/support/program_state.h"
#include "tests/support/qt_test_main.h"
#include "ui/widgets.h"
#include "ui/window_system.h"
#include "web/codepage.h"
#include "web/html_references.h"
#include "web/internet.h"

using namespace rivano;

// One demo site and one main window serve the whole run: initTestCase starts the site before it
// builds the window, and the slots after it share both. A slot clicks a category or a row, waits
// for LoadsSettle, then compares the widgets and the site's request log with the demo data. The
// log keeps growing from slot to slot, so a slot that counts requests has to call ClearRequests
// first.
class EndToEndTest : public QObject {
    Q_OBJECT

private:
    test::ScopedProgramState state_{&QtServices()};
    demo::DemoSite site_;
    MainWindow* main_ = nullptr;

    QWidget* Control(const char* name) {
        return main_->findChild<QWidget*>(QString::fromUtf8(name));
    }

    void ChooseFromMenu(const char* buttonName, int index, Qt::MouseButton button) {
        QVERIFY(test::ChooseFromMenu(Control(buttonName), index, button));
        QVERIFY(test::LoadsSettle());
    }

    // What the client itself asked for: the embedded browser's own requests
    // (the player page, its favicon) arrive whenever the browser makes them.
    std::vector<std::string> ClientRequests() {
        std::vector<std::string> out;
        // rfind with position 0 tests the start of the path and looks no further:
        // "/directory/game/DOTA2" is kept, "/player/4800" is left out.
        for (const std::string& r : site_.Requests())
            if (r.rfind("/directory/", 0) == 0 || r.rfind("/covers/", 0) == 0 ||
                r.rfind("/room/", 0) == 0)
                out.push_back(r);
        return out;
    }

    // Requests() hands out a copy: search one copy, not two.
    bool Requested(const std::string& path) {
        const auto requests = site_.Requests();
        return std::find(requests.begin(), requests.end(), path) != requests.end();
    }

    // Walks the log from its newest entry. With no directory request at all the answer is an empty
    // string, which fails the caller's comparison.
    std::string LastDirectoryRequest() {
        const auto requests = site_.Requests();
        for (auto it = requests.rbegin(); it != requests.rend(); ++it)
            if (it->rfind("/directory/", 0) == 0) return *it;
        return {};
    }

private slots:
    void initTestCase() {
        QVERIFY(site_.Start(0) > 0);
        SiteRoot = site_.root();
        InitInternet();
        RegisterWindows();
        main_ = qobject_cast<MainWindow*>(LoadWindow(QStringLiteral("MainWindow")));
        QVERIFY(main_);
        QVERIFY(QTest::qWaitForWindowExposed(main_));
    }

    void cleanupTestCase() {
        delete main_;
        site_.Stop();
    }

    void chooseDota2AndWatchARoom() {
        ChooseFromMenu("按钮_游戏", 2, Qt::LeftButton);
        QCOMPARE(LastDirectoryRequest(), std::string("/directory/game/DOTA2"));
        const auto rooms = demo::RoomsOf("directory/game/DOTA2");
        auto* list = qobject_cast<ui::ReportList*>(Control("超级列表框1"));
        // A mismatch returns here, before the loop uses the row number as an index into rooms.
        QCOMPARE(list->RowCount(), static_cast<int>(rooms.size()));
        for (int i = 0; i < list->RowCount(); ++i) {
            // The title as a browser shows it: "&amp;" in the page is "&".
            const std::string& title = rooms[static_cast<size_t>(i)].title;
            // The expected title takes the demo's UTF-8 through GBK before its references are
            // decoded, so a character that GBK lacks is replaced on this side of the comparison
            // too.
            QCOMPARE(list->Text(i, 1), ui::ToQt(DecodeHtmlReferences(Utf8ToGbk(title), false)));
            // Checked apart from the comparison above, which could still hold if the reference
            // were left undecoded on both sides.
            if (title.find("&amp;") != std::string::npos)
                QVERIFY(!list->Text(i, 1).contains(QStringLiteral("&amp;")));
            QCOMPARE(list->Text(i, 3),
                     QString::fromStdString(site_.root() + "room/" +
                                            std::to_string(rooms[static_cast<size_t>(i)].id)));
        }
        QVERIFY(Control("图片框1")->isVisible());

        // Empties the log so that the two requests counted below are the click's own.
        site_.ClearRequests();
        const int row = 3;
        QVERIFY(rooms[row].title.find("&amp;") != std::string::npos);
        QTest::mouseClick(list->viewport(), Qt::LeftButton, {},
                          list->visualRect(list->model()->index(row, 1)).center());
        QVERIFY(test::LoadsSettle());
        const auto requests = ClientRequests();
        QCOMPARE(requests.size(), size_t(2));
        // The cover is asked for before the room page. Its path is compared by its beginning, as
        // more may follow the id.
        QVERIFY(requests[0].rfind("/covers/" + std::to_string(rooms[row].id), 0) == 0);
        QCOMPARE(requests[1], "/room/" + std::to_string(rooms[row].id));
        auto* cover = qobject_cast<ui::PictureBox*>(Control("图片框2"));
        QVERIFY(cover->HasPicture());
        QCOMPARE(cover->CurrentPicture().size(), QSize(248, 194));
        QVERIFY(!Control("图片框3")->isVisible());
        QVERIFY(!Control("图片框1")->isVisible());
        const QString player =
            QString::fromStdString(site_.root() + "player/" + std::to_string(rooms[row].id));
        QCOMPARE(ui::ToQt(PlayerUrl), player);
        auto* browser = qobject_cast<QWebEngineView*>(Control("超文本浏览框1"));
        QCOMPARE(browser->url().toString(), player);
        // The browser asks for the player page in its own time, so the request is polled for, up
        // to 15 seconds, rather than expected at once.
        QTRY_VERIFY_WITH_TIMEOUT(Requested("/player/" + std::to_string(rooms[row].id)), 15000);
        QTRY_COMPARE_WITH_TIMEOUT(
            browser->title(), ui::ToQt(Utf8ToGbk(rooms[row].title)).replace("&amp;", "&"), 15000);
        // The player draws the title as the site's pages show it.
        QString shown;
        // The script's answer comes later, through the callback; QTRY_COMPARE runs the event loop
        // until shown has been filled in.
        browser->page()->runJavaScript(QStringLiteral("title"),
                                       [&](const QVariant& v) { shown = v.toString(); });
        QTRY_COMPARE(shown, browser->title());
        QVERIFY(!shown.contains(QLatin1String("&amp;")));

        const QString out = qEnvironmentVariable("RIVANO_SCREENSHOT_DIR");
        if (!out.isEmpty()) {
            // Once the player has drawn its picture: many colours, not a blank page.
            auto drawn = [browser] {
                const QImage shot = browser->grab().toImage();
                QSet<QRgb> colours;
                // Samples one pixel in 20 each way: a view of 1280 x 720 gives 64 x 36 = 2304
                // samples, and more than 50 colours among them count as drawn.
                for (int y = 0; y < shot.height(); y += 20)
                    for (int x = 0; x < shot.width(); x += 20) colours.insert(shot.pixel(x, y));
                return colours.size() > 50;
            };
            QTRY_VERIFY_WITH_TIMEOUT(drawn(), 15000);
            QVERIFY(main_->grab().save(out + QStringLiteral("/playing.png")));
        }
    }

    void rightButtonChoosesToo() {
        ChooseFromMenu("按钮_Lumora", 4, Qt::RightButton);
        QCOMPARE(LastDirectoryRequest(), std::string("/directory/game/akb48"));
    }

    void everyEntryRequestsItsUrl_data() {
        QTest::addColumn<int>("number");
        for (const CategoryEntry& entry : Catalogue)
            QTest::newRow(QByteArray(entry.labelUtf8.data(),
                                     static_cast<qsizetype>(entry.labelUtf8.size())))
                << entry.number;
    }

    // The site's video players play files of their own kinds only, by
    // their own names, from the folder it was given; nothing else there.
    void videoPlayersServeOnlyTheirOwnMedia_data() {
        QTest::addColumn<QString>("path");
        QTest::addColumn<bool>("withFolder");
        QTest::addColumn<int>("status");
        QTest::addColumn<QString>("body");  // a part of what comes
        QTest::newRow("a kind's file") << "/media/h264-720.mp4" << true << 200 << "h264 bytes";
        QTest::newRow("no folder given") << "/media/h264-720.mp4" << false << 404 << "";
        QTest::newRow("another file of the folder") << "/media/other.mp4" << true << 404 << "";
        // %2f is an encoded slash: once decoded, the path names the secret.mp4 that the test
        // writes beside the media folder.
        QTest::newRow("out of the folder") << "/media/..%2fsecret.mp4" << true << 404 << "";
        QTest::newRow("a kind's player")
            << "/player/4800/vp9-1080" << false << 200 << "/media/vp9-1080.mp4";
        QTest::newRow("no such kind") << "/player/4800/h265-720" << false << 404 << "";
    }

    void videoPlayersServeOnlyTheirOwnMedia() {
        QFETCH(QString, path);
        QFETCH(bool, withFolder);
        QFETCH(int, status);
        QFETCH(QString, body);
        QTemporaryDir root;
        QVERIFY(QDir(root.path()).mkdir(QStringLiteral("media")));
        const QString folder = root.filePath(QStringLiteral("media"));
        // other.mp4 and secret.mp4 really exist, so a 404 for them means refused, not absent. The
        // third name climbs out of media but stays inside the temporary root.
        for (const auto& [name, bytes] : {std::pair{"h264-720.mp4", "h264 bytes"},
                                          std::pair{"other.mp4", "other bytes"},
                                          std::pair{"../secret.mp4", "secret bytes"}}) {
            QFile file(folder + u'/' + QString::fromUtf8(name));
            QVERIFY(file.open(QIODevice::WriteOnly));
            file.write(bytes);
        }
        // The site has been running since initTestCase, so these rows rely on it reading the
        // variable after its start. The variable belongs to the whole process, hence the guard
        // below, which clears it even when a check returns early.
        if (withFolder)
            qputenv("RIVANOTV_DEMO_MEDIA", folder.toLocal8Bit());
        else
            qunsetenv("RIVANOTV_DEMO_MEDIA");
        auto restore = qScopeGuard([] { qunsetenv("RIVANOTV_DEMO_MEDIA"); });
        httplib::Client client("127.0.0.1", site_.port());
        const auto answer = client.Get(path.toStdString());
        QVERIFY(answer);
        QCOMPARE(answer->status, status);
        if (!body.isEmpty()) QVERIFY(answer->body.find(body.toStdString()) != std::string::npos);
    }

    void everyEntryRequestsItsUrl() {
        QFETCH(int, number);
        // Entry numbers start at 1, and entry n has to stand at position n - 1 of Catalogue.
        const CategoryEntry& entry = Catalogue[static_cast<size_t>(number - 1)];
        site_.ClearRequests();
        if (entry.menu == CategoryMenu::Button) {
            QTest::mouseClick(Control(entry.button.data()), Qt::LeftButton);
            QVERIFY(test::LoadsSettle());
        } else {
            // Indexed by the value of CategoryMenu, so these names must stay in the enum's order.
            static const char* const buttons[] = {"按钮_游戏", "按钮_Lumora", "按钮_Tekvani"};
            int index = 0;
            // An entry's place in its menu is the number of lower-numbered entries sharing that
            // menu: if a menu holds 4, 5 and 6, entry 6 gets index 2.
            for (const CategoryEntry& e : Catalogue)
                if (e.menu == entry.menu && e.number < entry.number) ++index;
            ChooseFromMenu(buttons[static_cast<int>(entry.menu)], index, Qt::LeftButton);
        }
        // The whole filtered log is compared, so a second client request fails the row just as a
        // wrong path does.
        QCOMPARE(ClientRequests(), std::vector<std::string>{"/" + std::string(entry.path)});
        // A page the site has: its rooms are listed, all of them.
        QVERIFY(!demo::RoomsOf(std::string(entry.path)).empty());
        // The room list was just checked not to be empty, so an empty table cannot pass as 0 equal
        // to 0.
        QCOMPARE(qobject_cast<ui::ReportList*>(Control("超级列表框1"))->RowCount(),
                 static_cast<int>(demo::RoomsOf(std::string(entry.path)).size()));
    }
};

RIVANO_QTEST_MAIN(EndToEndTest)
#include "end_to_end_test.moc"
