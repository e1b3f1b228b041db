#include "Countdown.h"

#include "EndTime.h"
#include "Lengths.h"
#include "TickPhase.h"

#include <QTimer>
#include <utility>

namespace countdown {

Countdown::Countdown(countdown::ClockFunction clock, bool ticking, QObject* parent)
    : QObject(parent), readClock(std::move(clock)), Timer1(new QTimer(this))
{
    setObjectName(QStringLiteral("Countdown"));
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &Countdown::tick);
    if (ticking)
        Timer1->start(countdown::TickInterval);
}

void Countdown::startStop()
{
    const ClockAttempt now = readClockCaught();
    if (now.error)
        emit failed(now.error);
    else
        toggle(now.reading);
}

void Countdown::toggle(const countdown::ClockReading& now)
{
    current.Running = !current.Running;
    if (current.Running)
        current.setEnd(countdown::endOf(now.moment, current.Minutes));
    schedule(now.millisecond);
    emit RunningChanged(current.Running);
}

void Countdown::tick()
{
    const std::exception_ptr error = tickSteps();
    if (!error)
        return;
    // The clock goes on: a later reading may succeed. Re-armed before the error is told, whose
    // box waits in a nested loop.
    if (shouldTick() && !Timer1->isActive())
        Timer1->start(countdown::TickInterval);
    emit failed(error);
}

std::exception_ptr Countdown::tickSteps()
{
    emit tickBegins();
    const ClockAttempt attempt = readClockCaught();
    if (attempt.error)
        return attempt.error;
    // Re-armed before anything else: the alarm below may wait in a nested loop, and the clock
    // must keep running meanwhile.
    schedule(attempt.reading.millisecond);
    emit clockRead(attempt.reading.time);
    if (current.Running) {
        emit endTimeRead(current.end().time);
        if (countdown::endReached(attempt.reading.moment, current))
            return AlarmSequence();
    }
    return nullptr;
}

std::exception_ptr Countdown::AlarmSequence()
{
    current.setEnd({});
    const ClockAttempt now = readClockCaught();
    if (now.error)
        return now.error;
    toggle(now.reading);
    emit SoundStep();
    emit NoticeStep();
    return nullptr;
}

Countdown::ClockAttempt Countdown::readClockCaught() const
{
    try {
        return {readClock(), nullptr};
    } catch (...) {
        return {{}, std::current_exception()};
    }
}

void Countdown::schedule(int millisecond)
{
    if (sleepUntilTheEnd())
        return;
    if (shouldTick())
        Timer1->start(countdown::delayToNextTick(millisecond));
    else
        Timer1->stop();
}

bool Countdown::sleepUntilTheEnd()
{
    if (!endWake)
        return false;
    if (current.Running && !onView && !readAloud) {
        // Just after the end second begins, as the tick would come.
        const auto end =
            std::chrono::system_clock::time_point(std::chrono::seconds(current.EndMoment()) +
                                                  std::chrono::milliseconds(countdown::TickMargin));
        if (endWake->wakeAt(end)) {
            Timer1->stop();
            return true;
        }
        endWake.reset(); // the machine cannot: tick, from now on
        return false;
    }
    endWake->cancel();
    return false;
}

void Countdown::clockOnView(bool shown)
{
    const bool cameIntoView = shown && !onView;
    onView = shown;
    if (cameIntoView && !Timer1->isActive())
        tick(); // the clock is right the moment it shows
    else if (!sleepUntilTheEnd() && !shouldTick())
        Timer1->stop();
}

void Countdown::clockReadAloud(bool read)
{
    readAloud = read;
    if (read && current.Running && !Timer1->isActive())
        tick(); // from the sleep until the end back to the tick
    else if (!read)
        sleepUntilTheEnd();
}

void Countdown::useWallClockWake(std::unique_ptr<WallClockWake> wake)
{
    endWake = std::move(wake);
    if (endWake)
        connect(endWake.get(), &WallClockWake::woken, this, &Countdown::tick);
}

void Countdown::choosePreset(int row)
{
    current.Minutes = row == NoPreset ? OtherLengthStart : PresetMinutes.at(row);
    preset = row;
    emit presetChosen(row);
}

void Countdown::chooseMinutes(int minutes)
{
    current.Minutes = minutes;
}

} // namespace countdown
