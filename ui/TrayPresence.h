#pragma once

#include <QIcon>
#include <QObject>
#include <array>
#include <functional>
#include <memory>

class QAction;
class QActionGroup;
class QMenu;
class QSystemTrayIcon;

namespace ui {

// The program's icon in the notification area and its menu `PM`: the red cup while idle, the
// green one while counting. A view of the program's countdown: it tells what the user chose in
// the menu and is told in turn which preset is chosen and whether a countdown runs.
class TrayPresence : public QObject {
    Q_OBJECT

public:
    // Adds the icon. Throws platform::Error when the desktop has no notification area
    // (trayAvailable empty: the desktop is asked).
    explicit TrayPresence(const std::function<bool()>& trayAvailable, QObject* parent = nullptr);
    ~TrayPresence() override;

    QSystemTrayIcon& icon() const { return *TI; }
    QMenu& menu() const { return *PM; }

    // The menu's state while idle or counting: the presets' items enabled only while idle,
    // "Start" or "Stop", the red or the green cup.
    void showRunning(bool running);

    // Puts the check mark on the preset of that row of Presets; countdown::NoPreset takes it off
    // all.
    void checkPreset(int row);

signals:
    void optionsChosen();
    void presetChosen(int row);
    void startStopChosen();
    void quitChosen();

private:
    std::array<QIcon, 2> ImageList1; // 0: idle, 1: counting
    std::unique_ptr<QMenu> PM;       // a window of its own

    QAction* Options1;
    QActionGroup* presetItems; // NM1 to NM5
    QAction* NMS;
    QAction* Beenden1;
    std::unique_ptr<QSystemTrayIcon> TI; // goes before its menu
};

} // namespace ui
