/*
 * Converts between moments, local times of day, seconds of the day and text. Both the current
 * clock and a stored moment go through localReading, so they share one rounding and one set of
 * zone rules.
 */
#include "ClockTime.h"

#include <ctime>

namespace countdown {

ClockReading localReading(std::chrono::system_clock::time_point moment)
{
    using namespace std::chrono;
    const auto sinceEpoch = moment.time_since_epoch();
    // Rounding down, not toward zero, keeps the milliseconds at 0 to 999 before the epoch too:
    // -0.3 s gives second -1 and 700 ms.
    const auto whole = floor<seconds>(sinceEpoch);
    const std::time_t seconds = static_cast<std::time_t>(whole.count());
    std::tm local{};
    localtime_r(&seconds, &local);
    const auto millis = duration_cast<milliseconds>(sinceEpoch - whole).count();
    // tm_sec can be 60 in a leap second; 59 keeps the field in range.
    return {{local.tm_hour, local.tm_min, local.tm_sec > 59 ? 59 : local.tm_sec},
            static_cast<int>(millis),
            whole.count()};
}

ClockTime localTimeOf(Moment moment)
{
    return localReading(std::chrono::system_clock::time_point(std::chrono::seconds(moment))).time;
}

ClockReading readLocalClock()
{
    return localReading(std::chrono::system_clock::now());
}

std::string TwoDigits(int value)
{
    return (value >= 0 && value < 10 ? "0" : "") + std::to_string(value);
}

std::string clockText(const ClockTime& time)
{
    return TwoDigits(time.hour) + ":" + TwoDigits(time.minute) + ":" + TwoDigits(time.second);
}

int secondOfDay(const ClockTime& time)
{
    return (time.hour * 60 + time.minute) * 60 + time.second;
}

ClockTime timeOfSecond(int second)
{
    // Adding a day before the second modulo lifts negatives: -1 becomes 86399, or 23:59:59.
    const int inDay = ((second % SecondsPerDay) + SecondsPerDay) % SecondsPerDay;
    return {inDay / 3600, inDay / 60 % 60, inDay % 60};
}

} // namespace countdown
