#pragma once

#include "Lengths.h"

#include <array>

namespace ui {

// The preset lengths, in the order the main window and the tray menu show them: each row's
// radio button in the window, and its item in the tray menu with the item's caption. Their
// minutes are engine::PresetMinutes.
struct Preset {
    const char* button;
    const char* menuItem;
    const char* menuCaption;
};

inline constexpr std::array<Preset, 5> Presets{{
    {"RB1", "NM1", "1 Min"},
    {"RB2", "NM2", "3 Min (Ei)"},
    {"RB3", "NM3", "5 Min ()"},
    {"RB4", "NM4", "8 Min (Reis)"},
    {"RB5", "NM5", "15 Min"},
}};
static_assert(Presets.size() == engine::PresetMinutes.size());

} // namespace ui
