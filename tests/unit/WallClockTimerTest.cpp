#include "WallClockTimer.h"

#include <QCoreApplication>
#include <QFile>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>
#include <chrono>
#include <filesystem>

// The wall clock's timer as the kernel holds it: what /proc tells of the program's one timerfd.
struct KernelTimer {
    int clock = -1;         // 0: CLOCK_REALTIME
    int settimeFlags = -1;  // 3: TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET
    double secondsLeft = 0; // 0: disarmed
};

static KernelTimer kernelTimer()
{
    std::error_code unreadable;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        if (std::filesystem::read_symlink(entry.path(), unreadable) != "anon_inode:[timerfd]")
            continue;
        QFile info(QStringLiteral("/proc/self/fdinfo/") +
                   QString::fromStdString(entry.path().filename().string()));
        if (!info.open(QIODevice::ReadOnly))
            continue;
        const QString text = QString::fromLatin1(info.readAll());
        static const QRegularExpression fields(
            QStringLiteral(
                "clockid: (\\d+).*settime flags: (\\d+).*it_value: \\((\\d+), (\\d+)\\)"),
            QRegularExpression::DotMatchesEverythingOption);
        const auto match = fields.match(text);
        if (match.hasMatch())
            return {match.captured(1).toInt(), match.captured(2).toInt(nullptr, 8),
                    match.captured(3).toDouble() + match.captured(4).toDouble() / 1e9};
    }
    return {};
}

// The wake of a countdown hidden in the tray, on the machine's own wall clock: it wakes at its
// moment and not before, and the kernel holds it as a timer that a change of the clock ends.
class WallClockTimerTest : public QObject {
    Q_OBJECT

    using Clock = std::chrono::system_clock;

private slots:
    void wakesAtItsMomentAndNotBefore_data()
    {
        QTest::addColumn<int>("aheadMs");
        QTest::addRow("ahead") << 300;
        QTest::addRow("past already") << -1000;
    }
    void wakesAtItsMomentAndNotBefore()
    {
        QFETCH(int, aheadMs);
        platform::WallClockTimer timer;
        Clock::time_point wokenAt;
        connect(&timer, &countdown::WallClockWake::woken, &timer, [&] { wokenAt = Clock::now(); });
        QSignalSpy woken(&timer, &countdown::WallClockWake::woken);
        const auto moment = Clock::now() + std::chrono::milliseconds(aheadMs);
        QVERIFY(timer.wakeAt(moment));
        QVERIFY(woken.wait(10000));
        QVERIFY(wokenAt >= moment);
        QTest::qWait(50); // a descriptor left readable would wake it again at once
        QCOMPARE(woken.count(), 1);
    }

    void theKernelEndsItWhenTheClockIsSet()
    {
        platform::WallClockTimer timer;
        QVERIFY(timer.wakeAt(Clock::now() + std::chrono::minutes(10)));
        const KernelTimer armed = kernelTimer();
        QCOMPARE(armed.clock, 0);
        QCOMPARE(armed.settimeFlags, 3);
        QVERIFY(armed.secondsLeft > 590 && armed.secondsLeft <= 600);

        // Armed again for another moment, in place of the first; then disarmed.
        QVERIFY(timer.wakeAt(Clock::now() + std::chrono::minutes(1)));
        QVERIFY(kernelTimer().secondsLeft <= 60);
        timer.cancel();
        QCOMPARE(kernelTimer().secondsLeft, 0.0);
    }
};

QTEST_GUILESS_MAIN(WallClockTimerTest)
#include "WallClockTimerTest.moc"
