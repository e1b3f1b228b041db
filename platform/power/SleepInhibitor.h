#pragma once

#include "ClockTime.h"
#include "InhibitService.h"

#include <QObject>
#include <QString>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// Keeps the machine from suspending on its own while a countdown runs, through every one of
// the desktop's services that grants an inhibitor (DesktopInhibitServices.h): each desktop
// heeds its own, and those of other desktops are simply not there. Screen blanking and
// locking, and a suspend the user asks for, go ahead. Without any such service nothing
// happens. All asking is in the background: nothing here waits on a bus, and nothing runs
// while no countdown does.
class SleepInhibitor : public QObject {
    Q_OBJECT

public:
    // On the desktop's own buses.
    explicit SleepInhibitor(QObject* parent = nullptr);
    // Asks these services; tests give their own.
    explicit SleepInhibitor(InhibitServices services, QObject* parent = nullptr);
    ~SleepInhibitor() override;

    void countdownRunning(const countdown::ClockTime& end);
    void noCountdown();

    // Why an inhibitor is wanted now ("Steepora: Countdown bis 14:56:12"); empty when none is.
    QString reason() const { return currentReason; }
    // How many services hold the countdown's inhibitor.
    int holding() const;

private:
    enum class Answer { Awaited, Granted, Refused };

    void ask(std::size_t service);
    void answered(std::uint64_t countdown, std::size_t service,
                  std::unique_ptr<InhibitorHold> hold);

    // The desktop's services, then the floor if there is one.
    std::vector<std::unique_ptr<InhibitService>> services;
    std::size_t floor; // its index; services.size() when there is none
    // By service, what it answered and holds for the countdown; given back before the
    // services go.
    std::vector<Answer> answers;
    std::vector<std::unique_ptr<InhibitorHold>> held;
    QString currentReason;
    std::uint64_t wanted = 0; // the countdown that wants an inhibitor; 0 when none runs
    std::uint64_t lastCountdown = 0;
};

} // namespace platform
