/*
 * Aims the next tick just past a half second: 730 gives 500 - 230 + 2 = 272.
 */
#include "TickPhase.h"

namespace countdown {

int delayToNextTick(int millisecond)
{
    const int intoHalfSecond = ((millisecond % TickInterval) + TickInterval) % TickInterval;
    return TickInterval - intoHalfSecond + TickMargin;
}

} // namespace countdown
