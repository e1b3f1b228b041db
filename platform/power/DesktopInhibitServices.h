#pragma once

#include "InhibitService.h"

#include <memory>
#include <vector>

namespace platform {

// The services that keep the machine from suspending on its own: the desktop portal
// (suspend), the session's power manager, logind (idle, block). None connects before it is
// first asked, and none ever waits on its bus.
std::vector<std::unique_ptr<InhibitService>> desktopInhibitServices();

} // namespace platform
