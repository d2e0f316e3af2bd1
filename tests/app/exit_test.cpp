// How the real process ends, scenario by scenario, and that it says nothing
// and writes nothing on the way.

#include <QDirIterator>
#include <QProcess>
#include <QTemporaryDir>

#include <cstring>

#include "tests/support/qtest.h"

class ExitTest : public QObject {
    Q_OBJECT

private slots:
    void ends_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("Esc on the splash: code 0, released once, no main window")
            << "splash-esc" << 0 << QStringList{"released"};
        QTest::newRow("Esc on the splash once the browser engine is up: the same, quietly")
            << "splash-esc-late" << 0 << QStringList{"released"};
        QTest::newRow("close button: code 0, released once")
            << "close-button" << 0 << QStringList{"released"};
        QTest::newRow("system close of the main window: code 0, released once")
            << "system-close" << 0 << QStringList{"released"};
        QTest::newRow("Ctrl+Q: as the close button, code 0, released once")
            << "ctrl-q" << 0 << QStringList{"released"};
        QTest::newRow("Ctrl+W: as the close button, code 0, released once")
            << "ctrl-w" << 0 << QStringList{"released"};
        QTest::newRow("failed allocation: the box, then -1, nothing released")
            << "out-of-memory" << 255 << QStringList{"box"};
        QTest::newRow("no converter for code page 936: the box before any window, then -1")
            << "no-code-page" << 255 << QStringList{"box"};
        QTest::newRow(
            "a visit from splash through a category and a room to close: quiet, "
            "the main window mapped once")
            << "session" << 0 << QStringList{"listed", "one native window", "playing", "released"};
        // Each moment of a visit, by every way a desktop closes a program:
        // code 0, the exit routine run once, whatever a worker does. (Alt+F4
        // on the full-screen player leaves full screen, as Esc does: a page
        // that keeps the keyboard never keeps the screen.)
        const std::pair<const char*, bool> moments[] = {
            {"idle", false}, {"transfer", true},  {"match", true},
            {"cover", true}, {"room-page", true}, {"full-screen", false}};
        for (const auto& [moment, working] : moments)
            for (const char* how : {"button", "wm", "ctrl-q", "ctrl-w", "alt-f4"})
                if (std::strcmp(moment, "full-screen") != 0 || std::strcmp(how, "alt-f4") != 0)
                QTest::addRow("close at %s by %s", moment, how)
                    << QStringLiteral("close-%1-by-%2").arg(moment, how) << 0
                    << QStringList{
                           working ? "closed while work runs" : "closed with nothing running",
                           "released"};
        QTest::newRow("no display: one line on stderr naming what is missing, code 1")
            << "no-display" << 1 << QStringList{};
        QTest::newRow("a Wayland display with no compositor: one line, code 1, no abort")
            << "no-compositor" << 1 << QStringList{};
    }

    void ends() {
        QFETCH(QString, scenario);
        QFETCH(int, exitCode);
        QFETCH(QStringList, said);
#if defined(__SANITIZE_ADDRESS__) || defined(__has_feature) && __has_feature(address_sanitizer)
        // The address sanitizer reports an allocation the size of the
        // address space itself, before the program's own handler sees it.
        if (scenario == "out-of-memory") QSKIP("the address sanitizer reports it first");
#endif
        // A home and XDG folders of its own, to find them still empty after.
        QTemporaryDir home;
        QVERIFY(home.isValid());
        const QStringList folders = {"home", "cache", "config", "data", "state", "runtime"};
        for (const QString& f : folders) QVERIFY(QDir(home.path()).mkdir(f));
        QFile::setPermissions(home.filePath("runtime"),
                              QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner);
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        // No session bus, as on a bare X session: nothing may start one.
        env.remove("DBUS_SESSION_BUS_ADDRESS");
        env.insert("HOME", home.filePath("home"));
        env.insert("XDG_CACHE_HOME", home.filePath("cache"));
        env.insert("XDG_CONFIG_HOME", home.filePath("config"));
        env.insert("XDG_DATA_HOME", home.filePath("data"));
        env.insert("XDG_STATE_HOME", home.filePath("state"));
        env.insert("XDG_RUNTIME_DIR", home.filePath("runtime"));
        const bool noDisplay = scenario == "no-display" || scenario == "no-compositor";
        if (noDisplay) {
            env.remove("DISPLAY");
            env.remove("WAYLAND_DISPLAY");
            env.remove("QT_QPA_PLATFORM");
        }
        if (scenario == "no-compositor") env.insert("WAYLAND_DISPLAY", "rivano-nowhere");

        QProcess probe;
        probe.setProcessEnvironment(env);
        probe.setProcessChannelMode(QProcess::SeparateChannels);
        probe.start(QStringLiteral(APP_PROBE), {scenario});
        QVERIFY(probe.waitForStarted());
        if (!probe.waitForFinished(60000)) {
            probe.kill();
            probe.waitForFinished();
            QFAIL("the program did not end");
        }
        QCOMPARE(probe.exitStatus(), QProcess::NormalExit);
        QCOMPARE(probe.exitCode(), exitCode);
        const QStringList lines =
            QString::fromUtf8(probe.readAllStandardOutput()).split('\n', Qt::SkipEmptyParts);
        QCOMPARE(lines, said);
        // The program itself prints nothing, on either channel, and keeps no files.
        QCOMPARE(QString::fromUtf8(probe.readAllStandardError()),
                 !noDisplay ? QString()
                 : scenario == "no-display"
                     ? QStringLiteral(
                           "rivanotv: no display: neither DISPLAY nor WAYLAND_DISPLAY is set\n")
                     : QStringLiteral("rivanotv: no display: no Wayland compositor listens at "
                                      "WAYLAND_DISPLAY\n"));
        // Nothing it started outlives it (a bus daemon launched for it would
        // carry its home).
        const QByteArray ownHome = "HOME=" + home.filePath("home").toLocal8Bit();
        QDirIterator processes("/proc", QDir::Dirs | QDir::NoDotAndDotDot);
        while (processes.hasNext()) {
            QFile variables(processes.next() + "/environ");
            if (!variables.open(QIODevice::ReadOnly)) continue;
            if (variables.readAll().split('\0').contains(ownHome))
                QFAIL(qPrintable("a process outlives the program: " + variables.fileName()));
        }
        for (const QString& f : folders) {
            QDirIterator it(home.filePath(f),
                            QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot,
                            QDirIterator::Subdirectories);
            if (it.hasNext()) QFAIL(qPrintable("the program wrote " + it.next()));
        }
    }
};

QTEST_GUILESS_MAIN(ExitTest)
#include "exit_test.moc"
