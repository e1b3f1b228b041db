/*
 * Works out a countdown's end from its start and length, stores it in the state, and compares the
 * clock with the end's moment alone.
 */
#include "EndTime.h"

#include <algorithm>

namespace countdown {

int clampedLength(int minutes)
{
    return std::clamp(minutes, ShortestLength, LongestLength);
}

CountdownEnd endOf(Moment start, int minutes)
{
    // Moment{} widens the length before multiplying; 200 minutes are clamped to 120, so the end
    // lies 7200 seconds after the start.
    const Moment end = start + Moment{clampedLength(minutes)} * 60;
    return {end, localTimeOf(end)};
}

ClockTime endTimeOf(const CountdownState& state)
{
    return {state.EndHour, state.EndMinute, state.EndSecond};
}

void setEnd(CountdownState& state, const CountdownEnd& end)
{
    state.EndMoment = end.moment;
    state.EndHour = end.time.hour;
    state.EndMinute = end.time.minute;
    state.EndSecond = end.time.second;
}

bool endReached(Moment now, const CountdownState& state)
{
    return now >= state.EndMoment;
}

} // namespace countdown
