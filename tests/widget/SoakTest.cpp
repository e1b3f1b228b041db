#include "ClockTime.h"
#include "MessageBoxWatcher.h"
#include "ResidentMemory.h"
#include "SoundPlayer.h"
#include "TestEnvironment.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QAbstractEventDispatcher>
#include <QApplication>
#include <QDeadlineTimer>
#include <QElapsedTimer>
#include <QRadioButton>
#include <QTest>
#include <QThread>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <iterator>

namespace {

long openFileDescriptors()
{
    return static_cast<long>(std::distance(std::filesystem::directory_iterator("/proc/self/fd"),
                                           std::filesystem::directory_iterator()));
}

// What a long run could leave behind: windows, the two windows' objects and timers, files.
struct Leftovers {
    long topLevelWidgets = 0;
    long objects = 0;
    long timerObjects = 0;
    long runningTimers = 0;
    long fileDescriptors = 0;

    friend bool operator==(const Leftovers&, const Leftovers&) = default;
};

Leftovers leftovers(const QList<QObject*>& windows)
{
    Leftovers seen;
    seen.topLevelWidgets = QApplication::topLevelWidgets().size();
    for (QObject* window : windows) {
        QList<QObject*> tree = window->findChildren<QObject*>();
        tree.append(window);
        seen.objects += tree.size();
        seen.timerObjects += window->findChildren<QTimer*>().size();
        for (QObject* object : tree)
            seen.runningTimers +=
                QAbstractEventDispatcher::instance()->registeredTimers(object).size();
    }
    seen.fileDescriptors = openFileDescriptors();
    return seen;
}

QString describe(const Leftovers& seen)
{
    return QStringLiteral("%1 top-level widgets, %2 objects, %3 QTimers, %4 running timers, "
                          "%5 open file descriptors")
        .arg(seen.topLevelWidgets)
        .arg(seen.objects)
        .arg(seen.timerObjects)
        .arg(seen.runningTimers)
        .arg(seen.fileDescriptors);
}

// Deletes what was left to be deleted later and handles what is pending.
void settle()
{
    for (int pass = 0; pass < 3; ++pass) {
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
        QCoreApplication::processEvents();
    }
}

// Handles events until `done` holds, for two seconds at most; QTest's waits sleep 10 ms or more
// between looks, which ten thousand times over would make the run long.
bool processEventsUntil(const std::function<bool()>& done)
{
    const QDeadlineTimer deadline(2000);
    while (!done()) {
        if (deadline.hasExpired())
            return false;
        QCoreApplication::processEvents();
        QThread::usleep(50);
    }
    return true;
}

// Drops the two warnings that every round brings on the offscreen platform with no sound
// server, which would bury the test's own output; any other message goes through.
class QuietOffscreenWarnings {
public:
    QuietOffscreenWarnings() { previous = qInstallMessageHandler(&filter); }
    ~QuietOffscreenWarnings() { qInstallMessageHandler(previous); }
    QuietOffscreenWarnings(const QuietOffscreenWarnings&) = delete;
    QuietOffscreenWarnings& operator=(const QuietOffscreenWarnings&) = delete;

private:
    static void filter(QtMsgType type, const QMessageLogContext& context, const QString& text)
    {
        if (type == QtWarningMsg &&
            (text == QLatin1String("This plugin does not support raise()") ||
             text == QLatin1String("No audio device detected")))
            return;
        previous(type, context, text);
    }
    static inline QtMessageHandler previous = nullptr;
};

} // namespace

// Ten thousand countdowns run to their alarm, with the sound and the notice, and ten thousand
// starts and stops, in one window on a clock of the test's own: memory stays flat and nothing
// is left behind. The figures are printed for the README.
class SoakTest : public QObject {
    Q_OBJECT

    static constexpr int Rounds = 10'000;
    static constexpr int SettlingRounds = 100;
    static constexpr long AllowedGrowthKiB = 1024;

    FakeClock clock;
    int second = countdown::secondOfDay({8, 0, 0}); // runs on past midnight, a week in all
    std::unique_ptr<Program> program;
    ui::TTea* window = nullptr;
    ui::TEsTime* notice = nullptr;
    QTimer* ticks = nullptr;
    int noticesClosed = 0;
    int soundsStarted = 0;

    void setClock(int secondOfRun)
    {
        const countdown::ClockTime time =
            countdown::timeOfSecond(secondOfRun % countdown::SecondsPerDay);
        clock.set(time.hour, time.minute, time.second);
    }
    void tickAt(int secondOfRun)
    {
        setClock(secondOfRun);
        window->Timer1Timer();
        ticks->stop(); // every tick comes from the test
    }
    void pressStartStopAt(int secondOfRun)
    {
        setClock(secondOfRun);
        window->STBClick();
    }
    // Closes the notice from within the wait of its alarm, as soon as it is up.
    void closeNoticeOnceShown()
    {
        QTimer::singleShot(0, notice, [this] {
            if (!notice->isVisible()) {
                closeNoticeOnceShown();
                return;
            }
            notice->SpeedButton1Click();
            ++noticesClosed;
        });
    }
    // A one-minute countdown from its start to its alarm, whose sound starts before the next.
    bool runToTheAlarm()
    {
        const int sounds = soundsStarted;
        const int notices = noticesClosed;
        pressStartStopAt(second);
        tickAt(second + 30);
        closeNoticeOnceShown();
        tickAt(second + 60);
        second += 61;
        return !program->countdown().state().Running && noticesClosed == notices + 1 &&
               processEventsUntil([&] { return soundsStarted == sounds + 1; });
    }
    // A countdown started and stopped half-way.
    bool startAndStop()
    {
        pressStartStopAt(second);
        tickAt(second + 30);
        const bool wasRunning = program->countdown().state().Running;
        pressStartStopAt(second + 31);
        second += 32;
        return wasRunning && !program->countdown().state().Running;
    }

private slots:
    void tenThousandAlarmsAndStartsLeaveNothingBehind()
    {
        const WorkingFolder folder(WorkingFolder::WithSound);
        program = std::make_unique<Program>(testEnvironment(clock.clock()));
        window = &program->window();
        ticks = program->findChild<QTimer*>("Timer1");
        notice = &program->notice();
        window->findChild<QRadioButton*>("IBSOUND")->click();
        connect(window->findChild<platform::SoundPlayer*>(), &platform::SoundPlayer::started, this,
                [this] { ++soundsStarted; });
        window->show();
        tickAt(second); // the first tick sends the window to the tray
        const QuietOffscreenWarnings quiet;

        // What the first rounds make once (the sound's effects, say) is there from then on.
        const QList<QObject*> windows{window, notice};
        Leftovers settled;
        long settledKiB = 0;
        QElapsedTimer elapsed;
        elapsed.start();
        for (int round = 1; round <= Rounds; ++round) {
            QVERIFY2(runToTheAlarm(), qPrintable(QStringLiteral("alarm %1").arg(round)));
            QVERIFY2(startAndStop(), qPrintable(QStringLiteral("start and stop %1").arg(round)));
            if (round == SettlingRounds) {
                settle();
                settledKiB = residentKiB();
                QVERIFY2(settledKiB > 0, "cannot read VmRSS from /proc/self/status");
                settled = leftovers(windows);
            }
        }
        const double seconds = elapsed.elapsed() / 1000.0;
        settle();
        const long finalKiB = residentKiB();
        const Leftovers final = leftovers(windows);

        qInfo("soak: %d alarms (sound and notice) and %d starts and stops in %.1f s", Rounds,
              Rounds, seconds);
        qInfo("soak: VmRSS after %d rounds %ld KiB, after %d rounds %ld KiB, growth %ld KiB",
              SettlingRounds, settledKiB, Rounds, finalKiB, finalKiB - settledKiB);
        qInfo("soak: after %d rounds: %s", SettlingRounds, qPrintable(describe(settled)));
        qInfo("soak: after %d rounds: %s", Rounds, qPrintable(describe(final)));

        QVERIFY2(finalKiB - settledKiB <= AllowedGrowthKiB,
                 qPrintable(QStringLiteral("resident memory grew by %1 KiB, more than %2 KiB")
                                .arg(finalKiB - settledKiB)
                                .arg(AllowedGrowthKiB)));
        QVERIFY2(final == settled, qPrintable(QStringLiteral("after %1 rounds: %2\nat the end: %3")
                                                  .arg(SettlingRounds)
                                                  .arg(describe(settled), describe(final))));
    }

    void cleanupTestCase() { program.reset(); }
};

OFFSCREEN_TEST_MAIN(SoakTest)
#include "SoakTest.moc"
