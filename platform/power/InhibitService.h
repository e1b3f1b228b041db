#pragma once

#include <QString>
#include <functional>
#include <memory>
#include <vector>

namespace platform {

// An inhibitor that a service granted; destroying it gives it back.
class InhibitorHold {
public:
    virtual ~InhibitorHold() = default;
};

// A service on the desktop's buses that keeps the machine from suspending on its own while a
// program asks it to.
class InhibitService {
public:
    // The service's answer: the granted inhibitor, or null when it refused, failed or is not
    // there. Never called from within inhibit() itself, and never after the service is gone.
    using Answer = std::function<void(std::unique_ptr<InhibitorHold>)>;

    virtual ~InhibitService() = default;
    virtual void inhibit(const QString& reason, Answer answer) = 0;
};

// What a sleep inhibitor asks: every one of services at once, and the floor only once each of
// them has refused, for a desktop that has none of them. Not all at once: a desktop service
// may list the floor's inhibitors as well (PowerDevil lists logind's), and holding both would
// show the countdown twice.
struct InhibitServices {
    std::vector<std::unique_ptr<InhibitService>> services;
    std::unique_ptr<InhibitService> floor; // none: nothing more to ask
};

} // namespace platform
