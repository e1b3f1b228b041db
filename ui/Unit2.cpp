#include "Unit2.h"

#include "ui_Unit2.h"

#include <QEventLoop>
#include <QScreen>
#include <QWindow>
#include <utility>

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
    if (!std::exchange(placed, true))
        if (const QScreen* screen = this->screen())
            move(screen->geometry().center() - rect().center());
    show();
    raise();
    activateWindow();

    QEventLoop waiting;
    connect(this, &QDialog::finished, &waiting, &QEventLoop::quit);
    waiting.exec();
}

void TEsTime::SpeedButton1Click()
{
    close();
}
