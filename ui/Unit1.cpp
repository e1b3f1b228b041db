#include "Unit1.h"

#include "EndTime.h"
#include "ErrorBox.h"
#include "Fonts.h"
#include "JpegReader.h"
#include "TickPhase.h"

#include <QDesktopServices>
#include <QFile>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>
#include <utility>

// clang-format off: the form comes last (see Unit1Form.h)
#include "Unit1Form.h"
// clang-format on

using platform::guarded;

namespace {

const QColor Maroon(128, 0, 0);
const QColor Lime(0, 255, 0);

QString makerAddress()
{
    return QStringLiteral("www.steepora.example");
}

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

TTea::TTea(countdown::ClockFunction clock, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TTea>()), readClock(std::move(clock)),
      Timer1(new QTimer(this))
{
    ui->setupUi(this);
    setWindowFlag(Qt::FramelessWindowHint);
    platform::fitDesignFont(*this);
    for (QWidget* handle :
         {static_cast<QWidget*>(ui->Image1), static_cast<QWidget*>(ui->Panel1),
          static_cast<QWidget*>(ui->TimeS), static_cast<QWidget*>(ui->GroupBox1),
          static_cast<QWidget*>(ui->GroupBox2), static_cast<QWidget*>(ui->Image2)})
        handle->installEventFilter(this);
    if (const QScreen* screen = this->screen())
        move(screen->geometry().center() - rect().center());

    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &TTea::Timer1Timer);
    Timer1->start(countdown::TickInterval);

    guarded([this] { loadBackground(); });
    guarded([this] { FormCreate(); });
}

TTea::~TTea() = default;

void TTea::loadBackground()
{
    QFile picture(QStringLiteral(":/background.jpg"));
    if (!picture.open(QIODevice::ReadOnly))
        throw platform::JpegError("Das Hintergrundbild fehlt");
    ui->Image1->setPixmap(QPixmap::fromImage(platform::decodeJpeg(picture.readAll())));
}

void TTea::FormCreate() {}

void TTea::Mini()
{
    hide();
}

void TTea::Options1Click()
{
    show();
    raise();
    activateWindow();
}

void TTea::STBClick()
{
    guarded([this] { toggleCountdown(); });
}

void TTea::toggleCountdown()
{
    const countdown::ClockTime now = readClock().time;
    State.Running = !State.Running;
    if (State.Running) {
        setEndTime(State, countdown::endTimeOf(now, State.Minutes));
        LastClock = now;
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
    const countdown::ClockReading reading = readClock();
    // Re-armed before anything else: the alarm below waits in a nested loop, and the clock
    // must keep running meanwhile.
    Timer1->start(countdown::delayToNextTick(reading.millisecond));
    const countdown::ClockTime previous = std::exchange(LastClock, reading.time);

    showClockText(ui->TimeS, reading.time);
    if (State.Running) {
        const countdown::ClockTime end = countdown::endTimeOf(State);
        showClockText(ui->ETIME, end);
        if (countdown::endReached(previous, reading.time, end))
            AlarmSequence();
    }
}

void TTea::AlarmSequence()
{
    setEndTime(State, {});
    toggleCountdown();
    SoundStep();
    NoticeStep();
}

void TTea::SoundStep() {}

void TTea::NoticeStep() {}

bool TTea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->Image2) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() == QEvent::MouseButtonRelease && mouse->button() == Qt::LeftButton &&
            ui->Image2->rect().contains(mouse->position().toPoint())) {
            Image2Click();
            return true;
        }
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        const QPoint pressedAt = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
        if (isDragHandle(watched, pressedAt)) {
            DragOffset = pressedAt - pos();
            Image1MouseDown();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TTea::isDragHandle(const QObject* watched, const QPoint& globalPosition) const
{
    // A press that a radio button or another control left unhandled travels on to its group
    // box; only a press on the handle itself drags.
    return childAt(mapFromGlobal(globalPosition)) == watched;
}

void TTea::Image1MouseDown()
{
    QWidget* grabber = mouseGrabber();
    if (grabber)
        grabber->releaseMouse();
    if (QWindow* window = windowHandle(); window && window->startSystemMove())
        return;
    followMouseUntilRelease();
}

void TTea::followMouseUntilRelease()
{
    // Without a window manager that moves windows, the window follows the mouse itself.
    DraggingByHand = true;
    grabMouse();
}

void TTea::mouseMoveEvent(QMouseEvent* event)
{
    if (DraggingByHand)
        move(event->globalPosition().toPoint() - DragOffset);
    QWidget::mouseMoveEvent(event);
}

void TTea::mouseReleaseEvent(QMouseEvent* event)
{
    if (DraggingByHand) {
        DraggingByHand = false;
        releaseMouse();
    }
    QWidget::mouseReleaseEvent(event);
}

void TTea::Image2Click()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + makerAddress()));
}
