#include "SleepInhibitor.h"

#include "DesktopInhibitServices.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <utility>

namespace platform {

SleepInhibitor::SleepInhibitor(QObject* parent) : QObject(parent), DesktopBuses(Buses::Unconnected)
{
}

SleepInhibitor::SleepInhibitor(std::vector<std::unique_ptr<InhibitService>> services,
                               QObject* parent)
    : QObject(parent), Services(std::move(services))
{
}

SleepInhibitor::~SleepInhibitor() = default;

void SleepInhibitor::countdownRunning(const countdown::ClockTime& end)
{
    Held.reset();
    Reason = QStringLiteral("Steepora: Countdown bis %1")
                 .arg(QString::fromStdString(countdown::clockText(end)));
    Wanted = ++LastCountdown;
    if (DesktopBuses == Buses::Connected) {
        ask(Wanted, 0);
        return;
    }
    if (std::exchange(DesktopBuses, Buses::Connecting) == Buses::Connecting)
        return;
    // The application waits for the pool's threads before it goes, so it is there to take
    // the news; this object may have gone meanwhile.
    QThreadPool::globalInstance()->start([self = QPointer<SleepInhibitor>(this)] {
        connectInhibitBuses();
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self] {
                if (self)
                    self->busesConnected();
            },
            Qt::QueuedConnection);
    });
}

void SleepInhibitor::busesConnected()
{
    Services = desktopInhibitServices();
    DesktopBuses = Buses::Connected;
    if (Wanted != 0)
        ask(Wanted, 0);
}

void SleepInhibitor::noCountdown()
{
    Held.reset();
    Reason.clear();
    Wanted = 0;
}

void SleepInhibitor::ask(std::uint64_t countdown, std::size_t service)
{
    if (service >= Services.size())
        return; // no service grants one: the countdown runs as it always did
    Services[service]->inhibit(Reason, [this, countdown, service](auto hold) {
        answered(countdown, service, std::move(hold));
    });
}

void SleepInhibitor::answered(std::uint64_t countdown, std::size_t service,
                              std::unique_ptr<InhibitorHold> hold)
{
    // An answer for a countdown that has ended since: the inhibitor goes back at once.
    if (countdown != Wanted)
        return;
    if (!hold) {
        ask(countdown, service + 1);
        return;
    }
    Held = std::move(hold);
}

} // namespace platform
