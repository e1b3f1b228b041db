#pragma once

class QObject;

namespace platform {

// sway draws no floating window above a fullscreen one, not even one that stays on top. On sway
// (through XWayland, with its socket in SWAYSOCK) this asks it to leave fullscreen on the focused
// workspace, as sway itself does for a dialog of the fullscreen program where its configuration
// says "popup_during_fullscreen leave_fullscreen"; call it as a window that must be seen is shown.
// The request runs in the background, owned by owner; where sway refuses or does not answer,
// nothing changes.
void leaveSwayFullscreen(QObject& owner);

} // namespace platform
