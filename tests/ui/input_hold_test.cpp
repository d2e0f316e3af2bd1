// What the hold lets through while a transfer runs, event sequence by event
// sequence: the drag handles and the live buttons pass, everything that
// could start a command waits, and no press is decided by an earlier one.

#include <QPushButton>
#include <QtTest>

#include <map>
#include <memory>

#include "tests/support/qt_test_main.h"
#include "ui/transfer_hold.h"
#include "ui/widgets.h"

using namespace rivano;

namespace {

// Notes which input events reach a widget.
class Arrivals final : public QObject {
public:
    int count = 0;

protected:
    // Counts input that gets as far as the widget's own filters, then swallows it, so that a click
    // which passes does not also work the button. Other events go on to the widget, which still
    // has to be shown and painted.
    bool eventFilter(QObject*, QEvent* event) override {
        if (!ui::IsInput(event->type())) return false;
        ++count;
        return true;  // the test watches arrivals, nothing more
    }
};

// Counts its paints.
class Painted final : public QWidget {
public:
    using QWidget::QWidget;
    // Tests note this number before an action and compare afterwards, because the first showing
    // already paints.
    int paints = 0;

protected:
    void paintEvent(QPaintEvent*) override { ++paints; }
};

}  // namespace

// All slots share one window, built in initTestCase with three targets: a picture, an ordinary
// button and a button marked live. The input tests push events through Send() under an InputHold;
// the frame tests add widgets of their own to the window, count their paints under a FrameHold and
// delete them at the end.
class InputHoldTest : public QObject {
    Q_OBJECT

private:
    std::unique_ptr<ui::DesignWindow> window_;
    // The window owns these widgets as its children, so the pointers are good until
    // cleanupTestCase resets it.
    std::map<QString, QWidget*> targets_;
    // One counter for each target, under the same name, so that an arrival is credited to the
    // right widget.
    std::map<QString, std::unique_ptr<Arrivals>> arrivals_;
    QPointingDevice* touch_ = nullptr;

    // Sends one event of a sequence; true when it reached its widget.
    bool Send(const QString& step) {
        // A step reads kind:target, so "press:button" sends a left press to the target named
        // button. An unknown target throws from at(); an unknown kind sends nothing and would read
        // as held.
        const QString kind = step.section(u':', 0, 0), name = step.section(u':', 1, 1);
        QWidget* w = targets_.at(name);
        Arrivals& seen = *arrivals_.at(name);
        // sendEvent returns after delivery, so comparing the count before and after tells whether
        // this very event got through. One that is held and delivered later no longer changes the
        // answer.
        const int before = seen.count;
        const QPointF at(5, 5), global = w->mapToGlobal(QPoint(5, 5));
        auto mouse = [&](QEvent::Type type, Qt::MouseButton button, Qt::MouseButtons buttons) {
            // The first button argument is the one that changed, the second the set still down
            // after the event. Hence a release names the left button but has none down.
            QMouseEvent e(type, at, global, button, buttons, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
        };
        if (kind == "press") mouse(QEvent::MouseButtonPress, Qt::LeftButton, Qt::LeftButton);
        if (kind == "rightpress")  // the right button, while the left one is down
            mouse(QEvent::MouseButtonPress, Qt::RightButton, Qt::LeftButton | Qt::RightButton);
        // A drag and a hover are the same event type and differ just in the buttons held down,
        // which is what the hold has to tell them apart by.
        if (kind == "drag") mouse(QEvent::MouseMove, Qt::NoButton, Qt::LeftButton);
        if (kind == "hover") mouse(QEvent::MouseMove, Qt::NoButton, Qt::NoButton);
        if (kind == "release") mouse(QEvent::MouseButtonRelease, Qt::LeftButton, Qt::NoButton);
        if (kind == "double") mouse(QEvent::MouseButtonDblClick, Qt::LeftButton, Qt::LeftButton);
        if (kind == "wheel") {
            // The angle is counted in eighths of a degree: 120 is 15 degrees, one notch of a
            // common wheel.
            QWheelEvent e(at, global, {}, {0, 120}, Qt::NoButton, Qt::NoModifier,
                          Qt::NoScrollPhase, false);
            QApplication::sendEvent(w, &e);
        }
        if (kind == "key") {
            QKeyEvent e(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
            QApplication::sendEvent(w, &e);
        }
        if (kind == "touch") {
            QEventPoint point(0, QEventPoint::Pressed, at, global);
            QTouchEvent e(QEvent::TouchBegin, touch_, Qt::NoModifier, {point});
            QApplication::sendEvent(w, &e);
        }
        return seen.count > before;
    }

private slots:
    void initTestCase() {
        window_ = std::make_unique<ui::DesignWindow>(QStringLiteral("HoldWindow"),
                                                     QStringLiteral("hold"), QSize(300, 200), false);
        auto* picture = new ui::PictureBox(QStringLiteral("picture"), window_.get(), {0, 0, 100, 50});
        auto* button = new QPushButton(QStringLiteral("category"), window_.get());
        button->setGeometry(100, 0, 100, 50);
        auto* close = new QPushButton(QStringLiteral("close"), window_.get());
        close->setGeometry(200, 0, 100, 50);
        // This mark is the one difference in kind between the two push buttons, and the reason why
        // the rows below expect "pp" for close and "hh" for the category.
        ui::MarkLive(close);
        targets_ = {{"picture", picture}, {"button", button}, {"close", close}};
        for (auto& [name, w] : targets_) {
            w->setMouseTracking(true);  // so that hovering reaches them at all
            arrivals_[name] = std::make_unique<Arrivals>();
            w->installEventFilter(arrivals_[name].get());
        }
        touch_ = QTest::createTouchDevice();
        window_->show();
        // The frame tests count real paints, which a window not yet on the screen would not get.
        QVERIFY(QTest::qWaitForWindowExposed(window_.get()));
    }

    void cleanupTestCase() { window_.reset(); }

    void sequences_data() {
        QTest::addColumn<QStringList>("steps");
        QTest::addColumn<QString>("passed");  // one letter a step: p passed, h held
        QTest::newRow("click on a category") << QStringList{"press:button", "release:button"} << "hh";
        QTest::newRow("drag by a picture")
            << QStringList{"press:picture", "drag:picture", "release:picture"} << "ppp";
        // The letters line up with the steps: three p for the drag, then h for the press and h for
        // the release on the category.
        QTest::newRow("drag, then a click on a category")
            << QStringList{"press:picture", "drag:picture", "release:picture", "press:button",
                           "release:button"}
            << "ppphh";
        // The picture's press never gets its release, yet the next press must be judged by its own
        // target. If the earlier one still counted, the category's click would slip through as
        // part of the drag.
        QTest::newRow("release of a drag lost, then a click on a category")
            << QStringList{"press:picture", "drag:picture", "press:button", "release:button"}
            << "pphh";
        // The same the other way round: a held press without a release must not hold back the drag
        // that follows.
        QTest::newRow("release of a click lost, then a drag")
            << QStringList{"press:button", "press:picture", "drag:picture", "release:picture"}
            << "hppp";
        // The left button is still down from the picture, so the right press starts no new
        // sequence and passes, though it lands on a target whose own presses are held.
        QTest::newRow("a second button during a drag goes with the drag")
            << QStringList{"press:picture", "rightpress:button", "release:picture"} << "ppp";
        QTest::newRow("double click on a category")
            << QStringList{"press:button", "release:button", "double:button", "release:button"}
            << "hhhh";
        QTest::newRow("close button") << QStringList{"press:close", "release:close"} << "pp";
        QTest::newRow("hover") << QStringList{"hover:button", "hover:picture"} << "pp";
        QTest::newRow("wheel") << QStringList{"wheel:button"} << "h";
        QTest::newRow("key") << QStringList{"key:button"} << "h";
        QTest::newRow("touch") << QStringList{"touch:button"} << "h";
    }

    void sequences() {
        QFETCH(QStringList, steps);
        QFETCH(QString, passed);
        QString seen;
        {
            // The hold covers just the steps. It must be gone before the events are processed
            // below, so that what it kept is delivered within this row and does not reach the
            // counters during the next.
            ui::InputHold hold;
            for (const QString& step : steps) seen += Send(step) ? u'p' : u'h';
        }
        QCOMPARE(seen, passed);
        QCoreApplication::processEvents();  // what was held arrives now
    }

    void heldInputArrivesAfterwardsInOrder() {
        std::vector<QString> order;
        auto* button = qobject_cast<QPushButton*>(targets_.at("button"));
        // The counter swallows input, so with it in place the button would never emit pressed or
        // released. It is put back at the end of the test.
        button->removeEventFilter(arrivals_.at("button").get());
        connect(button, &QPushButton::pressed, this, [&] { order.push_back("pressed"); });
        connect(button, &QPushButton::released, this, [&] { order.push_back("released"); });
        {
            ui::InputHold hold;
            Send("press:button");
            Send("release:button");
            QVERIFY(order.empty());
        }
        // Delivery comes through the event loop, so the test waits for it. Comparing the whole
        // list checks the order and also that neither signal came twice.
        QTRY_COMPARE(order, (std::vector<QString>{"pressed", "released"}));
        button->installEventFilter(arrivals_.at("button").get());
    }

    // While frames are held, neither a posted update nor a repaint draws;
    // what was asked for is drawn once the hold ends or its time is up.
    void framesWaitForTheirHold_data() {
        QTest::addColumn<bool>("synchronous");
        QTest::newRow("update") << false;
        QTest::newRow("repaint, as a clicked button does") << true;
    }
    void framesWaitForTheirHold() {
        QFETCH(bool, synchronous);
        auto* canvas = new Painted(window_.get());
        canvas->setGeometry(0, 100, 100, 50);
        canvas->show();
        QTRY_VERIFY(canvas->paints > 0);
        // Lets paints still under way finish before the count is taken; a late one would otherwise
        // look like a frame that escaped the hold.
        QCoreApplication::processEvents();
        int before = canvas->paints;
        {
            // An hour is far beyond the test's run, so here it is the end of the scope that frees
            // the frame.
            const ui::FrameHold hold(std::chrono::hours(1));
            synchronous ? canvas->repaint() : canvas->update();
            // The second round takes in whatever the first one posted.
            QCoreApplication::processEvents();
            QCoreApplication::processEvents();
            QCOMPARE(canvas->paints, before);
        }
        // Exactly one paint for the one request: if the count stood at 1, it stays 1 during the
        // hold and becomes 2 after it.
        QTRY_COMPARE(canvas->paints, before + 1);
        before = canvas->paints;
        // This hold lives to the end of the slot, so the paint awaited below can come just from
        // its 20 ms running out.
        const ui::FrameHold timed(std::chrono::milliseconds(20));
        synchronous ? canvas->repaint() : canvas->update();
        QCOMPARE(canvas->paints, before);
        QTRY_COMPARE(canvas->paints, before + 1);
        delete canvas;
    }

    // A hold begun inside another (a transfer started by a button's
    // release) keeps the controls for its own time, past the first's.
    void aHoldInsideAnotherKeepsItsTime() {
        auto* canvas = new Painted(window_.get());
        canvas->setGeometry(0, 100, 100, 50);
        canvas->show();
        QTRY_VERIFY(canvas->paints > 0);
        QCoreApplication::processEvents();
        const int before = canvas->paints;
        {
            const ui::FrameHold outer(std::chrono::milliseconds(20));
            {
                const ui::FrameHold inner(std::chrono::hours(1));
                canvas->update();
                QTest::qWait(200);  // well past the outer hold's time
                QCOMPARE(canvas->paints, before);
            }
            // The inner hold has ended, and the outer object still exists but its 20 ms are long
            // over, so the waiting frame must be drawn without the outer scope closing.
            QTRY_COMPARE(canvas->paints, before + 1);
        }
        delete canvas;
    }

    // A spared widget (the player) draws on through a hold, and so does
    // what lies over it; the controls beside it wait.
    void aSparedWidgetDrawsThroughAHold_data() {
        QTest::addColumn<QString>("probe");
        QTest::addColumn<bool>("drawsMeanwhile");
        QTest::newRow("the spared widget") << "spared" << true;
        QTest::newRow("a message over it") << "over" << true;
        QTest::newRow("a control beside it") << "beside" << false;
    }
    void aSparedWidgetDrawsThroughAHold() {
        QFETCH(QString, probe);
        QFETCH(bool, drawsMeanwhile);
        auto* pane = new QWidget(window_.get());
        pane->setGeometry(0, 100, 300, 100);
        auto* player = new Painted(pane);
        player->setGeometry(0, 0, 150, 100);
        // The player alone is spared by name. The message over it has to draw because of where it
        // lies, without a call of its own.
        ui::SpareFrames(player);
        auto* over = new Painted(pane);
        // Made after the player, so stacked above it, and wholly inside its 150 by 100 area: it
        // spans 20 to 70 across and 20 to 50 down. The control beside starts at 200, clear of the
        // player.
        over->setGeometry(20, 20, 50, 30);
        auto* beside = new Painted(pane);
        beside->setGeometry(200, 0, 50, 50);
        pane->show();
        Painted* watched = probe == "spared" ? player : probe == "over" ? over : beside;
        QTRY_VERIFY(watched->paints > 0);
        QCoreApplication::processEvents();
        const int before = watched->paints;
        {
            const ui::FrameHold hold(std::chrono::hours(1));
            watched->update();
            if (drawsMeanwhile) {
                // Asks for more paints and not for exactly one, since widgets that overlap can be
                // redrawn along with each other.
                QTRY_VERIFY(watched->paints > before);
            } else {
                QCoreApplication::processEvents();
                QCoreApplication::processEvents();
                QCOMPARE(watched->paints, before);
            }
        }
        // For the control beside, this shows that the update asked for during the hold was kept
        // and not lost; the two others have already passed it.
        QTRY_VERIFY(watched->paints > before);
        delete pane;
    }
};

// Unlike a test of plain functions, this one needs the full application, since it makes widgets,
// delivers events and waits for paints.
RIVANO_QTEST_MAIN(InputHoldTest)
#include "input_hold_test.moc"
