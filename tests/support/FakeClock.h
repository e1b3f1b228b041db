#pragma once

#include "ClockTime.h"

#include <memory>

// A clock the test sets by hand to a time of day; the program reads it through clock(). The
// clock moves to the nearest moment showing that time: forward by less than twelve hours, or
// else back. The tests run in UTC, where moment and time of day agree.
class FakeClock {
public:
    void set(int hour, int minute, int second, int millisecond = 2)
    {
        const countdown::ClockTime time{hour, minute, second};
        constexpr int HalfDay = countdown::SecondsPerDay / 2;
        int step = countdown::secondOfDay(time) - countdown::secondOfDay(reading->time);
        step =
            (step % countdown::SecondsPerDay + countdown::SecondsPerDay) % countdown::SecondsPerDay;
        if (step >= HalfDay)
            step -= countdown::SecondsPerDay;
        *reading = {time, millisecond, reading->moment + step};
    }
    countdown::ClockFunction clock() const
    {
        return [reading = reading] { return *reading; };
    }

private:
    std::shared_ptr<countdown::ClockReading> reading =
        std::make_shared<countdown::ClockReading>(countdown::ClockReading{{12, 0, 0}, 2, Noon});

    static constexpr countdown::Moment Noon = 1767268800; // 1 January 2026, 12:00 UTC
};
