#include "SleepInhibitor.h"

#include "DesktopInhibitServices.h"

#include <algorithm>
#include <utility>

namespace platform {

SleepInhibitor::SleepInhibitor(QObject* parent) : SleepInhibitor(desktopInhibitServices(), parent)
{
}

SleepInhibitor::SleepInhibitor(InhibitServices desktop, QObject* parent)
    : QObject(parent), services(std::move(desktop.services)), floor(services.size())
{
    if (desktop.floor)
        services.push_back(std::move(desktop.floor));
    answers.resize(services.size());
    held.resize(services.size());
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
    std::fill(answers.begin(), answers.end(), Answer::Awaited);
    for (std::size_t service = 0; service < floor; ++service)
        ask(service);
    if (floor == 0 && floor < services.size())
        ask(floor);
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

void SleepInhibitor::ask(std::size_t service)
{
    services[service]->inhibit(currentReason, [this, countdown = wanted, service](auto hold) {
        answered(countdown, service, std::move(hold));
    });
}

void SleepInhibitor::answered(std::uint64_t countdown, std::size_t service,
                              std::unique_ptr<InhibitorHold> hold)
{
    // An answer for a countdown that has ended since, or a second one for this countdown: the
    // inhibitor goes back at once. A refusal changes nothing: the countdown runs regardless.
    if (countdown != wanted || answers[service] != Answer::Awaited)
        return;
    answers[service] = hold ? Answer::Granted : Answer::Refused;
    held[service] = std::move(hold);
    const auto own = answers.begin() + static_cast<std::ptrdiff_t>(floor);
    const bool allRefused =
        std::all_of(answers.begin(), own, [](Answer answer) { return answer == Answer::Refused; });
    if (service < floor && floor < services.size() && allRefused)
        ask(floor);
}

} // namespace platform
