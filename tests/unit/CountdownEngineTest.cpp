#include "Countdown.h"
#include "FakeClock.h"
#include "FakeWake.h"
#include "Lengths.h"
#include "TickPhase.h"

#include <QCoreApplication>
#include <QSignalSpy>
#include <QTest>
#include <QTime>
#include <QTimer>
#include <chrono>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

// The program's countdown without any window: the state, the tick and when it runs, the alarm's
// steps in their order, the chosen length. The clock is the test's, and every tick is the
// test's own call or one the test waits for.
class CountdownEngineTest : public QObject {
    Q_OBJECT

    FakeClock clock;
    std::unique_ptr<countdown::Countdown> countdown;
    std::vector<std::string> events; // what the countdown told, in order

    FakeWake* wake = nullptr; // the countdown's, where it has one

    QTimer* timer() { return countdown->findChild<QTimer*>("Timer1"); }
    // The countdown with a wake, on view or hidden, ticked once by hand.
    void makeWithWake(bool refuses = false)
    {
        make();
        auto owned = std::make_unique<FakeWake>(refuses);
        wake = owned.get();
        countdown->useWallClockWake(std::move(owned));
    }
    std::chrono::milliseconds endTick() const
    {
        return std::chrono::seconds(countdown->state().EndMoment()) +
               std::chrono::milliseconds(countdown::TickMargin);
    }
    void make(bool ticking = false)
    {
        events.clear();
        wake = nullptr;
        countdown = std::make_unique<countdown::Countdown>(clock.clock(), ticking);
        auto* c = countdown.get();
        connect(c, &countdown::Countdown::tickBegins, c, [this] { events.push_back("tick"); });
        connect(c, &countdown::Countdown::clockRead, c, [this](const countdown::ClockTime& now) {
            events.push_back("clock " + countdown::clockText(now));
        });
        connect(c, &countdown::Countdown::endTimeRead, c, [this](const countdown::ClockTime& end) {
            events.push_back("end " + countdown::clockText(end));
        });
        connect(c, &countdown::Countdown::RunningChanged, c, [this](bool running) {
            events.push_back(running ? "running" : "idle, end " + endText());
        });
        connect(c, &countdown::Countdown::SoundStep, c, [this] { events.push_back("sound"); });
        connect(c, &countdown::Countdown::NoticeStep, c, [this] {
            events.push_back(timer()->isActive() ? "notice, ticking" : "notice, still");
        });
    }
    std::string endText() const { return countdown::clockText(countdown->state().end().time); }
    void tickAt(int hour, int minute, int second, int millisecond = 2)
    {
        clock.set(hour, minute, second, millisecond);
        countdown->tick();
    }
    void startAt(int hour, int minute, int second, int millisecond = 2)
    {
        clock.set(hour, minute, second, millisecond);
        countdown->startStop();
    }

private slots:
    void init()
    {
        clock = FakeClock();
        make();
    }
    void cleanup() { countdown.reset(); }

    void tickStartsWithTheProgramAndKeepsInPhase()
    {
        make(true);
        QVERIFY(timer()->isActive());
        QCOMPARE(timer()->timerType(), Qt::PreciseTimer);
        QCOMPARE(timer()->interval(), countdown::TickInterval);
        clock.set(8, 0, 0, 300);
        QVERIFY(QTest::qWaitFor([&] { return !events.empty(); }, 2000));
        QCOMPARE(events, (std::vector<std::string>{"tick", "clock 08:00:00"}));
        QCOMPARE(timer()->interval(), 202);
    }

    // The tick runs while the clock is on view or a countdown runs, and stands still otherwise.
    void tickRunsOnlyWhileOnViewOrCounting()
    {
        tickAt(9, 0, 0);
        QVERIFY(timer()->isActive()); // on view from the start
        countdown->clockOnView(false);
        QVERIFY(!timer()->isActive());
        tickAt(9, 0, 1); // a tick that was due as the window went
        QVERIFY(!timer()->isActive());

        startAt(9, 0, 2, 300);
        QVERIFY(timer()->isActive());
        QCOMPARE(timer()->interval(), 202); // in the tick's phase
        tickAt(9, 0, 30);
        QVERIFY(timer()->isActive());
        countdown->startStop();
        QVERIFY(!timer()->isActive());

        startAt(9, 1, 0);
        tickAt(9, 2, 0); // the alarm, with the window in the tray
        QVERIFY(!countdown->state().Running);
        QVERIFY(!timer()->isActive());
        QCOMPARE(events.back(), "notice, still");
    }

    void comingIntoViewTicksAtOnce()
    {
        countdown->clockOnView(false);
        clock.set(10, 20, 30, 750);
        events.clear();
        countdown->clockOnView(true);
        QCOMPARE(events, (std::vector<std::string>{"tick", "clock 10:20:30"}));
        QVERIFY(timer()->isActive());
        QCOMPARE(timer()->interval(), countdown::delayToNextTick(750));

        // A tick that runs is not doubled.
        countdown->clockOnView(false);
        startAt(10, 21, 0);
        events.clear();
        countdown->clockOnView(true);
        QVERIFY(events.empty());
        // Nor is a window that was on view all along.
        countdown->clockOnView(true);
        QVERIFY(events.empty());
    }

    // Hidden, a countdown with a wake does not tick: it sleeps until just after its end second
    // begins, and whatever wakes it (the end, the clock set either way) reads the clock once.
    void hiddenCountdownSleepsUntilItsEnd_data()
    {
        QTest::addColumn<QTime>("wokenAt");
        QTest::addColumn<bool>("alarm");
        QTest::addRow("the clock set back") << QTime(8, 0, 0) << false;
        QTest::addRow("a second early, the clock set") << QTime(9, 1, 1, 999) << false;
        QTest::addRow("the end second") << QTime(9, 1, 2, 2) << true;
        QTest::addRow("the clock set forward past the end") << QTime(10, 30, 0) << true;
    }
    void hiddenCountdownSleepsUntilItsEnd()
    {
        QFETCH(QTime, wokenAt);
        QFETCH(bool, alarm);
        makeWithWake();
        countdown->clockOnView(false);
        startAt(9, 0, 2, 300);
        QVERIFY(!timer()->isActive());
        QCOMPARE(wake->armed, endTick());
        QCOMPARE(events, (std::vector<std::string>{"running"}));

        events.clear();
        clock.set(wokenAt.hour(), wokenAt.minute(), wokenAt.second(), wokenAt.msec());
        wake->fire();
        QCOMPARE(countdown->state().Running, !alarm);
        QCOMPARE(events.back(), alarm ? "notice, still" : "end 09:01:02");
        QVERIFY(!timer()->isActive());
        QCOMPARE(wake->armed, alarm ? std::nullopt : std::optional(endTick()));
    }

    // The tick comes back the moment the clock is on view or read aloud, and goes again when
    // neither is so; the wake goes with the countdown.
    void theTickComesBackWhenTheClockIsOnViewOrReadAloud()
    {
        makeWithWake();
        countdown->clockOnView(false);
        startAt(9, 0, 0);
        const auto end = endTick();

        clock.set(9, 0, 20, 700);
        events.clear();
        countdown->clockOnView(true);
        QCOMPARE(events, (std::vector<std::string>{"tick", "clock 09:00:20", "end 09:01:00"}));
        QVERIFY(timer()->isActive());
        QCOMPARE(timer()->interval(), countdown::delayToNextTick(700));
        QCOMPARE(wake->armed, std::nullopt);
        countdown->clockOnView(false);
        QVERIFY(!timer()->isActive());
        QCOMPARE(wake->armed, end);

        events.clear();
        countdown->clockReadAloud(true);
        QCOMPARE(events.front(), "tick");
        QVERIFY(timer()->isActive());
        QCOMPARE(wake->armed, std::nullopt);
        countdown->clockReadAloud(false);
        QVERIFY(!timer()->isActive());
        QCOMPARE(wake->armed, end);

        countdown->startStop(); // stopped in the tray
        QCOMPARE(wake->armed, std::nullopt);
        QVERIFY(!timer()->isActive());
        countdown->clockReadAloud(true); // read aloud, but nothing counts
        QVERIFY(!timer()->isActive());
    }

    // A machine that cannot wake the program on the wall clock: the countdown ticks hidden,
    // as it does without a wake, and asks no more (the wake is gone: only its count is read).
    void refusedWakeLeavesTheTick()
    {
        makeWithWake(true);
        const std::shared_ptr<int> attempts = wake->attempts;
        wake = nullptr;
        countdown->clockOnView(false);
        startAt(9, 0, 0, 300);
        QVERIFY(timer()->isActive());
        QCOMPARE(timer()->interval(), 202);
        tickAt(9, 0, 30);
        QVERIFY(timer()->isActive());
        tickAt(9, 1, 0);
        QCOMPARE(events.back(), "notice, still");
        countdown->clockOnView(true);
        countdown->clockOnView(false);
        startAt(9, 2, 0);
        QCOMPARE(*attempts, 1);
    }

    void tickShowsTheClockAndTheEndTimeWhileCounting()
    {
        tickAt(10, 59, 29);
        startAt(10, 59, 30);
        tickAt(10, 59, 30, 502);
        QCOMPARE(events, (std::vector<std::string>{"tick", "clock 10:59:29", "running", "tick",
                                                   "clock 10:59:30", "end 11:00:30"}));
    }

    // The end zeroed, stopped, then the sound and then the notice, with the tick re-armed
    // before them so that the clock goes on while the notice waits.
    void alarmSequenceRunsItsStepsInOrder()
    {
        startAt(10, 59, 30);
        events.clear();
        tickAt(11, 0, 30);
        QCOMPARE(events,
                 (std::vector<std::string>{"tick", "clock 11:00:30", "end 11:00:30",
                                           "idle, end 00:00:00", "sound", "notice, ticking"}));
        tickAt(11, 0, 30, 502);
        QCOMPARE(events.back(), "clock 11:00:30"); // once only
    }

    void failingClockChangesNothingAndTheClockGoesOn()
    {
        bool failing = true;
        countdown = std::make_unique<countdown::Countdown>(
            [&] {
                if (failing)
                    throw std::runtime_error("Die Uhr steht");
                return clock.clock()();
            },
            false);
        QSignalSpy failed(countdown.get(), &countdown::Countdown::failed);
        QSignalSpy runningChanged(countdown.get(), &countdown::Countdown::RunningChanged);
        countdown->startStop();
        QCOMPARE(failed.count(), 1);
        QVERIFY(!countdown->state().Running);
        QCOMPARE(runningChanged.count(), 0);

        // A window coming into view over a failing clock still gets its tick.
        countdown->clockOnView(false);
        countdown->clockOnView(true);
        QCOMPARE(failed.count(), 2);
        QVERIFY(timer()->isActive());
        clock.set(12, 0, 0, 300);
        failing = false;
        QVERIFY(QTest::qWaitFor([&] { return timer()->interval() == 202; }, 2000));
        QCOMPARE(failed.count(), 2);
        countdown.reset(); // before the clock it reads goes out of scope
    }

    void lengthIsChosenOnce_data()
    {
        QTest::addColumn<int>("row");
        QTest::addColumn<int>("minutes");
        // The presets the window and the tray menu offer, in their order.
        const std::vector<int> presetMinutes{1, 3, 5, 8, 15};
        QCOMPARE(countdown::PresetMinutes.size(), presetMinutes.size());
        for (int row = 0; row < static_cast<int>(presetMinutes.size()); ++row)
            QTest::addRow("preset %d", row) << row << presetMinutes.at(row);
        QTest::addRow("Sonstige") << countdown::NoPreset << countdown::OtherLengthStart;
    }
    void lengthIsChosenOnce()
    {
        QFETCH(int, row);
        QFETCH(int, minutes);
        QSignalSpy chosen(countdown.get(), &countdown::Countdown::presetChosen);
        countdown->choosePreset(row);
        QCOMPARE(chosen.count(), 1);
        QCOMPARE(chosen.at(0).at(0).toInt(), row);
        QCOMPARE(countdown->chosenPreset(), row);
        QCOMPARE(countdown->state().Minutes, minutes);
        countdown->chooseMinutes(51);
        QCOMPARE(countdown->state().Minutes, 51);
        QCOMPARE(countdown->chosenPreset(), row);
        QCOMPARE(chosen.count(), 1);
    }
};

QTEST_GUILESS_MAIN(CountdownEngineTest)
#include "CountdownEngineTest.moc"
