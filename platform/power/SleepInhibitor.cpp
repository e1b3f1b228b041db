#include "SleepInhibitor.h"

#include "DesktopInhibitServices.h"

#include <algorithm>
#include <utility>

namespace platform {

SleepInhibitor::SleepInhibitor(QObject* parent) : SleepInhibitor(desktopInhibitServices(), parent)
{
}

SleepInhibitor::SleepInhibitor(std::vector<std::unique_ptr<InhibitService>> services,
                               QObject* parent)
    : QObject(parent), services(std::move(services)), held(this->services.size())
{
}

SleepInhibitor::~SleepInhibitor()
{
    noCountdown(); // every inhibitor goes back before the services do
}

void SleepInhibitor::countdownRunning(const countdown::ClockTime& end)
{
    noCountdown();
    currentReason = QStringLiteral("Steepora: Countdown bis %1")
                        .arg(QString::fromStdString(countdown::clockText(end)));
    wanted = ++lastCountdown;
    for (std::size_t service = 0; service < services.size(); ++service)
        services[service]->inhibit(currentReason, [this, countdown = wanted, service](auto hold) {
            answered(countdown, service, std::move(hold));
        });
}

void SleepInhibitor::noCountdown()
{
    for (auto& hold : held)
        hold.reset();
    currentReason.clear();
    wanted = 0;
}

int SleepInhibitor::holding() const
{
    return static_cast<int>(
        std::count_if(held.begin(), held.end(), [](const auto& hold) { return hold != nullptr; }));
}

void SleepInhibitor::answered(std::uint64_t countdown, std::size_t service,
                              std::unique_ptr<InhibitorHold> hold)
{
    // An answer for a countdown that has ended since, or a second one for this countdown: the
    // inhibitor goes back at once. A refusal changes nothing: the countdown runs regardless.
    if (countdown != wanted || held[service])
        return;
    held[service] = std::move(hold);
}

} // namespace platform
