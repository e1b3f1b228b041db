#pragma once

#include "ClockTime.h"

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
