#pragma once

#include "ClockTime.h"

#include <cstdint>

namespace countdown {

// The end of a countdown: the moment that decides it and its local time of day.
struct CountdownEnd {
    Moment moment = 0;
    ClockTime time;

    friend bool operator==(const CountdownEnd&, const CountdownEnd&) = default;
};

// The countdown of the main window. The end means something only while Running. It is set
// whole, so that the moment that decides it and the time of day shown cannot disagree.
class CountdownState {
public:
    bool Running = false;
    std::int32_t Minutes = 1;

    const CountdownEnd& end() const { return currentEnd; }
    void setEnd(const CountdownEnd& end) { currentEnd = end; }

    std::int32_t EndHour() const { return currentEnd.time.hour; }
    std::int32_t EndMinute() const { return currentEnd.time.minute; }
    std::int32_t EndSecond() const { return currentEnd.time.second; }
    Moment EndMoment() const { return currentEnd.moment; }

private:
    CountdownEnd currentEnd;
};

} // namespace countdown
