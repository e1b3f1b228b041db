#pragma once

// The main window `TTea` (the form Unit1.ui) and its tray presence.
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
//   Timer1    the half-second tick (Timer1Timer)
//   TI        the tray icon; PM its menu: Options1, NM1..NM5 (the presets, NM1Click..NM5Click),
//             NMS (Start/Stop), Beenden1 (quit, Beenden1Click); N1..N3 its separators
//   ImageList1  the tray's two cups: 0 red (idle), 1 green (counting)
//   EsTime    the notice window `TEsTime` (Unit2) that an alarm shows
//   Mini      hides the window; FormCreate runs once the window is built
// The names the program's design gives its state keep their spelling too: Running, Minutes,
// Quitting, HideOnFirstTick, RunningChanged, AlarmSequence.
//
// The program's own names follow Qt: types and constants (constexpr, enumerators) UpperCamel,
// functions, variables and data members lowerCamel.

#include "ClockTime.h"
#include "CountdownState.h"

#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QRadioButton;
class QTimer;
class TEsTime;
class TrayPresence;

namespace platform {
class SoundPlayer;
}

namespace Ui {
class TTea;
}

// What the main window takes from the machine; tests put their own in its place.
struct TeaEnvironment {
    countdown::ClockFunction clock = countdown::readLocalClock;
    std::function<bool()> trayAvailable; // empty: ask the desktop
    bool ticking = true;                 // false: Timer1 stays still, the test calls Timer1Timer
};

// The main window: clock, end time, the choice of length and output, Start/Stop; and the tray
// icon with its menu, through which the program is usually worked.
class TTea : public QWidget {
    Q_OBJECT

public:
    explicit TTea(TeaEnvironment environment = {}, QWidget* parent = nullptr);
    ~TTea() override;

    const countdown::CountdownState& countdown() const { return state; }

    // The notice that an alarm shows.
    void setNoticeWindow(TEsTime* notice);

signals:
    // Raised after every switch between counting and idle.
    void RunningChanged(bool running);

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
    void NM1Click();
    void NM2Click();
    void NM3Click();
    void NM4Click();
    void NM5Click();
    // Sound
    void SpeedButton2Click();
    // Autostart
    void CBClick();
    // Tray
    void Beenden1Click();

private slots:
    // The alarm's output: its sound, then its notice.
    void SoundStep();
    void NoticeStep();
    void quitProgram();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void loadBackground();
    void FormCreate();
    void checkSoundFile();
    void playSound();
    void prepareSound();

    void toggleCountdown();
    void tick();
    void AlarmSequence();
    void lockLengthChoice(bool running);
    void choosePreset(int row);
    void choosePresetFromMenu(int row);
    bool isDragHandle(const QObject* watched, const QPoint& globalPosition) const;

    std::unique_ptr<Ui::TTea> ui;
    countdown::ClockFunction readClock;
    countdown::CountdownState state;
    bool HideOnFirstTick = true;
    bool Quitting = false;
    QTimer* Timer1;
    QPointer<TEsTime> EsTime;
    platform::SoundPlayer* player;
    TrayPresence* tray;
    std::array<QRadioButton*, 5> presetButtons{}; // RB1 to RB5, in the order of Presets

    bool draggingByHand = false;
    QPoint dragOffset; // from the window's corner to where the drag began
};
