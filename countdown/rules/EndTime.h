#pragma once

#include "ClockTime.h"
#include "CountdownState.h"

namespace countdown {

inline constexpr int ShortestLength = 1; // minutes
inline constexpr int LongestLength = 120;

// A length in minutes pulled into ShortestLength..LongestLength.
int clampedLength(int minutes);

// The end of a countdown of `minutes` (pulled into range) started at `start`.
CountdownEnd endOf(Moment start, int minutes);

// Whether the clock, now at `now`, has reached the end. A clock set forward past the end has
// reached it; a clock set back has to come to the end again. A change of the zone's offset
// (summer time) moves neither.
bool endReached(Moment now, const CountdownState& state);

} // namespace countdown
