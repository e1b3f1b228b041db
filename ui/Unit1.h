#pragma once

// The main window `TTea` (the form Unit1.ui).
//
// The form's names, kept as the window was designed, so that its handlers, its tests and its
// description all say the same:
//   Image1    the background picture; with Panel1, TimeS, GroupBox1 and GroupBox2 it drags the
//             borderless window (Image1MouseDown)
//   Image2    the maker's picture; a click opens the maker's web address (Image2Click)
//   Panel1    the clock panel: TimeS, the running clock, and ENDP, the end-time panel with ETIME,
//             the end time of day, shown while a countdown runs
//   STB       the Start/Stop button (STBClick)
//   RB1..RB5  the preset lengths 1, 3, 5, 8 and 15 minutes (R1B..R5B); RB6 "Sonstige" (Sonst)
//             with LT, the length box for any other length (LTChange)
//   IB        "nur Visual (Infobox)": the notice only; IBSOUND "Mit Akustik (*.wav)": sound too
//   SpeedButton2  "Play": plays the sound (SpeedButton2Click)
//   CB        "Bei jedem Windowsstart ... mitstarten": the autostart entry (CBClick)
//   Timer1    the half-second tick (Timer1Timer), in the countdown (engine/Countdown.h)
//   TI        the tray icon (TrayPresence.h); PM its menu: Options1, NM1..NM5 (the presets),
//             NMS (Start/Stop), Beenden1 (quit); N1..N3 its separators. Its items reach the
//             program (app/Program.h), which owns the quit question and Quitting
//   ImageList1  the tray's two cups: 0 red (idle), 1 green (counting)
//   EsTime    the notice window `TEsTime` (Unit2) that an alarm shows
//   Mini      hides the window; FormCreate runs once the window is built
// The names the program's design gives its state keep their spelling too: Running, Minutes,
// Quitting, HideOnFirstTick, RunningChanged, AlarmSequence.
//
// The program's own names follow Qt: types and constants (constexpr, enumerators) UpperCamel,
// functions, variables and data members lowerCamel.

#include "ClockTime.h"

#include <QPoint>
#include <QWidget>
#include <array>
#include <memory>

class QRadioButton;

namespace countdown {
class Countdown;
}

namespace platform {
class SoundPlayer;
}

namespace Ui {
class TTea;
}

namespace ui {

// The main window: clock, end time, the choice of length and output, Start/Stop. A view of the
// program's countdown: told by its signals, it gives it the commands of its controls.
class TTea : public QWidget {
    Q_OBJECT

public:
    explicit TTea(countdown::Countdown& countdown, QWidget* parent = nullptr);
    ~TTea() override;

    // The background picture, then FormCreate, which may show an error box: they run once the
    // window is told of the countdown, whose tick goes on behind the box.
    void finishCreation();

signals:
    // The window came into view or left it.
    void shownChanged(bool shown);

public slots:
    // Window commands
    void Mini();
    void Options1Click();
    void Image1MouseDown();
    void Image2Click();
    // Countdown
    void STBClick();
    void Timer1Timer();
    // Length of the countdown
    void R1B();
    void R2B();
    void R3B();
    void R4B();
    void R5B();
    void Sonst();
    void LTChange();
    // The first step of a preset chosen in the tray menu, before the countdown is told: the
    // check box takes the focus while the window has it.
    void focusBeforeMenuPreset();
    // Sound
    void SpeedButton2Click();
    // Autostart
    void CBClick();

    // What the countdown tells the window.
    void showRunning(bool running);
    void showPreset(int row);
    void showClock(const countdown::ClockTime& now);
    void showEndTime(const countdown::ClockTime& end);
    // The tray's start-up step: the first tick sends the window to the tray.
    void startUpStep();
    // The alarm's sound; prepared while a countdown that ends with it runs.
    void SoundStep();
    void prepareSound();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void loadBackground();
    void FormCreate();
    void checkSoundFile();
    void playSound();
    void choosePreset(int row);
    bool isDragHandle(const QObject* watched, const QPoint& position) const;

    std::unique_ptr<Ui::TTea> ui;
    countdown::Countdown& countdownEngine;
    bool HideOnFirstTick = true;
    platform::SoundPlayer* player;
    std::array<QRadioButton*, 5> presetButtons{}; // RB1 to RB5, in the order of Presets

    bool draggingByHand = false;
    QPoint dragOffset; // from the window's corner to where the drag began
};

} // namespace ui
