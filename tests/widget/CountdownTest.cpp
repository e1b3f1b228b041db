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
    std::unique_ptr<TTea> window;
    std::unique_ptr<QSignalSpy> runningChanged;

    QLabel* label(const char* name) { return window->findChild<QLabel*>(name); }
    QToolButton* startStop() { return window->findChild<QToolButton*>("STB"); }
    QWidget* endPanel() { return window->findChild<QWidget*>("ENDP"); }
    QString buttonColour() { return startStop()->palette().color(QPalette::ButtonText).name(); }
    void tickAt(int hour, int minute, int second, int millisecond = 2)
    {
        clock.set(hour, minute, second, millisecond);
        window->Timer1Timer();
    }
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
        window = std::make_unique<TTea>(testEnvironment(clock.clock()));
        window->show();
        runningChanged = std::make_unique<QSignalSpy>(window.get(), &TTea::RunningChanged);
    }
    void cleanup()
    {
        runningChanged.reset();
        window.reset();
    }

    void tickShowsTheClock()
    {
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
        QVERIFY(window->countdown().Running);
        QCOMPARE(startStop()->text(), QStringLiteral("Stop"));
        QCOMPARE(buttonColour(), QStringLiteral("#00ff00"));
        QVERIFY(!endPanel()->isHidden());
        QCOMPARE(runningChanged->count(), 1);
        QCOMPARE(runningChanged->at(0).at(0).toBool(), true);
        QVERIFY(label("ETIME")->text().isEmpty()); // the next tick fills it
        tickAt(10, 59, 30, 502);
        QCOMPARE(label("ETIME")->text(), QStringLiteral("11:00:30"));
    }

    void stopHidesTheEndTimeAndKeepsIt()
    {
        clock.set(23, 50, 10);
        window->STBClick();
        tickAt(23, 50, 11);
        window->STBClick();
        QVERIFY(!window->countdown().Running);
        QCOMPARE(startStop()->text(), QStringLiteral("Start"));
        QCOMPARE(buttonColour(), QStringLiteral("#800000"));
        QVERIFY(endPanel()->isHidden());
        QCOMPARE(window->countdown().EndHour(), 23);
        QCOMPARE(window->countdown().EndMinute(), 51);
        QCOMPARE(window->countdown().EndSecond(), 10);
        QCOMPARE(runningChanged->count(), 2);
        tickAt(23, 51, 10);
        QCOMPARE(alarms(), 1); // only the stop: an idle countdown never fires
    }

    void sleepIsHeldOffFromStartToStopAndToTheAlarm()
    {
        const auto* sleep = window->findChild<platform::SleepInhibitor*>();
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
        QCOMPARE(alarms(), 2);
        QVERIFY(sleep->reason().isEmpty());
    }

    void alarmFiresOnceAtTheEndSecond()
    {
        clock.set(10, 59, 30);
        window->STBClick();
        tickAt(11, 0, 29, 502);
        QVERIFY(window->countdown().Running);
        tickAt(11, 0, 30, 2);
        QVERIFY(!window->countdown().Running);
        QCOMPARE(startStop()->text(), QStringLiteral("Start"));
        QVERIFY(endPanel()->isHidden());
        QCOMPARE(window->countdown().EndHour(), 0);
        QCOMPARE(window->countdown().EndMinute(), 0);
        QCOMPARE(window->countdown().EndSecond(), 0);
        tickAt(11, 0, 30, 502);
        QCOMPARE(alarms(), 1);
        QCOMPARE(label("TimeS")->text(), QStringLiteral("11:00:30"));
    }

    void alarmAfterMidnight()
    {
        clock.set(23, 59, 30);
        window->STBClick();
        tickAt(23, 59, 59);
        tickAt(0, 0, 0);
        QCOMPARE(label("ETIME")->text(), QStringLiteral("00:00:30"));
        QVERIFY(window->countdown().Running);
        tickAt(0, 0, 30);
        QCOMPARE(alarms(), 1);
    }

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
        tickAt(9, 0, 0);
        tickAt(9, 30, 0);
        QVERIFY(window->countdown().Running);
        tickAt(10, 0, 59);
        QVERIFY(window->countdown().Running);
        tickAt(10, 1, 0);
        QCOMPARE(alarms(), 1);
    }

    void ticksKeepInPhaseWithTheWallClock()
    {
        auto* timer = window->findChild<QTimer*>("Timer1");
        tickAt(8, 0, 0, 300);
        QVERIFY(timer->isActive());
        QCOMPARE(timer->interval(), 202);
        QCOMPARE(timer->timerType(), Qt::PreciseTimer);
        tickAt(8, 0, 0, 502);
        QCOMPARE(timer->interval(), 500);
    }

    void clockErrorIsShownOnceAndTheClockGoesOn()
    {
        bool failOnce = true;
        FakeClock real;
        real.set(7, 0, 0);
        window = std::make_unique<TTea>(testEnvironment(
            [&] {
                if (std::exchange(failOnce, false))
                    throw std::runtime_error("Die Uhr steht");
                return real.clock()();
            },
            Ticks::OnTheTimer));
        MessageBoxWatcher watcher;
        QTRY_COMPARE_WITH_TIMEOUT(watcher.seen().size(), 1u, 3000);
        QCOMPARE(watcher.seen().front().text, QStringLiteral("Die Uhr steht."));
        QTRY_COMPARE_WITH_TIMEOUT(label("TimeS")->text(), QStringLiteral("07:00:00"), 3000);
        real.set(7, 0, 1);
        QTRY_COMPARE_WITH_TIMEOUT(label("TimeS")->text(), QStringLiteral("07:00:01"), 3000);
        QCOMPARE(watcher.seen().size(), 1u);
        window.reset(); // before the clock it reads goes out of scope
    }

    void startWithAFailingClockChangesNothing()
    {
        window = std::make_unique<TTea>(testEnvironment(
            []() -> countdown::ClockReading { throw std::runtime_error("Die Uhr steht"); }));
        runningChanged = std::make_unique<QSignalSpy>(window.get(), &TTea::RunningChanged);
        MessageBoxWatcher watcher;
        window->STBClick();
        QCOMPARE(watcher.seen().size(), 1u);
        QVERIFY(!window->countdown().Running);
        QCOMPARE(startStop()->text(), QStringLiteral("Start"));
        QCOMPARE(runningChanged->count(), 0);
    }
};

OFFSCREEN_TEST_MAIN(CountdownTest)
#include "CountdownTest.moc"
