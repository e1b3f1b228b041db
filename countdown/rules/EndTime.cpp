/*
 * Computes a countdown's end from its clamped length and tells whether the clock reached it.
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
    const Moment end = start + Moment{clampedLength(minutes)} * 60;
    return {end, localTimeOf(end)};
}

bool endReached(Moment now, const CountdownState& state)
{
    // Not equality, since a late tick may miss the exact end second.
    return now >= state.EndMoment();
}

} // namespace countdown
