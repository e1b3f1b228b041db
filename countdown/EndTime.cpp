#include "EndTime.h"

#include <algorithm>

namespace countdown {

int clampedLength(int minutes)
{
    return std::clamp(minutes, ShortestLength, LongestLength);
}

ClockTime endTimeOf(const ClockTime& start, int minutes)
{
    return timeOfSecond(secondOfDay(start) + clampedLength(minutes) * 60);
}

ClockTime endTimeOf(const CountdownState& state)
{
    return {state.EndHour, state.EndMinute, state.EndSecond};
}

void setEndTime(CountdownState& state, const ClockTime& end)
{
    state.EndHour = end.hour;
    state.EndMinute = end.minute;
    state.EndSecond = end.second;
}

bool endReached(const ClockTime& previous, const ClockTime& now, const ClockTime& end)
{
    if (now == end)
        return true;
    const auto forward = [](const ClockTime& from, const ClockTime& to) {
        return ((secondOfDay(to) - secondOfDay(from)) % SecondsPerDay + SecondsPerDay) %
               SecondsPerDay;
    };
    const int step = forward(previous, now);
    constexpr int HalfDay = SecondsPerDay / 2;
    return step > 0 && step < HalfDay && forward(previous, end) > 0 &&
           forward(previous, end) <= step;
}

} // namespace countdown
