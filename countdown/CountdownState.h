#pragma once

#include <cstdint>

namespace countdown {

// The countdown of the main window. The end means something only while Running: EndMoment
// decides it, and EndHour, EndMinute and EndSecond are its time of day as shown.
struct CountdownState {
    bool Running = false;
    std::int32_t Minutes = 1;
    std::int32_t EndHour = 0;
    std::int32_t EndMinute = 0;
    std::int32_t EndSecond = 0;
    std::int64_t EndMoment = 0; // seconds since the epoch
};

} // namespace countdown
