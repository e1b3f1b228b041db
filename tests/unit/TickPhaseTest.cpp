/*
 * Pins the delay that carries a clock reading to TickMargin past the next half second.
 */
#include "TickPhase.h"

#include <gtest/gtest.h>

using namespace countdown;

TEST(DelayToNextTick, LandsJustAfterTheNextHalfSecond)
{
    // A reading of exactly 500 aims at 1000 + TickMargin, not at the boundary it stands on.
    const std::pair<int, int> cases[] = {
        // reading's millisecond, the millisecond the next tick lands on
        {0, 500 + TickMargin},   {2, 500 + TickMargin},    {250, 500 + TickMargin},
        {499, 500 + TickMargin}, {500, 1000 + TickMargin}, {731, 1000 + TickMargin},
        {999, 1000 + TickMargin}};
    for (const auto& [reading, landing] : cases)
        EXPECT_EQ(reading + delayToNextTick(reading), landing) << reading;
}

TEST(DelayToNextTick, KeepsTheIntervalWhileInPhase)
{
    EXPECT_EQ(delayToNextTick(TickMargin), TickInterval);
    EXPECT_EQ(delayToNextTick(500 + TickMargin), TickInterval);
}
