#pragma once

#include "WallClockWake.h"

#include <chrono>
#include <memory>
#include <optional>

// The wall clock's wake as the test drives it: what it is armed for, and a refusal on demand.
class FakeWake : public countdown::WallClockWake {
public:
    explicit FakeWake(bool refuses = false) : refuses(refuses) {}

    // Seconds and milliseconds of the moment it is armed for; nothing while disarmed.
    std::optional<std::chrono::milliseconds> armed;

    bool wakeAt(std::chrono::system_clock::time_point moment) override
    {
        ++*attempts;
        if (refuses)
            return false;
        armed = std::chrono::duration_cast<std::chrono::milliseconds>(moment.time_since_epoch());
        return true;
    }
    void cancel() override { armed.reset(); }
    // The kernel's timer disarms itself as it fires, or as the wall clock is set.
    void fire()
    {
        armed.reset();
        emit woken();
    }

    const bool refuses;
    // How often it was asked to arm; outlives a wake the countdown dropped.
    std::shared_ptr<int> attempts = std::make_shared<int>(0);
};
