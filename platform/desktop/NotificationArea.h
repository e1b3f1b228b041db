#pragma once

namespace platform {

// Whether the desktop shows tray icons: Qt's answer, except where a StatusNotifier watcher is on
// the session bus but says that no host draws the items, which Qt from 6.5 on counts as a tray.
bool notificationAreaAvailable();

} // namespace platform
