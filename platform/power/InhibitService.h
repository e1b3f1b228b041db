#pragma once

#include <QString>
#include <functional>
#include <memory>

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

} // namespace platform
