#pragma once

#include "WallClockWake.h"

#include <QSocketNotifier>
#include <memory>

namespace platform {

// The wake of the countdown hidden in the tray: a timerfd on the wall clock (CLOCK_REALTIME)
// armed for an absolute moment, which the kernel also ends early whenever the wall clock is set
// or the machine resumes (TFD_TIMER_CANCEL_ON_SET), read on the event loop.
class WallClockTimer : public countdown::WallClockWake {
    Q_OBJECT

public:
    explicit WallClockTimer(QObject* parent = nullptr);
    ~WallClockTimer() override;

    // False, with nothing armed, where the kernel (or a container's filter) refuses such a
    // timer; the timer is then no use, and stays so.
    bool wakeAt(std::chrono::system_clock::time_point moment) override;
    void cancel() override;

private:
    bool open();
    void close();
    void expired();

    int descriptor = -1;
    bool refused = false;
    std::unique_ptr<QSocketNotifier> notifier; // goes before the descriptor it watches
};

} // namespace platform
