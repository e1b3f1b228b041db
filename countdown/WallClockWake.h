#pragma once

#include <QObject>
#include <chrono>

namespace countdown {

// Wakes the program at a moment of the wall clock, and at once whenever the wall clock is set
// (by hand, by a time server, or as the machine resumes from a suspend), so that a countdown
// hidden in the tray need not tick to see its end come.
class WallClockWake : public QObject {
    Q_OBJECT

public:
    using QObject::QObject;

    // Arms the wake for `moment`, in place of any armed before. False when the machine cannot
    // wake the program that way; nothing is armed then.
    virtual bool wakeAt(std::chrono::system_clock::time_point moment) = 0;
    // Disarms it; nothing comes until the next wakeAt.
    virtual void cancel() = 0;

signals:
    // The moment came, or the wall clock was set: the time is to be read again.
    void woken();
};

} // namespace countdown
