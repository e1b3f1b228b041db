/*
 * Builds a fixed-size, frameless window whose label, menu, timer and tray icon are its children,
 * so Qt frees them with it. The constructor starts the timer, and each timeout runs tick.
 */
#include "ReferenceWindow.h"

#include <QApplication>
#include <QLabel>
#include <QMenu>
#include <QPixmap>
#include <QScreen>
#include <QSystemTrayIcon>
#include <QTime>
#include <QTimer>
#include <utility>

namespace {

QIcon trayImage()
{
    QPixmap image(16, 16);
    image.fill(QColor(200, 0, 0));
    return QIcon(image);
}

} // namespace

ReferenceWindow::ReferenceWindow(QWidget* parent)
    : QWidget(parent), clock(new QLabel(this)), timer(new QTimer(this))
{
    setWindowTitle(QStringLiteral("Steepora reference"));
    setWindowFlag(Qt::FramelessWindowHint);
    setFixedSize(449, 300);
    if (const QScreen* screen = this->screen())
        move(screen->geometry().center() - rect().center());

    clock->setAccessibleDescription(QStringLiteral("Aktuelle Uhrzeit"));
    clock->setGeometry(16, 16, 200, 32);

    // The tray icon does not take ownership of its context menu, so the window is made its parent.
    auto* menu = new QMenu(this);
    menu->addAction(QStringLiteral("Show"), this, &QWidget::show);
    menu->addSeparator();
    menu->addAction(QStringLiteral("Quit"), qApp, &QApplication::quit);
    auto* tray = new QSystemTrayIcon(trayImage(), this);
    tray->setContextMenu(menu);
    tray->show();

    connect(timer, &QTimer::timeout, this, &ReferenceWindow::tick);
    timer->start(500);
}

void ReferenceWindow::tick()
{
    // exchange yields true once and leaves false behind, so a window shown again from the menu
    // stays up.
    if (std::exchange(hideOnFirstTick, false))
        hide();
    clock->setText(QTime::currentTime().toString(QStringLiteral("HH:mm:ss")));
}
