#include "SleepInhibitor.h"

#include "DesktopInhibitServices.h"

namespace platform {

SleepInhibitor::SleepInhibitor(QObject* parent) : SleepInhibitor(desktopInhibitServices(), parent)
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
