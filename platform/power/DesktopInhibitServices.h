#pragma once

#include "InhibitService.h"

#include <memory>
#include <vector>

namespace platform {

// Connects to the buses the services below live on, waiting as long as that takes: called off
// the GUI thread, so that making the services then waits for nothing.
void connectInhibitBuses();

// The services that keep the machine from suspending on its own, the preferred first: the
// desktop portal (suspend), the session's power manager, logind (idle, block). Each is asked on
// the bus it lives on, connected here, so that asking later never waits for a connection.
std::vector<std::unique_ptr<InhibitService>> desktopInhibitServices();

} // namespace platform
