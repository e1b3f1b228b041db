#include "EndTime.h"

#include <climits>
#include <gtest/gtest.h>

using namespace countdown;

struct EndCase {
    ClockTime start;
    int minutes;
    ClockTime end;
};

TEST(EndTimeOf, AddsTheLengthAsATimeOfDay)
{
    const EndCase cases[] = {{{10, 59, 30}, 1, {11, 0, 30}},  {{23, 50, 10}, 15, {0, 5, 10}},
                             {{14, 0, 0}, 60, {15, 0, 0}},    {{22, 59, 0}, 120, {0, 59, 0}},
                             {{23, 59, 59}, 1, {0, 0, 59}},   {{8, 15, 0}, 3, {8, 18, 0}},
                             {{12, 30, 45}, 45, {13, 15, 45}}};
    for (const auto& c : cases)
        EXPECT_EQ(endTimeOf(c.start, c.minutes), c.end)
            << clockText(c.start) << " + " << c.minutes << " min";
}

TEST(EndTimeOf, PullsLengthsOutsideTheRangeIntoIt)
{
    const EndCase cases[] = {{{10, 0, 0}, 0, {10, 1, 0}},
                             {{10, 0, 0}, -5, {10, 1, 0}},
                             {{10, 0, 0}, 500, {12, 0, 0}},
                             {{23, 0, 0}, 100000, {1, 0, 0}},
                             {{10, 0, 0}, INT32_MIN, {10, 1, 0}}};
    for (const auto& c : cases)
        EXPECT_EQ(endTimeOf(c.start, c.minutes), c.end) << c.minutes << " min";
}

TEST(EndTimeOf, ReadsAndWritesTheState)
{
    CountdownState state;
    setEndTime(state, {7, 8, 9});
    EXPECT_EQ(state.EndHour, 7);
    EXPECT_EQ(state.EndMinute, 8);
    EXPECT_EQ(state.EndSecond, 9);
    EXPECT_EQ(endTimeOf(state), (ClockTime{7, 8, 9}));
}

struct ReachCase {
    const char* what;
    ClockTime previous;
    ClockTime now;
    bool reached;
};

TEST(EndReached, FiresOnceTheClockPassesTheEnd)
{
    const ClockTime end{12, 0, 0};
    const ReachCase cases[] = {
        {"half a second before", {11, 59, 59}, {11, 59, 59}, false},
        {"ticking into the end second", {11, 59, 59}, {12, 0, 0}, true},
        {"a second tick inside the end second", {12, 0, 0}, {12, 0, 0}, true},
        {"the tick after the end second", {12, 0, 0}, {12, 0, 1}, false},
        {"an end second no tick saw", {11, 59, 59}, {12, 0, 1}, true},
        {"a machine asleep for hours", {9, 0, 0}, {12, 30, 0}, true},
        {"a clock set forward past the end", {11, 0, 0}, {13, 0, 0}, true},
        {"a step forward ending before the end", {9, 0, 0}, {11, 59, 58}, false},
        {"a clock set backwards across the end", {12, 30, 0}, {11, 0, 0}, false},
        {"a clock set backwards onto the end", {12, 30, 0}, {12, 0, 0}, true},
        {"a jump of twelve hours and more", {11, 0, 0}, {23, 0, 0}, false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(endReached(c.previous, c.now, end), c.reached) << c.what;
}

TEST(EndReached, CountsAcrossMidnight)
{
    const ClockTime end{0, 5, 10};
    EXPECT_FALSE(endReached({23, 59, 59}, {0, 0, 0}, end));
    EXPECT_TRUE(endReached({0, 5, 9}, {0, 5, 10}, end));
    EXPECT_TRUE(endReached({23, 50, 10}, {0, 10, 0}, end));
    EXPECT_FALSE(endReached({23, 50, 10}, {23, 59, 59}, end));
}
