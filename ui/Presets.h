#pragma once

#include <array>

// The preset lengths, in the order the main window and the tray menu show them: each row's
// radio button in the window, its item in the tray menu with the item's caption, and its minutes.
struct Preset {
    const char* button;
    const char* menuItem;
    const char* menuCaption;
    int minutes;
};

inline constexpr std::array<Preset, 5> Presets{{
    {"RB1", "NM1", "1 Min", 1},
    {"RB2", "NM2", "3 Min (Ei)", 3},
    {"RB3", "NM3", "5 Min ()", 5},
    {"RB4", "NM4", "8 Min (Reis)", 8},
    {"RB5", "NM5", "15 Min", 15},
}};

// The row standing for "Sonstige": the length typed into the box, no preset chosen.
inline constexpr int NoPreset = -1;
