#include "SleepInhibitor.h"

#include "DesktopInhibitServices.h"

#include <QCoreApplication>
#include <QPointer>
#include <QThreadPool>
#include <utility>

namespace platform {

SleepInhibitor::SleepInhibitor(QObject* parent) : QObject(parent), desktopBuses(Buses::Unconnected)
{
    busConnector.setMaxThreadCount(1);
    busConnector.setExpiryTimeout(0);
}

SleepInhibitor::SleepInhibitor(std::vector<std::unique_ptr<InhibitService>> services,
                               QObject* parent)
    : QObject(parent), services(std::move(services))
{
}

SleepInhibitor::~SleepInhibitor() = default;

void SleepInhibitor::countdownRunning(const countdown::ClockTime& end)
{
    held.reset();
    currentReason = QStringLiteral("Steepora: Countdown bis %1")
                        .arg(QString::fromStdString(countdown::clockText(end)));
    wanted = ++lastCountdown;
    if (desktopBuses == Buses::Connected) {
        ask(wanted, 0);
        return;
    }
    if (std::exchange(desktopBuses, Buses::Connecting) == Buses::Connecting)
        return;
    // The application outlives the pool's thread, so it is there to take the news; this object
    // may be going meanwhile.
    busConnector.start([self = QPointer<SleepInhibitor>(this)] {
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
    services = desktopInhibitServices();
    desktopBuses = Buses::Connected;
    if (wanted != 0)
        ask(wanted, 0);
}

void SleepInhibitor::noCountdown()
{
    held.reset();
    currentReason.clear();
    wanted = 0;
}

void SleepInhibitor::ask(std::uint64_t countdown, std::size_t service)
{
    if (service >= services.size())
        return; // no service grants one: the countdown runs as it always did
    services[service]->inhibit(currentReason, [this, countdown, service](auto hold) {
        answered(countdown, service, std::move(hold));
    });
}

void SleepInhibitor::answered(std::uint64_t countdown, std::size_t service,
                              std::unique_ptr<InhibitorHold> hold)
{
    // An answer for a countdown that has ended since: the inhibitor goes back at once.
    if (countdown != wanted)
        return;
    if (!hold) {
        ask(countdown, service + 1);
        return;
    }
    held = std::move(hold);
}

} // namespace platform
