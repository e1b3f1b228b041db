// The main window's countdown: Start/Stop, the half-second tick and the alarm.
#include "EndTime.h"
#include "ErrorBox.h"
#include "TickPhase.h"
#include "Unit1.h"
#include "Unit2.h"

#include <QTimer>
#include <utility>

// clang-format off: the form comes last (see Unit1Form.h)
#include "Unit1Form.h"
// clang-format on

using platform::guarded;

namespace {

const QColor Maroon(128, 0, 0);
const QColor Lime(0, 255, 0);

void setTextColour(QWidget* widget, QPalette::ColorRole role, const QColor& colour)
{
    QPalette palette = widget->palette();
    palette.setColor(role, colour);
    widget->setPalette(palette);
}

void showClockText(QLabel* label, const countdown::ClockTime& time)
{
    label->setText(QString::fromStdString(countdown::clockText(time)));
    label->adjustSize();
}

} // namespace

void TTea::STBClick()
{
    guarded([this] { toggleCountdown(); });
}

void TTea::toggleCountdown()
{
    const countdown::Moment now = readClock().moment;
    State.Running = !State.Running;
    if (State.Running) {
        setEnd(State, countdown::endOf(now, State.Minutes));
        ui->STB->setText(QStringLiteral("Stop"));
        setTextColour(ui->STB, QPalette::ButtonText, Lime);
        ui->ENDP->show();
    } else {
        ui->STB->setText(QStringLiteral("Start"));
        setTextColour(ui->STB, QPalette::ButtonText, Maroon);
        ui->ENDP->hide();
    }
    emit RunningChanged(State.Running);
}

void TTea::Timer1Timer()
{
    guarded([this] { tick(); });
}

void TTea::tick()
{
    // The program starts in the tray: the window shows for the first half second only.
    if (std::exchange(HideOnFirstTick, false))
        Mini();

    const countdown::ClockReading reading = readClock();
    // Re-armed before anything else: the alarm below waits in a nested loop, and the clock
    // must keep running meanwhile.
    Timer1->start(countdown::delayToNextTick(reading.millisecond));

    showClockText(ui->TimeS, reading.time);
    if (State.Running) {
        showClockText(ui->ETIME, countdown::endTimeOf(State));
        if (countdown::endReached(reading.moment, State))
            AlarmSequence();
    }
}

void TTea::AlarmSequence()
{
    setEnd(State, {});
    toggleCountdown();
    SoundStep();
    NoticeStep();
}

void TTea::setNoticeWindow(TEsTime* notice)
{
    EsTime = notice;
}

void TTea::NoticeStep()
{
    if (EsTime)
        EsTime->showNotice(isVisible() ? this : nullptr);
}
