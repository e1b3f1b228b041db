#pragma once

class QCheckBox;

// The check box "Bei jedem Windowsstart Steepora 1.0 mitstarten" and the program's entry in the
// machine's autostart folder behind it.

namespace ui {

// Checks the box, without running its handler, when the entry exists.
void showAutostartRegistration(QCheckBox& box);

// Makes the entry when the box was checked and the user confirms, or removes it when the box was
// unchecked. Where the program may not change the folder, the administrator does it.
void applyAutostartChoice(QCheckBox& box);

} // namespace ui
