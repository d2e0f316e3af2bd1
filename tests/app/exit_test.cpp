// How the real process ends, scenario by scenario, and that it says nothing
// on the way.

#include <QProcess>
#include <QtTest>

class ExitTest : public QObject {
    Q_OBJECT

private slots:
    void ends_data() {
        QTest::addColumn<QString>("scenario");
        QTest::addColumn<int>("exitCode");
        QTest::addColumn<QStringList>("said");
        QTest::newRow("Esc on the splash: code 0, released once, no main window")
            << "splash-esc" << 0 << QStringList{"released"};
        QTest::newRow("close button: code 0, released once")
            << "close-button" << 0 << QStringList{"released"};
        QTest::newRow("system close of the main window: code 0, released once")
            << "system-close" << 0 << QStringList{"released"};
        QTest::newRow("failed allocation: the box, then -1, nothing released")
            << "out-of-memory" << 255 << QStringList{"box"};
        QTest::newRow("a visit from splash through a category and a room to close: quiet")
            << "session" << 0 << QStringList{"listed", "playing", "released"};
    }

    void ends() {
        QFETCH(QString, scenario);
        QFETCH(int, exitCode);
        QFETCH(QStringList, said);
        QProcess probe;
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
        // The program itself prints nothing, on either channel.
        QCOMPARE(QString::fromUtf8(probe.readAllStandardError()), QString());
    }
};

QTEST_GUILESS_MAIN(ExitTest)
#include "exit_test.moc"
