// The main window: its construction and the commands of the window itself.
#include "Unit1.h"

#include "EndTime.h"
#include "ErrorBox.h"
#include "Fonts.h"
#include "JpegReader.h"
#include "SessionEnd.h"
#include "SleepInhibitor.h"
#include "SoundPlayer.h"
#include "TickPhase.h"

#include <QCloseEvent>
#include <QDesktopServices>
#include <QFile>
#include <QMouseEvent>
#include <QScreen>
#include <QTimer>
#include <QUrl>
#include <QWindow>

// clang-format off: the form comes last (see Unit1Form.h)
#include "Unit1Form.h"
// clang-format on

using platform::guarded;

namespace {

QString makerAddress()
{
    return QStringLiteral("www.steepora.example");
}

} // namespace

TTea::TTea(TeaEnvironment environment, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TTea>()), readClock(std::move(environment.clock)),
      Timer1(new QTimer(this)), Player(new platform::SoundPlayer(this))
{
    // First, so that the icon shows before the form's text starts the font machinery.
    buildTray(environment.trayAvailable);
    ui->setupUi(this);
    setWindowFlag(Qt::FramelessWindowHint);
    platform::fitDesignFont(*this);
    for (QWidget* handle : std::initializer_list<QWidget*>{
             ui->Image1, ui->Panel1, ui->TimeS, ui->GroupBox1, ui->GroupBox2, ui->Image2})
        handle->installEventFilter(this);
    if (const QScreen* screen = this->screen())
        move(screen->geometry().center() - rect().center());

    Timer1->setObjectName(QStringLiteral("Timer1"));
    Timer1->setTimerType(Qt::PreciseTimer);
    connect(Timer1, &QTimer::timeout, this, &TTea::Timer1Timer);
    Timer1->start(countdown::TickInterval);

    Presets = {{{ui->RB1, NM1, 1},
                {ui->RB2, NM2, 3},
                {ui->RB3, NM3, 5},
                {ui->RB4, NM4, 8},
                {ui->RB5, NM5, 15}}};
    connect(this, &TTea::RunningChanged, this, &TTea::lockLengthChoice);
    connect(this, &TTea::RunningChanged, this, &TTea::showRunningInTray);
    auto* sleep = new platform::SleepInhibitor(this);
    connect(this, &TTea::RunningChanged, sleep, [this, sleep](bool running) {
        if (running)
            sleep->countdownRunning(countdown::endTimeOf(State));
        else
            sleep->noCountdown();
    });
    connect(this, &TTea::RunningChanged, this, &TTea::prepareSound);
    connect(ui->IBSOUND, &QRadioButton::toggled, this, &TTea::prepareSound);
    // Queued, so that the session manager's question is answered before the program ends.
    connect(new platform::SessionEnd(this), &platform::SessionEnd::ending, this, &TTea::quitProgram,
            Qt::QueuedConnection);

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

void TTea::FormCreate()
{
    readAutostartRegistration();
    checkSoundFile();
}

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

void TTea::closeEvent(QCloseEvent* event)
{
    if (Quitting) {
        event->accept();
        return;
    }
    event->ignore();
    Mini();
}

bool TTea::eventFilter(QObject* watched, QEvent* event)
{
    if (watched == ui->Image2) {
        if (event->type() == QEvent::MouseButtonPress)
            return true;
        if (event->type() == QEvent::MouseButtonRelease) {
            const auto* mouse = static_cast<QMouseEvent*>(event);
            if (mouse->button() == Qt::LeftButton &&
                ui->Image2->rect().contains(mouse->position().toPoint()))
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
    if (QWidget* grabber = mouseGrabber())
        grabber->releaseMouse();
    if (QWindow* window = windowHandle(); window && window->startSystemMove())
        return;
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
