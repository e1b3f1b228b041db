#pragma once

namespace countdown {

inline constexpr int TickInterval = 500; // milliseconds

// Ticks come just after each half second of the wall clock begins, so that the clock display
// turns over with the real second. The margin keeps a tick from landing a hair before it.
inline constexpr int TickMargin = 2; // milliseconds

// The delay from a reading at `millisecond` within its second to the next tick.
int delayToNextTick(int millisecond);

} // namespace countdown
