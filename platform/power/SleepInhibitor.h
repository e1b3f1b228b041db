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
// the desktop's services that grants an inhibitor: the desktop portal, the session's power
// manager, logind. A portal's grant is no proof that its backend holds anything, and holding
// all of them costs nothing. Screen blanking and locking, and a suspend the user asks for, go
// ahead. Without any such service nothing happens. All asking is in the background: nothing
// here waits on a bus, and nothing runs while no countdown does.
class SleepInhibitor : public QObject {
    Q_OBJECT

public:
    // On the desktop's own buses.
    explicit SleepInhibitor(QObject* parent = nullptr);
    // Asks these services; tests give their own.
    explicit SleepInhibitor(std::vector<std::unique_ptr<InhibitService>> services,
                            QObject* parent = nullptr);
    ~SleepInhibitor() override;

    void countdownRunning(const countdown::ClockTime& end);
    void noCountdown();

    // Why an inhibitor is wanted now ("Steepora: Countdown bis 14:56:12"); empty when none is.
    QString reason() const { return currentReason; }
    // How many services hold the countdown's inhibitor.
    int holding() const;

private:
    void answered(std::uint64_t countdown, std::size_t service,
                  std::unique_ptr<InhibitorHold> hold);

    std::vector<std::unique_ptr<InhibitService>> services;
    // By service, what it holds for the countdown; given back before the services go.
    std::vector<std::unique_ptr<InhibitorHold>> held;
    QString currentReason;
    std::uint64_t wanted = 0; // the countdown that wants an inhibitor; 0 when none runs
    std::uint64_t lastCountdown = 0;
};

} // namespace platform
