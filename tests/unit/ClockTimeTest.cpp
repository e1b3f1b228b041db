/*
 * Checks clock formatting and second-of-day arithmetic on fixed values, then the reading of a
 * system time as local time. The arithmetic tests need no set-up. The local ones share a fixture
 * that holds a Berlin time zone while the test runs, because localReading is handed only the
 * moment and no zone.
 */
#include "ClockTime.h"

#include "TimeZone.h"

#include <cstdlib>
#include <ctime>
#include <gtest/gtest.h>

using namespace countdown;

TEST(TwoDigits, PadsBelowTenOnly)
{
    const std::pair<int, const char*> cases[] = {{0, "00"},  {7, "07"},  {9, "09"},
                                                 {10, "10"}, {12, "12"}, {59, "59"}};
    for (const auto& [value, text] : cases)
        EXPECT_EQ(TwoDigits(value), text) << value;
}

TEST(ClockText, JoinsFieldsWithColons)
{
    EXPECT_EQ(clockText({9, 5, 30}), "09:05:30");
    EXPECT_EQ(clockText({0, 0, 0}), "00:00:00");
    EXPECT_EQ(clockText({23, 59, 59}), "23:59:59");
}

TEST(SecondOfDay, RoundTripsAndWrapsAroundMidnight)
{
    EXPECT_EQ(timeOfSecond(secondOfDay({13, 4, 5})), (ClockTime{13, 4, 5}));
    // One day and 61 seconds drops the whole day and leaves 61, which is 00:01:01.
    EXPECT_EQ(timeOfSecond(SecondsPerDay + 61), (ClockTime{0, 1, 1}));
    // Plain % would keep -1 negative in C++, so the wrap must also work downwards.
    EXPECT_EQ(timeOfSecond(-1), (ClockTime{23, 59, 59}));
}

class LocalReading : public testing::Test {
protected:
    static std::chrono::system_clock::time_point utc(std::time_t seconds, int millis = 0)
    {
        return std::chrono::system_clock::from_time_t(seconds) + std::chrono::milliseconds(millis);
    }
    const TimeZone berlin{"Europe/Berlin"};
};

TEST_F(LocalReading, FollowsTheLocalZoneAcrossSummerTime)
{
    // 2026-03-29 00:59:59 UTC is 01:59:59 CET; a second later it is 03:00:00 CEST.
    const std::time_t beforeChange = 1774745999;
    EXPECT_EQ(localReading(utc(beforeChange)).time, (ClockTime{1, 59, 59}));
    EXPECT_EQ(localReading(utc(beforeChange + 1)).time, (ClockTime{3, 0, 0}));
}

TEST_F(LocalReading, KeepsTheMillisecondApartFromTheTime)
{
    // At 987 ms the second must be cut, not rounded: rounding up would cross the summer time
    // change and give 03:00:00.
    const auto reading = localReading(utc(1774745999, 987));
    EXPECT_EQ(reading.time, (ClockTime{1, 59, 59}));
    EXPECT_EQ(reading.millisecond, 987);
    EXPECT_EQ(reading.moment, 1774745999);
}
