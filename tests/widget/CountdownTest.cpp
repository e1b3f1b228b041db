/*
 * Drives the main window through its countdown without waiting for real time: a test sets a fake
 * clock, runs the tick by hand, then reads the labels, the countdown's state and the recorded
 * RunningChanged signals. Before each test init builds a fresh program, and three tests replace it
 * with one that has its own clock or wake. A countdown lasts one minute here, so a start at
 * 10:59:30 ends at 11:00:30. The test with the clock error leaves the ticking to the real timer
 * and waits for the results.
 */
#include "FakeWake.h"
#include "MessageBoxWatcher.h"
#include "SleepInhibitor.h"
#include "TestEnvironment.h"
#include "Unit1.h"

#include <QApplication>
#include <QLabel>
#include <QSignalSpy>
#include <QTest>
#include <QTimer>
#include <QToolButton>

// Start/Stop, the tick and the alarm of the main window, with the clock set by the test.
class CountdownTest : public QObject {
    Q_OBJECT

    FakeClock clock;
    // Declared after the clock, so it is destroyed first: the program goes on reading that clock
    // for as long as it lives.
    std::unique_ptr<Program> program;
    // Points into the program and owns nothing; a test that replaces the program has to set it
    // again.
    ui::TTea* window = nullptr;
    // Bound to the countdown of one program: after a replacement it hears nothing until a new spy
    // is made.
    std::unique_ptr<QSignalSpy> runningChanged;

    // Looked up by object name on each call, so the result follows the current window; a name that
    // is not there gives null.
    QLabel* label(const char* name) { return window->findChild<QLabel*>(name); }
    QToolButton* startStop() { return window->findChild<QToolButton*>("STB"); }
    QWidget* endPanel() { return window->findChild<QWidget*>("ENDP"); }
    QString buttonColour() { return startStop()->palette().color(QPalette::ButtonText).name(); }
    // Sets the clock before the tick, which reads it. The default of 2 ms is where a tick normally
    // lands, just after the second begins; 502 stands for the tick in the second half.
    void tickAt(int hour, int minute, int second, int millisecond = 2)
    {
        clock.set(hour, minute, second, millisecond);
        window->Timer1Timer();
    }
    // Counts the changes to "not running". A stop by hand sends the same signal as the alarm, so
    // tests that stop a countdown must count that stop as well.
    int alarms() const
    {
        return static_cast<int>(
            std::count_if(runningChanged->begin(), runningChanged->end(),
                          [](const QList<QVariant>& args) { return !args.at(0).toBool(); }));
    }

private slots:
    void init()
    {
        clock = FakeClock();
        program = std::make_unique<Program>(testEnvironment(clock.clock()));
        window = &program->window();
        new NoticeCloser(program->notice()); // the notice has tests of its own
        window->show();
        runningChanged = std::make_unique<QSignalSpy>(&program->countdown(),
                                                      &countdown::Countdown::RunningChanged);
    }
    // Leaves the window pointer dangling until the next init sets it.
    void cleanup()
    {
        runningChanged.reset();
        program.reset();
    }

    void tickShowsTheClock()
    {
        // Showing the window for the first time does not fill the clock; the first tick does.
        QVERIFY(label("TimeS")->text().isEmpty());
        tickAt(9, 5, 30);
        QCOMPARE(label("TimeS")->text(), QStringLiteral("09:05:30"));
        QVERIFY(label("ETIME")->text().isEmpty());
        tickAt(9, 5, 31);
        QCOMPARE(label("TimeS")->text(), QStringLiteral("09:05:31"));
    }

    void startShowsStopAndTheEndTime()
    {
        clock.set(10, 59, 30);
        window->STBClick();
        QVERIFY(program->countdown().state().Running);
        QCOMPARE(startStop()->text(), QStringLiteral("Stop"));
        QCOMPARE(buttonColour(), QStringLiteral("#00ff00"));
        QVERIFY(!endPanel()->isHidden());
        QCOMPARE(runningChanged->count(), 1);
        QCOMPARE(runningChanged->at(0).at(0).toBool(), true);
        QVERIFY(label("ETIME")->text().isEmpty()); // the next tick fills it
        tickAt(10, 59, 30, 502);
        QCOMPARE(label("ETIME")->text(), QStringLiteral("11:00:30"));
    }

    // A stop leaves the end time in the state, here 23:51:10, whereas the alarm clears it to
    // zeros.
    void stopHidesTheEndTimeAndKeepsIt()
    {
        clock.set(23, 50, 10);
        window->STBClick();
        tickAt(23, 50, 11);
        window->STBClick();
        QVERIFY(!program->countdown().state().Running);
        QCOMPARE(startStop()->text(), QStringLiteral("Start"));
        QCOMPARE(buttonColour(), QStringLiteral("#800000"));
        QVERIFY(endPanel()->isHidden());
        QCOMPARE(program->countdown().state().EndHour(), 23);
        QCOMPARE(program->countdown().state().EndMinute(), 51);
        QCOMPARE(program->countdown().state().EndSecond(), 10);
        QCOMPARE(runningChanged->count(), 2);
        // Ticks at the very end time that was kept, the moment at which a countdown still running
        // would fire.
        tickAt(23, 51, 10);
        QCOMPARE(alarms(), 1); // only the stop: an idle countdown never fires
    }

    // The first countdown ends by a stop and the second by its alarm; both ways have to clear the
    // reason. The reason names the end time right at the start, without waiting for a tick.
    void sleepIsHeldOffFromStartToStopAndToTheAlarm()
    {
        const auto* sleep = program->findChild<platform::SleepInhibitor*>();
        QVERIFY(sleep->reason().isEmpty());
        clock.set(10, 59, 30);
        window->STBClick();
        QCOMPARE(sleep->reason(), QStringLiteral("Steepora: Countdown bis 11:00:30"));
        window->STBClick();
        QVERIFY(sleep->reason().isEmpty());

        clock.set(23, 50, 10);
        window->STBClick();
        QCOMPARE(sleep->reason(), QStringLiteral("Steepora: Countdown bis 23:51:10"));
        tickAt(23, 51, 10);
        // One for the stop of the first countdown, one for the alarm of the second.
        QCOMPARE(alarms(), 2);
        QVERIFY(sleep->reason().isEmpty());
    }

    void alarmFiresOnceAtTheEndSecond()
    {
        clock.set(10, 59, 30);
        window->STBClick();
        // Half a second before the end the countdown must still run.
        tickAt(11, 0, 29, 502);
        QVERIFY(program->countdown().state().Running);
        tickAt(11, 0, 30, 2);
        QVERIFY(!program->countdown().state().Running);
        QCOMPARE(startStop()->text(), QStringLiteral("Start"));
        QVERIFY(endPanel()->isHidden());
        QCOMPARE(program->countdown().state().EndHour(), 0);
        QCOMPARE(program->countdown().state().EndMinute(), 0);
        QCOMPARE(program->countdown().state().EndSecond(), 0);
        // The second tick within the end second must not raise the alarm again.
        tickAt(11, 0, 30, 502);
        QCOMPARE(alarms(), 1);
        QCOMPARE(label("TimeS")->text(), QStringLiteral("11:00:30"));
    }

    void alarmAfterMidnight()
    {
        clock.set(23, 59, 30);
        window->STBClick();
        // The end is 00:00:30, a smaller time of day than this reading, so comparing the bare
        // times of day would fire here, half a minute early.
        tickAt(23, 59, 59);
        tickAt(0, 0, 0);
        QCOMPARE(label("ETIME")->text(), QStringLiteral("00:00:30"));
        QVERIFY(program->countdown().state().Running);
        tickAt(0, 0, 30);
        QCOMPARE(alarms(), 1);
    }

    // The end at 10:01:00 is never read, as the ticks jump from 10:00:30 to 10:45:00. Waiting for
    // an exact match of the end second would lose the alarm.
    void missedEndSecondFiresAtTheNextTick()
    {
        clock.set(10, 0, 0);
        window->STBClick();
        tickAt(10, 0, 30);
        tickAt(10, 45, 0); // the machine slept through the end
        QCOMPARE(alarms(), 1);
    }

    void clockSetBackwardsWaitsForTheEndTime()
    {
        clock.set(10, 0, 0);
        window->STBClick();
        tickAt(10, 0, 30);
        // The clock goes back an hour and a half minute. The end stays at 10:01:00 wall time, so
        // the countdown runs longer than its minute and neither fires now nor moves its end.
        tickAt(9, 0, 0);
        tickAt(9, 30, 0);
        QVERIFY(program->countdown().state().Running);
        tickAt(10, 0, 59);
        QVERIFY(program->countdown().state().Running);
        tickAt(10, 1, 0);
        QCOMPARE(alarms(), 1);
    }

    void ticksKeepInPhaseWithTheWallClock()
    {
        auto* timer = program->findChild<QTimer*>("Timer1");
        window->Timer1Timer();   // to the tray
        window->Options1Click(); // and back: the tick runs while the window is shown
        tickAt(8, 0, 0, 300);
        QVERIFY(timer->isActive());
        // From 300 ms it is 200 ms to the half second, plus the margin of 2 ms; the next tick then
        // lands at 502.
        QCOMPARE(timer->interval(), 202);
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
        tickAt(8, 0, 0, 502);
        // Already in phase: from 502 to 1002 is the plain interval.
        QCOMPARE(timer->interval(), 500);
    }

    // Idle in the tray the tick stands still; the window shows the right time the moment it
    // is back, and the tick runs while it is shown or a countdown runs.
    void tickStandsStillInTheTrayAndTheClockIsRightOnShow()
    {
        auto* timer = program->findChild<QTimer*>("Timer1");
        tickAt(9, 0, 0); // the first tick sends the window to the tray
        QVERIFY(!window->isVisible());
        QVERIFY(!timer->isActive());
        // No tick follows this change, so the label checked below can only come from showing the
        // window.
        clock.set(9, 30, 15, 600);
        window->Options1Click();
        QCOMPARE(label("TimeS")->text(), QStringLiteral("09:30:15"));
        QVERIFY(timer->isActive());
        window->Mini();
        QVERIFY(!timer->isActive());
        window->STBClick();
        // With this environment a hidden countdown keeps ticking; the next test supplies a wake,
        // and there the timer stops instead.
        QVERIFY(timer->isActive());
        // The window refuses to close, and the attempt must not halt the running countdown's tick.
        QVERIFY(!window->close());
        QVERIFY(timer->isActive());
        window->STBClick();
        QVERIFY(!timer->isActive());
    }

    // Hidden in the tray, a countdown sleeps on its wake until the end second; "Options" has
    // the clock and the end time right at once and ticking again, "Minimieren" puts it back to
    // sleep, and the wake at the end brings the alarm.
    void hiddenCountdownSleepsUntilItsEndAndShowsRightAtOnce()
    {
        // Filled in by the factory below, which hands the wake's ownership over and keeps only
        // this bare pointer for the test.
        FakeWake* wake = nullptr;
        program = std::make_unique<Program>(testEnvironment(clock.clock(), Ticks::ByHand, [&] {
            auto made = std::make_unique<FakeWake>();
            wake = made.get();
            return made;
        }));
        window = &program->window();
        // The closer from init belonged to the replaced program's notice, so this one needs its
        // own. The spy was not renewed either, so the test checks the state and the closed notice
        // rather than alarms().
        const NoticeCloser* closer = new NoticeCloser(program->notice());
        const auto* timer = program->countdown().findChild<QTimer*>("Timer1");
        window->show();
        tickAt(9, 0, 0); // the first tick sends the window to the tray
        QVERIFY(!window->isVisible());
        clock.set(9, 0, 1);
        program->tray().startStopChosen();
        QVERIFY(!timer->isActive());
        QVERIFY(wake->armed.has_value());

        // Started at 09:00:01, so the end is 09:01:01. No tick has run since, so both labels must
        // be filled by "Options" itself.
        clock.set(9, 0, 40, 600);
        window->Options1Click();
        QCOMPARE(label("TimeS")->text(), QStringLiteral("09:00:40"));
        QCOMPARE(label("ETIME")->text(), QStringLiteral("09:01:01"));
        QVERIFY(timer->isActive());
        QVERIFY(!wake->armed.has_value());
        window->Mini();
        QVERIFY(!timer->isActive());
        QVERIFY(wake->armed.has_value());

        // The clock has to stand at the end before the wake fires, since the wake carries no time
        // of its own.
        clock.set(9, 1, 1);
        wake->fire();
        QVERIFY(!program->countdown().state().Running);
        QTRY_COMPARE(closer->closed(), 1);
        QVERIFY(!wake->armed.has_value());
    }

    void clockErrorIsShownOnceAndTheClockGoesOn()
    {
        bool failOnce = true;
        FakeClock real;
        real.set(7, 0, 0);
        program = std::make_unique<Program>(testEnvironment(
            [&] {
                // The exchange yields true once and leaves false behind, so the first reading
                // throws and all later ones succeed.
                if (std::exchange(failOnce, false))
                    throw std::runtime_error("Die Uhr steht");
                return real.clock()();
            },
            Ticks::OnTheTimer));
        window = &program->window();
        MessageBoxWatcher watcher;
        QTRY_COMPARE_WITH_TIMEOUT(watcher.seen().size(), 1u, 3000);
        QCOMPARE(watcher.seen().front().text, QStringLiteral("Die Uhr steht."));
        QTRY_COMPARE_WITH_TIMEOUT(label("TimeS")->text(), QStringLiteral("07:00:00"), 3000);
        // A second change of the label shows that the timer is still ticking after the error, not
        // just that one reading got through.
        real.set(7, 0, 1);
        QTRY_COMPARE_WITH_TIMEOUT(label("TimeS")->text(), QStringLiteral("07:00:01"), 3000);
        QCOMPARE(watcher.seen().size(), 1u);
        program.reset(); // before the clock it reads goes out of scope
    }

    // Here each reading throws, so the start fails before it has an end time. The error is shown
    // once, and neither the state, the caption nor the signal may show a half-made start.
    void startWithAFailingClockChangesNothing()
    {
        program = std::make_unique<Program>(testEnvironment(
            []() -> countdown::ClockReading { throw std::runtime_error("Die Uhr steht"); }));
        window = &program->window();
        // A new spy, because the one from init watched the countdown of the replaced program.
        runningChanged = std::make_unique<QSignalSpy>(&program->countdown(),
                                                      &countdown::Countdown::RunningChanged);
        MessageBoxWatcher watcher;
        window->STBClick();
        QCOMPARE(watcher.seen().size(), 1u);
        QVERIFY(!program->countdown().state().Running);
        QCOMPARE(startStop()->text(), QStringLiteral("Start"));
        QCOMPARE(runningChanged->count(), 0);
    }
};

OFFSCREEN_TEST_MAIN(CountdownTest)
#include "CountdownTest.moc"
