#pragma once

#include "ClockTime.h"
#include "CountdownState.h"
#include "WallClockWake.h"

#include <QObject>
#include <exception>
#include <functional>
#include <memory>

class QTimer;

namespace countdown {

// The program's one countdown: its state with the chosen length, the half-second tick
// `Timer1` and the alarm. The main window and the tray presence are its views; they are told
// by its signals and give it their commands.
//
// The tick runs while the clock is on view or a countdown runs, and stands still otherwise, so
// that the program idle in the tray does not wake. It comes just after each half second of the
// wall clock begins. With a wall-clock wake, a countdown with nothing on view does not tick
// either: it sleeps until its end second, or until the wall clock is set, and reads the clock
// then.
class Countdown : public QObject {
    Q_OBJECT

public:
    // `ticking` false: Timer1 does not start by itself, the test calls tick(); from then on
    // each tick re-arms it as ever.
    explicit Countdown(countdown::ClockFunction clock, bool ticking = true,
                       QObject* parent = nullptr);

    const countdown::CountdownState& state() const { return current; }
    int chosenPreset() const { return preset; }

    // Starts a countdown of the chosen length, or stops the one running; the tick. What the
    // clock throws is reported by `failed`, and nothing changes.
    void startStop();
    void tick();

    // The length of the next countdown: a preset's row, or NoPreset for "Sonstige", which
    // starts at OtherLengthStart; or any number of minutes, the preset staying as chosen.
    void choosePreset(int row);
    void chooseMinutes(int minutes);

    // Whether the clock is on view. Coming into view, a tick that stood still ticks at once.
    void clockOnView(bool onView);
    // Whether an assistive technology reads the labels, which it does with the window hidden
    // too: while one does, a countdown keeps its tick, so that what it reads goes on.
    void clockReadAloud(bool read);

    // The wake a countdown with nothing on view sleeps on; without one, or once it refused to
    // arm, such a countdown ticks.
    void useWallClockWake(std::unique_ptr<WallClockWake> wake);

signals:
    // Raised after every switch between counting and idle.
    void RunningChanged(bool running);
    // The chosen preset's row, NoPreset for "Sonstige".
    void presetChosen(int row);

    // Each tick: first the start-up step, then the clock, then, while counting, the end time.
    void tickBegins();
    void clockRead(const countdown::ClockTime& now);
    void endTimeRead(const countdown::ClockTime& end);

    // The steps of AlarmSequence that its views supply, after the end was zeroed and the
    // countdown stopped: the sound, then the notice (which may return only once closed).
    void SoundStep();
    void NoticeStep();

    // A command or a tick failed; nothing changed.
    void failed(const std::exception_ptr& error);

private:
    // The clock's reading, or what the clock threw in its place. The clock is the one thing
    // here that may throw, and it is read apart from every signal: an exception must not cross
    // an emission.
    struct ClockAttempt {
        countdown::ClockReading reading;
        std::exception_ptr error;
    };
    ClockAttempt readClockCaught() const;

    void toggle(const countdown::ClockReading& now);
    // Each gives what the clock threw, null when it read well.
    std::exception_ptr tickSteps();
    std::exception_ptr AlarmSequence();
    void schedule(int millisecond);
    // Arms the wake for the end when the countdown may sleep till then, else disarms it; true
    // when it sleeps.
    bool sleepUntilTheEnd();
    bool shouldTick() const { return onView || current.Running; }

    countdown::ClockFunction readClock;
    countdown::CountdownState current;
    int preset = 0;
    bool onView = true; // the window is visible from its creation on
    bool readAloud = false;
    QTimer* Timer1;
    std::unique_ptr<WallClockWake> endWake;
};

} // namespace countdown
