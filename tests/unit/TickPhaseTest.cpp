#include "TickPhase.h"

#include <gtest/gtest.h>

using namespace countdown;

// The clock display turns over with the real second: a tick lands just after a half second
// begins, and still after it when the timer fires a millisecond early: a precise timer keeps
// only to the millisecond.
TEST(DelayToNextTick, LandsJustAfterTheNextHalfSecond)
{
    constexpr int EarlyFiring = 1;   // milliseconds
    constexpr int LatestLanding = 5; // milliseconds after the half second began
    const std::pair<int, int> cases[] = {
        // reading's millisecond, the millisecond the next half second begins on
        {0, 500}, {2, 500}, {250, 500}, {499, 500}, {500, 1000}, {731, 1000}, {999, 1000}};
    for (const auto& [reading, halfSecond] : cases) {
        const int landing = reading + delayToNextTick(reading);
        EXPECT_GE(landing - EarlyFiring, halfSecond) << reading;
        EXPECT_LE(landing, halfSecond + LatestLanding) << reading;
    }
}

TEST(DelayToNextTick, KeepsTheIntervalWhileInPhase)
{
    EXPECT_EQ(delayToNextTick(TickMargin), TickInterval);
    EXPECT_EQ(delayToNextTick(500 + TickMargin), TickInterval);
}
