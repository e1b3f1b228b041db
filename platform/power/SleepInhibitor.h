#pragma once

#include "ClockTime.h"
#include "InhibitService.h"

#include <QObject>
#include <QString>
#include <QThreadPool>
#include <cstdint>
#include <memory>
#include <vector>

namespace platform {

// Keeps the machine from suspending on its own while a countdown runs, through the first of
// the desktop's services that grants an inhibitor: the desktop portal, the session's power
// manager, logind. Screen blanking and locking, and a suspend the user asks for, go ahead.
// Without any such service nothing happens. Never waits on a bus: the desktop's buses are
// connected off the GUI thread at the first countdown, which asks once they are.
class SleepInhibitor : public QObject {
    Q_OBJECT

public:
    // On the desktop's own buses.
    explicit SleepInhibitor(QObject* parent = nullptr);
    // Asks the services in this order; tests give their own.
    explicit SleepInhibitor(std::vector<std::unique_ptr<InhibitService>> services,
                            QObject* parent = nullptr);
    ~SleepInhibitor() override;

    void countdownRunning(const countdown::ClockTime& end);
    void noCountdown();

    // Why an inhibitor is wanted now ("Steepora: Countdown bis 14:56:12"); empty when none is.
    QString reason() const { return currentReason; }
    bool holding() const { return held != nullptr; }

private:
    void busesConnected();
    void ask(std::uint64_t countdown, std::size_t service);
    void answered(std::uint64_t countdown, std::size_t service,
                  std::unique_ptr<InhibitorHold> hold);

    std::vector<std::unique_ptr<InhibitService>> services;
    std::unique_ptr<InhibitorHold> held; // given back before the services go
    QString currentReason;
    std::uint64_t wanted = 0; // the countdown that wants an inhibitor; 0 when none runs
    std::uint64_t lastCountdown = 0;
    enum class Buses { Unconnected, Connecting, Connected };
    Buses desktopBuses = Buses::Connected; // the desktop's; a test's services need none
    // Connects the desktop's buses off the GUI thread; its thread ends as soon as that is done,
    // and going, the pool waits for it. Last, so that it goes first.
    QThreadPool busConnector;
};

} // namespace platform
