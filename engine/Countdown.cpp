/*
 * Runs the countdown from one timer and tells its views by signals. Each tick reads the clock,
 * re-arms the timer, reports the time and, once the end is reached, goes through the alarm.
 * Starting, stopping and the alarm all pass through toggle, the one place where Running changes.
 */
#include "Countdown.h"

#include "EndTime.h"
#include "Lengths.h"
#include "TickPhase.h"

#include <QTimer>
#include <utility>

namespace engine {

Countdown::Countdown(countdown::ClockFunction clock, bool ticking, QObject* parent)
    : QObject(parent), readClock(std::move(clock)), Timer1(new QTimer(this))
{
    setObjectName(QStringLiteral("Countdown"));
    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &Countdown::Timer1Timer);
    if (ticking)
        Timer1->start(countdown::TickInterval);
}

void Countdown::STBClick()
{
    // Qt does not support exceptions leaving a slot, so they are passed on as a signal.
    try {
        toggle();
    } catch (...) {
        emit failed(std::current_exception());
    }
}

void Countdown::toggle()
{
    // Read first, so that a clock that throws leaves Running and the end untouched.
    const countdown::ClockReading now = readClock();
    current.Running = !current.Running;
    if (current.Running)
        current.setEnd(countdown::endOf(now.moment, current.Minutes));
    schedule(now.millisecond);
    emit RunningChanged(current.Running);
}

void Countdown::Timer1Timer()
{
    try {
        tick();
    } catch (...) {
        // The clock goes on: a later reading may succeed.
        if (shouldTick() && !Timer1->isActive())
            Timer1->start(countdown::TickInterval);
        emit failed(std::current_exception());
    }
}

void Countdown::tick()
{
    emit tickBegins();
    const countdown::ClockReading reading = readClock();
    // Re-armed before anything else: the alarm below may wait in a nested loop, and the clock
    // must keep running meanwhile.
    schedule(reading.millisecond);
    emit clockRead(reading.time);
    if (current.Running) {
        emit endTimeRead(current.end().time);
        if (countdown::endReached(reading.moment, current))
            AlarmSequence();
    }
}

void Countdown::AlarmSequence()
{
    current.setEnd({});
    // Running is true here, so this stops the countdown, and the views hear of it before the
    // sound.
    toggle();
    emit SoundStep();
    emit NoticeStep();
}

void Countdown::schedule(int millisecond)
{
    if (shouldTick())
        Timer1->start(countdown::delayToNextTick(millisecond));
    else
        Timer1->stop();
}

void Countdown::clockOnView(bool shown)
{
    // Only a change from hidden to shown counts; being told "shown" twice causes no extra tick.
    const bool cameIntoView = shown && !onView;
    onView = shown;
    if (!shouldTick())
        Timer1->stop();
    else if (cameIntoView && !Timer1->isActive())
        Timer1Timer(); // the clock is right the moment it shows
}

void Countdown::choosePreset(int row)
{
    // Row 3 gives 8 minutes; at throws for a row outside the table, before preset changes.
    current.Minutes = row == NoPreset ? OtherLengthStart : PresetMinutes.at(row);
    preset = row;
    emit presetChosen(row);
}

void Countdown::chooseMinutes(int minutes)
{
    // Stored as given: endOf pulls it into range at the next start, and a running countdown keeps
    // its end.
    current.Minutes = minutes;
}

} // namespace engine
