// The main window's choice of the countdown's length, kept in step with the tray menu.
#include "ErrorBox.h"
#include "Unit1.h"

#include <QAction>
#include <QApplication>

// clang-format off: the form comes last (see Unit1Form.h)
#include "Unit1Form.h"
// clang-format on

using platform::guarded;

namespace {
constexpr int OtherLengthStart = 16; // minutes, when "Sonstige" is chosen
constexpr int NoPreset = -1;
} // namespace

void TTea::R1B()
{
    guarded([this] { choosePreset(0); });
}
void TTea::R2B()
{
    guarded([this] { choosePreset(1); });
}
void TTea::R3B()
{
    guarded([this] { choosePreset(2); });
}
void TTea::R4B()
{
    guarded([this] { choosePreset(3); });
}
void TTea::R5B()
{
    guarded([this] { choosePreset(4); });
}
void TTea::NM1Click()
{
    guarded([this] { choosePresetFromMenu(0); });
}
void TTea::NM2Click()
{
    guarded([this] { choosePresetFromMenu(1); });
}
void TTea::NM3Click()
{
    guarded([this] { choosePresetFromMenu(2); });
}
void TTea::NM4Click()
{
    guarded([this] { choosePresetFromMenu(3); });
}
void TTea::NM5Click()
{
    guarded([this] { choosePresetFromMenu(4); });
}

// Run whenever a preset button turns on or off, by a click, the keyboard or an assistive
// tool alike; only the one turned on has its say.
void TTea::choosePreset(int row)
{
    if (!Presets[row].button->isChecked())
        return;
    State.Minutes = Presets[row].minutes;
    ui->LT->hide();
    checkPresetMenuItem(row);
}

void TTea::choosePresetFromMenu(int row)
{
    // Taking the focus from the length box makes it settle its text. Only a window that is
    // shown can take the focus; the preset applies either way.
    if (QApplication::activeWindow() && isVisible() && isEnabled())
        ui->CB->setFocus();
    Presets[row].button->setChecked(true);
    choosePreset(row);
}

void TTea::checkPresetMenuItem(int row)
{
    for (int other = 0; other < static_cast<int>(Presets.size()); ++other)
        Presets[other].menuItem->setChecked(other == row);
}

void TTea::Sonst()
{
    guarded([this] {
        if (!ui->RB6->isChecked()) {
            ui->LT->hide();
            return;
        }
        ui->LT->show();
        State.Minutes = OtherLengthStart;
        checkPresetMenuItem(NoPreset);
    });
}

void TTea::LTChange()
{
    guarded([this] { State.Minutes = ui->LT->value(); });
}

void TTea::lockLengthChoice(bool running)
{
    for (const Preset& preset : Presets) {
        preset.button->setEnabled(!running);
        preset.menuItem->setEnabled(!running);
    }
    ui->RB6->setEnabled(!running);
    ui->LT->setEnabled(!running);
}
