#pragma once

#include "ClockTime.h"
#include "Unit1.h"

#include <memory>

// A clock the test sets by hand; the window reads it through clock().
class FakeClock {
public:
    void set(int hour, int minute, int second, int millisecond = 2)
    {
        *reading = {{hour, minute, second}, millisecond};
    }
    countdown::ClockFunction clock() const
    {
        return [reading = reading] { return *reading; };
    }

private:
    std::shared_ptr<countdown::ClockReading> reading =
        std::make_shared<countdown::ClockReading>(countdown::ClockReading{{12, 0, 0}, 2});
};

// The main window's environment in a test: the given clock, and a notification area (the
// offscreen platform has none, so the window is told there is one).
inline TeaEnvironment testEnvironment(countdown::ClockFunction clock = countdown::readLocalClock)
{
    return {std::move(clock), [] { return true; }};
}
