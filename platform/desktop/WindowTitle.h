#pragma once

class QWidget;

namespace platform {

// Gives a window an empty title as the window manager sees it. Qt titles a window without a
// title of its own with the application's name; this leaves the native title empty instead.
// Call it before the window is shown. Only X11 windows have a title to clear.
void clearNativeTitle(QWidget& window);

} // namespace platform
