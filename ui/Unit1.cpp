// The main window: its construction, its handlers and the countdown they show.
#include "Unit1.h"

#include "AutostartCheckBox.h"
#include "BackgroundPicture.h"
#include "Countdown.h"
#include "ErrorBox.h"
#include "Fonts.h"
#include "Lengths.h"
#include "MessageBoxes.h"
#include "SoundPlayer.h"

#include <QApplication>
#include <QCloseEvent>
#include <QDesktopServices>
#include <QFileInfo>
#include <QMouseEvent>
#include <QScreen>
#include <QSignalBlocker>
#include <QUrl>
#include <QWindow>

// <errno.h> defines ETIME, which is also the name of the end-time label: the form is compiled
// with the macro out of the way. Once <errno.h> has been read it is never read again, so the
// macro stays undefined for the rest of this file. clang-format must not sort this block.
// clang-format off
#include <cerrno>
#undef ETIME
#include "ui_Unit1.h"
// clang-format on

using platform::guarded;

namespace ui {

namespace {

const QColor Maroon(128, 0, 0);
const QColor Lime(0, 255, 0);

// Looked up in the current directory, wherever the program itself lies.
QString soundFile()
{
    return QStringLiteral("sound.wav");
}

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

TTea::TTea(countdown::Countdown& countdown, QWidget* parent)
    : QWidget(parent), ui(std::make_unique<Ui::TTea>()), countdownEngine(countdown),
      player(new platform::SoundPlayer(this))
{
    {
        const platform::DesignFontWhileBuilding designFont;
        ui->setupUi(this);
    }
    setWindowFlag(Qt::FramelessWindowHint);
    platform::fitDesignFont(*this);
    for (QWidget* handle : std::initializer_list<QWidget*>{
             ui->Image1, ui->Panel1, ui->TimeS, ui->GroupBox1, ui->GroupBox2, ui->Image2})
        handle->installEventFilter(this);
    if (const QScreen* screen = this->screen())
        move(screen->geometry().center() - rect().center());

    presetButtons = {ui->RB1, ui->RB2, ui->RB3, ui->RB4, ui->RB5};
    static_assert(std::tuple_size_v<decltype(presetButtons)> == countdown::PresetMinutes.size());
    connect(ui->IBSOUND, &QRadioButton::toggled, this, &TTea::prepareSound);
}

TTea::~TTea() = default;

void TTea::finishCreation()
{
    loadBackground();
    guarded([this] { FormCreate(); });
}

void TTea::loadBackground()
{
    ui->Image1->setPixmap(QPixmap::fromImage(resources::backgroundPicture()));
}

void TTea::FormCreate()
{
    showAutostartRegistration(*ui->CB);
    checkSoundFile();
}

void TTea::Mini()
{
    hide();
}

void TTea::Options1Click()
{
    HideOnFirstTick = false;
    show();
    raise();
    activateWindow();
}

void TTea::showEvent(QShowEvent* event)
{
    QWidget::showEvent(event);
    emit shownChanged(true);
}

void TTea::hideEvent(QHideEvent* event)
{
    QWidget::hideEvent(event);
    resources::releaseBackgroundPages();
    emit shownChanged(false);
}

// The program ends without closing its windows: closing only ever hides this one.
void TTea::closeEvent(QCloseEvent* event)
{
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
        const auto* mouse = static_cast<QMouseEvent*>(event);
        if (isDragHandle(watched, mouse->position().toPoint())) {
            dragOffset = mouse->globalPosition().toPoint() - pos();
            Image1MouseDown();
            return true;
        }
    }
    return QWidget::eventFilter(watched, event);
}

bool TTea::isDragHandle(const QObject* watched, const QPoint& position) const
{
    // A press that a radio button or another control left unhandled travels on to its group
    // box; only a press on the handle itself drags. The press is placed within the window from
    // the widget it reached, not from the screen: a window manager may tell the program a
    // position of its window that is not where the window is (weston's XWayland window
    // manager reports it off by the frame's margins).
    const auto* widget = qobject_cast<const QWidget*>(watched);
    return widget && childAt(widget->mapTo(this, position)) == widget;
}

void TTea::Image1MouseDown()
{
    if (QWidget* grabber = mouseGrabber())
        grabber->releaseMouse();
    if (QWindow* window = windowHandle(); window && window->startSystemMove())
        return;
    // Without a window manager that moves windows, the window follows the mouse itself.
    draggingByHand = true;
    grabMouse();
}

void TTea::mouseMoveEvent(QMouseEvent* event)
{
    if (draggingByHand)
        move(event->globalPosition().toPoint() - dragOffset);
    QWidget::mouseMoveEvent(event);
}

void TTea::mouseReleaseEvent(QMouseEvent* event)
{
    if (draggingByHand) {
        draggingByHand = false;
        releaseMouse();
    }
    QWidget::mouseReleaseEvent(event);
}

void TTea::Image2Click()
{
    QDesktopServices::openUrl(QUrl(QStringLiteral("https://") + makerAddress()));
}

void TTea::STBClick()
{
    countdownEngine.startStop();
}

void TTea::Timer1Timer()
{
    countdownEngine.tick();
}

void TTea::showRunning(bool running)
{
    if (running) {
        ui->STB->setText(QStringLiteral("Stop"));
        setTextColour(ui->STB, QPalette::ButtonText, Lime);
        ui->ENDP->show();
    } else {
        ui->STB->setText(QStringLiteral("Start"));
        setTextColour(ui->STB, QPalette::ButtonText, Maroon);
        ui->ENDP->hide();
    }
    for (QRadioButton* button : presetButtons)
        button->setEnabled(!running);
    ui->RB6->setEnabled(!running);
    ui->LT->setEnabled(!running);
}

void TTea::startUpStep()
{
    // The program starts in the tray: the window shows for the first half second only. Hiding
    // it makes the program inactive, and Qt then closes every open menu, so a menu the user
    // opened meanwhile (the tray's, say) puts the hiding off until it has closed.
    if (HideOnFirstTick && !QApplication::activePopupWidget()) {
        HideOnFirstTick = false;
        Mini();
    }
}

void TTea::showClock(const countdown::ClockTime& now)
{
    showClockText(ui->TimeS, now);
}

void TTea::showEndTime(const countdown::ClockTime& end)
{
    showClockText(ui->ETIME, end);
}

void TTea::R1B()
{
    guarded([this] { choosePreset(0); });
}
void TTea::R2B()
{
    guarded([this] { choosePreset(1); });
}
void TTea::R3B()
{
    guarded([this] { choosePreset(2); });
}
void TTea::R4B()
{
    guarded([this] { choosePreset(3); });
}
void TTea::R5B()
{
    guarded([this] { choosePreset(4); });
}
void TTea::focusBeforeMenuPreset()
{
    // Taking the focus from the length box makes it settle its text. Only a window that is
    // shown can take the focus; the preset applies either way.
    if (QApplication::activeWindow() && isVisible() && isEnabled())
        ui->CB->setFocus();
}

// Run whenever a preset button turns on or off, by a click, the keyboard or an assistive
// tool alike; only the one turned on has its say.
void TTea::choosePreset(int row)
{
    if (presetButtons[row]->isChecked())
        countdownEngine.choosePreset(row);
}

void TTea::Sonst()
{
    guarded([this] {
        if (ui->RB6->isChecked())
            countdownEngine.choosePreset(countdown::NoPreset);
        else
            ui->LT->hide();
    });
}

void TTea::LTChange()
{
    guarded([this] { countdownEngine.chooseMinutes(ui->LT->value()); });
}

void TTea::showPreset(int row)
{
    // The button is told without running its handler again: the length is chosen already.
    QRadioButton* button = row == countdown::NoPreset ? ui->RB6 : presetButtons.at(row);
    const QSignalBlocker quiet(button);
    button->setChecked(true);
    ui->LT->setVisible(row == countdown::NoPreset);
}

void TTea::CBClick()
{
    guarded([this] { applyAutostartChoice(*ui->CB); });
}

void TTea::SpeedButton2Click()
{
    guarded([this] { playSound(); });
}

void TTea::SoundStep()
{
    if (ui->IBSOUND->isChecked())
        playSound();
}

void TTea::playSound()
{
    if (QFileInfo::exists(soundFile())) {
        player->play(soundFile());
        return;
    }
    platform::ask(QStringLiteral("Es fehlt die sound.wav Datei\n     Speichern sie im selben "
                                 "Ordner eine Wav Datei als Sound.wav ab."),
                  QString(), QMessageBox::NoIcon, QMessageBox::Ok);
}

void TTea::prepareSound()
{
    // Connected before the alarm, so that its sound is not delayed by connecting.
    if (countdownEngine.state().Running && ui->IBSOUND->isChecked())
        player->prepare();
}

void TTea::checkSoundFile()
{
    if (!QFileInfo::exists(soundFile()))
        ui->IBSOUND->setEnabled(false);
}

} // namespace ui
