#pragma once

#include "ClockTime.h"
#include "CountdownState.h"

#include <QIcon>
#include <QPoint>
#include <QPointer>
#include <QWidget>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QMenu;
class QRadioButton;
class QSystemTrayIcon;
class QTimer;
class TEsTime;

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
};

// The main window: clock, end time, the choice of length and output, Start/Stop; and the tray
// icon with its menu, through which the program is usually worked.
class TTea : public QWidget {
    Q_OBJECT

public:
    explicit TTea(TeaEnvironment environment = {}, QWidget* parent = nullptr);
    ~TTea() override;

    const countdown::CountdownState& countdown() const { return State; }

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
    void showRunningInTray(bool running);
    void lockLengthChoice(bool running);
    void quitProgram();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    struct Preset {
        QRadioButton* button;
        QAction* menuItem;
        int minutes;
    };

    void loadBackground();
    void buildTray(const std::function<bool()>& trayAvailable);
    void FormCreate();
    void readAutostartRegistration();
    void checkSoundFile();
    void playSound();
    void prepareSound();

    void toggleCountdown();
    void tick();
    void AlarmSequence();
    void choosePreset(int row);
    void choosePresetFromMenu(int row);
    void checkPresetMenuItem(int row);
    bool isDragHandle(const QObject* watched, const QPoint& globalPosition) const;

    std::unique_ptr<Ui::TTea> ui;
    countdown::ClockFunction readClock;
    countdown::CountdownState State;
    bool HideOnFirstTick = true;
    bool Quitting = false;
    QTimer* Timer1;
    QPointer<TEsTime> EsTime;
    platform::SoundPlayer* Player;

    std::array<QIcon, 2> ImageList1; // 0: idle, 1: counting
    QMenu* PM = nullptr;
    QAction* Options1 = nullptr;
    QAction* NM1 = nullptr;
    QAction* NM2 = nullptr;
    QAction* NM3 = nullptr;
    QAction* NM4 = nullptr;
    QAction* NM5 = nullptr;
    QAction* NMS = nullptr;
    QAction* Beenden1 = nullptr;
    QSystemTrayIcon* TI = nullptr;
    std::array<Preset, 5> Presets{};

    bool DraggingByHand = false;
    QPoint DragOffset; // from the window's corner to where the drag began
};
