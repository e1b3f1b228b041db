#pragma once

#include "ClockTime.h"
#include "WallClockWake.h"

#include <QObject>
#include <functional>
#include <memory>

namespace ui {
class TEsTime;
class TTea;
class TrayPresence;
} // namespace ui

namespace countdown {
class Countdown;
}

// The wake on the machine's wall clock.
std::unique_ptr<countdown::WallClockWake> wallClockTimer();

// What the program takes from the machine; tests put their own in its place.
struct ProgramEnvironment {
    countdown::ClockFunction clock = countdown::readLocalClock;
    std::function<bool()> trayAvailable; // empty: ask the desktop
    bool ticking = true; // false: Timer1 does not start by itself, the test ticks by hand
    // What a countdown hidden in the tray sleeps on; empty: it ticks.
    std::function<std::unique_ptr<countdown::WallClockWake>()> wake = wallClockTimer;
};

// The program's parts and who is told what by whom, and the owner of the program's commands
// and its lifetime. The countdown holds the state, the tick and the alarm; the main window and
// the tray presence are its two views, told by its signals and neither calling the other; the
// notice, the sleep inhibitor and the sound follow the countdown. The tray's items come here,
// as do the session's end and the question before "Beenden".
class Program : public QObject {
    Q_OBJECT

public:
    // Throws platform::Error when the desktop has no notification area.
    explicit Program(ProgramEnvironment environment = {});
    ~Program() override;

    countdown::Countdown& countdown() const { return *countdownEngine; }
    ui::TrayPresence& tray() const { return *trayPresence; }
    ui::TTea& window() const { return *Tea; }
    ui::TEsTime& notice() const { return *EsTime; }

    // The tray menu's commands.
    void showOptions();
    void choosePresetFromMenu(int row);
    void askToQuit();

    // Ends the program: every loop at once, nested ones (an open box) included.
    void quit();

private:
    bool Quitting = false;
    countdown::Countdown* countdownEngine;
    ui::TrayPresence* trayPresence;
    // The windows go before the countdown and the tray they show.
    std::unique_ptr<ui::TTea> Tea;
    std::unique_ptr<ui::TEsTime> EsTime;
};
