#pragma once

#include <QWidget>

class QLabel;
class QTimer;

// The yardstick: a bare window with a clock label, a tray icon with a menu and a half-second
// timer, and nothing else. Like the program, it shows itself at start and goes to the tray on
// its first tick.
class ReferenceWindow : public QWidget {
    Q_OBJECT

public:
    explicit ReferenceWindow(QWidget* parent = nullptr);

private slots:
    void tick();

private:
    QLabel* clock;
    QTimer* timer;
    bool hideOnFirstTick = true;
};
