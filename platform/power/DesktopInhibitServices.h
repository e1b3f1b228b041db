#pragma once

#include "InhibitService.h"

#include <memory>
#include <vector>

namespace platform {

// The services that keep the machine from suspending on its own, the preferred first: the
// desktop portal (suspend), the session's power manager, logind (idle, block). Each is asked on
// the bus it lives on, connected here, so that asking later never waits for a connection.
std::vector<std::unique_ptr<InhibitService>> desktopInhibitServices();

} // namespace platform
