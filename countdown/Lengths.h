#pragma once

#include <array>

namespace countdown {

// The preset lengths in minutes, in the order the window and the tray menu show them.
inline constexpr std::array<int, 5> PresetMinutes{1, 3, 5, 8, 15};

// The row standing for "Sonstige": the length typed into the box, no preset chosen.
inline constexpr int NoPreset = -1;

// The length "Sonstige" starts with, whatever the box shows.
inline constexpr int OtherLengthStart = 16; // minutes

} // namespace countdown
