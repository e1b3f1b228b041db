#pragma once

#include <cstdint>

namespace countdown {

// The countdown of the main window. The end time means something only while Running.
struct CountdownState {
    bool Running = false;
    std::int32_t Minutes = 1;
    std::int32_t EndHour = 0;
    std::int32_t EndMinute = 0;
    std::int32_t EndSecond = 0;
};

} // namespace countdown
