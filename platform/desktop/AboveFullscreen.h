#pragma once

class QWidget;

namespace platform {

// Asks the window manager to draw a window above a fullscreen window, even the active one, where
// it has a way for that (KWin: its critical notifications' layer). Call it before the window is
// shown; elsewhere it changes nothing.
void keepAboveFullscreen(QWidget& window);

} // namespace platform
