#pragma once

namespace platform {

// Before the application object goes: lets the display server answer everything the program
// has asked of it, so that it has nothing left to send while Qt takes the program apart.
//
// Qt 6.4's Wayland client reads the compositor's messages on a thread of its own and wakes the
// main event loop for each batch; it stops that thread only after the event loop is gone. A
// message arriving in between (the compositor's answer to the last window's destruction, a
// few milliseconds late on a busy machine) has the thread wake a destroyed event loop and
// crash the program as it ends. On X11 there is nothing to wait for.
void answerDisplayServer();

} // namespace platform
