#include "Unit2.h"

#include "AboveFullscreen.h"
#include "SwayFullscreen.h"
#include "ui_Unit2.h"

#include <QCloseEvent>
#include <QEventLoop>
#include <QScreen>
#include <QWindow>
#include <utility>

namespace ui {

TEsTime::TEsTime(QWidget* parent) : QDialog(parent), ui(std::make_unique<Ui::TEsTime>())
{
    ui->setupUi(this);
    setWindowFlags(Qt::Dialog | Qt::FramelessWindowHint | Qt::WindowStaysOnTopHint);
}

TEsTime::~TEsTime() = default;

void TEsTime::showNotice(QWidget* blocked)
{
    if (isVisible())
        return;
    setWindowModality(blocked ? Qt::WindowModal : Qt::NonModal);
    winId(); // the native window must exist to be given its transient parent
    windowHandle()->setTransientParent(blocked ? blocked->windowHandle() : nullptr);
    platform::keepAboveFullscreen(*this);
    platform::leaveSwayFullscreen(*this);
    if (!std::exchange(placed, true))
        if (const QScreen* screen = this->screen())
            move(screen->geometry().center() - rect().center());
    show();
    raise();
    activateWindow();

    QEventLoop waiting;
    connect(this, &TEsTime::hidden, &waiting, &QEventLoop::quit);
    waiting.exec();
}

void TEsTime::SpeedButton1Click()
{
    close();
}

// The notice is only ever hidden, never closed: closing a dialog gives up its native window,
// and Qt keeps a little of every native window it has activated, so a closed notice would
// cost memory at each alarm.
void TEsTime::closeEvent(QCloseEvent* event)
{
    event->ignore();
    hide();
}

void TEsTime::reject()
{
    hide();
}

void TEsTime::hideEvent(QHideEvent* event)
{
    QDialog::hideEvent(event);
    emit hidden();
}

} // namespace ui
