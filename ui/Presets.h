#pragma once

#include "Lengths.h"

#include <array>

namespace ui {

// The preset lengths, in the order the main window (RB1 to RB5) and the tray menu show them:
// each row's item in the tray menu with the item's caption. Their minutes are
// countdown::PresetMinutes.
struct Preset {
    const char* menuItem;
    const char* menuCaption;
};

inline constexpr std::array<Preset, 5> Presets{{
    {"NM1", "1 Min"},
    {"NM2", "3 Min (Ei)"},
    {"NM3", "5 Min ()"},
    {"NM4", "8 Min (Reis)"},
    {"NM5", "15 Min"},
}};
static_assert(Presets.size() == countdown::PresetMinutes.size());

} // namespace ui
