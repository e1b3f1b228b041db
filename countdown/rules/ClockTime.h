#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>

namespace countdown {

// A local wall-clock time of day; fractions of a second are not part of it.
struct ClockTime {
    int hour = 0;   // 0 to 23
    int minute = 0; // 0 to 59
    int second = 0; // 0 to 59

    friend bool operator==(const ClockTime&, const ClockTime&) = default;
};

// A moment of the wall clock in whole seconds since the epoch: unlike a time of day, it does
// not jump when the zone's offset from UTC changes.
using Moment = std::int64_t;

// One reading of the local clock: the time of day, the millisecond within its second and the
// moment itself.
struct ClockReading {
    ClockTime time;
    int millisecond = 0; // 0 to 999
    Moment moment = 0;
};

// Where the program reads the clock; tests put a clock of their own in its place.
using ClockFunction = std::function<ClockReading()>;

// The local time of day of a moment, by the machine's time zone rules.
ClockReading localReading(std::chrono::system_clock::time_point moment);

// The local time of day of a moment.
ClockTime localTimeOf(Moment moment);

// The local clock now.
ClockReading readLocalClock();

// A whole number in decimal, with a leading "0" below 10: 7 gives "07", 12 gives "12".
std::string TwoDigits(int value);

// "hh:mm:ss", each field as TwoDigits.
std::string clockText(const ClockTime& time);

inline constexpr int SecondsPerDay = 24 * 60 * 60;

int secondOfDay(const ClockTime& time);
ClockTime timeOfSecond(int secondOfDay);

} // namespace countdown
