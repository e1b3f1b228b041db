#pragma once

#include "ClockTime.h"
#include "CountdownState.h"

namespace countdown {

inline constexpr int ShortestLength = 1; // minutes
inline constexpr int LongestLength = 120;

// A length in minutes pulled into ShortestLength..LongestLength.
int clampedLength(int minutes);

// The time of day `minutes` (pulled into range) after `start`, the hour taken modulo 24.
ClockTime endTimeOf(const ClockTime& start, int minutes);

ClockTime endTimeOf(const CountdownState& state);
void setEndTime(CountdownState& state, const ClockTime& end);

// Whether the clock, moving from `previous` to `now` between two ticks, reached `end`.
// A forward step of less than twelve hours reaches every second after `previous` up to and
// including `now`, so a suspended machine or a clock set forward still fires; any other
// step (the clock set backwards) reaches only `now` itself.
bool endReached(const ClockTime& previous, const ClockTime& now, const ClockTime& end);

} // namespace countdown
