#pragma once

#include "ClockTime.h"
#include "CountdownState.h"

#include <QPoint>
#include <QWidget>
#include <memory>

class QLabel;
class QTimer;

namespace Ui {
class TTea;
}

// The main window: clock, end time, the choice of length and output, Start/Stop.
class TTea : public QWidget {
    Q_OBJECT

public:
    explicit TTea(countdown::ClockFunction clock = countdown::readLocalClock,
                  QWidget* parent = nullptr);
    ~TTea() override;

    const countdown::CountdownState& countdown() const { return State; }

signals:
    // Raised after every switch between counting and idle.
    void RunningChanged(bool running);

public slots:
    void Mini();
    void Options1Click();
    void STBClick();
    void Timer1Timer();
    void Image1MouseDown();
    void Image2Click();

private slots:
    // The alarm's output; the sound and the notice take their places here.
    void SoundStep();
    void NoticeStep();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;

private:
    void loadBackground();
    void FormCreate();
    void toggleCountdown();
    void tick();
    void AlarmSequence();
    bool isDragHandle(const QObject* watched, const QPoint& globalPosition) const;
    void followMouseUntilRelease();

    std::unique_ptr<Ui::TTea> ui;
    countdown::ClockFunction readClock;
    countdown::CountdownState State;
    countdown::ClockTime LastClock; // the clock as the previous tick saw it
    QTimer* Timer1;
    bool DraggingByHand = false;
    QPoint DragOffset; // from the window's corner to where the drag began
};
