#include "WallClockTimer.h"

#include <cstdint>
#include <sys/timerfd.h>
#include <unistd.h>

namespace platform {

WallClockTimer::WallClockTimer(QObject* parent) : WallClockWake(parent) {}

WallClockTimer::~WallClockTimer()
{
    close();
}

void WallClockTimer::close()
{
    notifier.reset();
    if (descriptor >= 0)
        ::close(descriptor);
    descriptor = -1;
}

bool WallClockTimer::open()
{
    if (descriptor >= 0)
        return true;
    if (refused)
        return false;
    descriptor = ::timerfd_create(CLOCK_REALTIME, TFD_NONBLOCK | TFD_CLOEXEC);
    if (descriptor < 0) {
        refused = true;
        return false;
    }
    notifier = std::make_unique<QSocketNotifier>(descriptor, QSocketNotifier::Read);
    connect(notifier.get(), &QSocketNotifier::activated, this, &WallClockTimer::expired);
    return true;
}

bool WallClockTimer::wakeAt(std::chrono::system_clock::time_point moment)
{
    if (!open())
        return false;
    using namespace std::chrono;
    const auto sinceEpoch = duration_cast<nanoseconds>(moment.time_since_epoch());
    const auto whole = floor<seconds>(sinceEpoch);
    itimerspec setting{};
    setting.it_value.tv_sec = static_cast<time_t>(whole.count());
    setting.it_value.tv_nsec = static_cast<long>((sinceEpoch - whole).count());
    if (::timerfd_settime(descriptor, TFD_TIMER_ABSTIME | TFD_TIMER_CANCEL_ON_SET, &setting,
                          nullptr) == 0)
        return true;
    // A kernel without TFD_TIMER_CANCEL_ON_SET, or a filter that forbids it: a timer that does
    // not see the clock set would sleep through an end brought forward.
    close();
    refused = true;
    return false;
}

void WallClockTimer::cancel()
{
    if (descriptor < 0)
        return;
    const itimerspec disarmed{};
    ::timerfd_settime(descriptor, 0, &disarmed, nullptr);
}

void WallClockTimer::expired()
{
    // The count of expiries, or ECANCELED when the clock was set: either way the time is to
    // be read again, and the read leaves the descriptor quiet until it is armed anew.
    std::uint64_t expiries = 0;
    [[maybe_unused]] const ssize_t read = ::read(descriptor, &expiries, sizeof expiries);
    emit woken();
}

} // namespace platform
