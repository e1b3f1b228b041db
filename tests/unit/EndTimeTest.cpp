/*
 * Checks how a countdown's end is worked out and when a clock counts as having reached it. endOf
 * turns a start moment and a length in minutes into an end moment and the clock time to show for
 * it; CountdownState stores both, and endReached compares a later moment with the stored state.
 * The two halves are checked apart because the moment counts on evenly, while the shown time wraps
 * at midnight and jumps with summer time. The tests that call endOf set up their TimeZone first,
 * since endOf is passed no zone.
 */
#include "EndTime.h"

#include "TimeZone.h"

#include <climits>
#include <gtest/gtest.h>

using namespace countdown;

namespace {

constexpr Moment NewYear2026 = 1767225600; // 1 January 2026, 00:00 UTC

Moment onNewYearsDay(const ClockTime& time)
{
    return NewYear2026 + secondOfDay(time);
}

} // namespace

struct EndCase {
    ClockTime start;
    int minutes;
    ClockTime end;
};

TEST(EndOf, AddsTheLengthAndShowsItsTimeOfDay)
{
    const TimeZone utc("UTC");
    // 23:50:10 plus 15 minutes lies 900 seconds further on as a moment but shows 00:05:10: the
    // time of day wraps, the moment runs on into 2 January.
    const EndCase cases[] = {{{10, 59, 30}, 1, {11, 0, 30}},  {{23, 50, 10}, 15, {0, 5, 10}},
                             {{14, 0, 0}, 60, {15, 0, 0}},    {{22, 59, 0}, 120, {0, 59, 0}},
                             {{23, 59, 59}, 1, {0, 0, 59}},   {{8, 15, 0}, 3, {8, 18, 0}},
                             {{12, 30, 45}, 45, {13, 15, 45}}};
    for (const auto& c : cases) {
        const Moment start = onNewYearsDay(c.start);
        EXPECT_EQ(endOf(start, c.minutes), (CountdownEnd{start + c.minutes * 60, c.end}))
            << clockText(c.start) << " + " << c.minutes << " min";
    }
}

TEST(EndOf, PullsLengthsOutsideTheRangeIntoIt)
{
    const TimeZone utc("UTC");
    // Lengths count as 1 to 120 minutes, so 500 ends 7200 seconds after the start. INT32_MAX * 60
    // does not fit into 32 bits, which is why the extremes are here.
    const std::pair<int, int> cases[] = {{0, 1},        {-5, 1},        {500, 120},
                                         {100000, 120}, {INT32_MIN, 1}, {INT32_MAX, 120}};
    const Moment start = onNewYearsDay({10, 0, 0});
    for (const auto& [minutes, counted] : cases)
        EXPECT_EQ(endOf(start, minutes).moment, start + counted * 60) << minutes << " min";
}

// Europe/Berlin's clocks go from 01:59:59 to 03:00:00 on 29 March 2026 and from 02:59:59
// back to 02:00:00 on 25 October 2026. A countdown takes its minutes all the same.
TEST(EndOf, SummerTimeMovesNoEnd)
{
    const TimeZone berlin("Europe/Berlin");
    // 1792889980 is 00:59:40 UTC. One minute later it is 01:00:40 UTC, which Berlin, by then back
    // at UTC+1, shows as 02:00:40.
    struct {
        const char* what;
        Moment start;
        int minutes;
        ClockTime shown;
    } const cases[] = {
        {"out of summer time: 1 min from 02:59:40 CEST", 1792889980, 1, {2, 0, 40}},
        {"into summer time: 5 min from 01:58:00 CET", 1774745880, 5, {3, 3, 0}},
    };
    for (const auto& c : cases) {
        CountdownState state;
        state.Running = true;
        state.setEnd(endOf(c.start, c.minutes));
        EXPECT_EQ(state.end().time, c.shown) << c.what;
        EXPECT_FALSE(endReached(c.start + c.minutes * 60 - 1, state)) << c.what;
        EXPECT_TRUE(endReached(c.start + c.minutes * 60, state)) << c.what;
    }
}

TEST(EndOf, ReadsAndWritesTheState)
{
    CountdownState state;
    state.setEnd({1234, {7, 8, 9}});
    EXPECT_EQ(state.EndMoment(), 1234);
    EXPECT_EQ(state.EndHour(), 7);
    EXPECT_EQ(state.EndMinute(), 8);
    EXPECT_EQ(state.EndSecond(), 9);
    EXPECT_EQ(state.end().time, (ClockTime{7, 8, 9}));
    state.setEnd({});
    EXPECT_EQ(state.EndMoment(), 0);
    EXPECT_EQ(state.end().time, (ClockTime{}));
}

TEST(EndReached, FiresOnceTheClockReachesOrPassesTheEnd)
{
    CountdownState state;
    state.setEnd({onNewYearsDay({12, 0, 0}), {12, 0, 0}});
    // Half a second before the end still lies in the previous whole second, hence -1.
    const std::pair<const char*, int> cases[] = {
        // what, the clock's moment less the end's, whether the end is reached
        {"half a second before", -1},
        {"in the end second", 0},
        {"an end second no tick saw", 1},
        {"a machine asleep for hours", 1800},
        {"a clock set forward a day past", 86400},
        {"a clock set back before the end", -3600},
    };
    for (const auto& [what, offset] : cases)
        EXPECT_EQ(endReached(state.EndMoment() + offset, state), offset >= 0) << what;
}
