#pragma once

#include "InhibitService.h"

namespace platform {

// The services that keep the machine from suspending on its own. Outside a sandbox each
// desktop's own: gnome-session (GNOME, MATE, Cinnamon) and the session's power manager
// (Plasma's PowerDevil, Xfce's and LXQt's), with logind's idle inhibitor as the floor for a
// desktop with neither (PowerDevil lists logind's inhibitors too). In a Flatpak or Snap sandbox
// the desktop portal alone, which reaches the same services from there. None connects before
// it is first asked, and none ever waits on its bus.
InhibitServices desktopInhibitServices();

} // namespace platform
