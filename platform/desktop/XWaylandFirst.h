#pragma once

namespace platform {

// Where a Wayland session also runs XWayland (DISPLAY set beside WAYLAND_DISPLAY) and the user
// named no Qt platform, has the application object made while it lives connect through
// XWayland, and natively only when no X server answers there.
//
// Through XWayland the window manager keeps a stay-on-top window above the others and centres
// new windows (mutter, KWin); a native Wayland client can ask neither of the compositor. A
// platform the user chose (QT_QPA_PLATFORM, or -platform on the command line, which Qt reads
// before the variable) is left alone. The variable is set only until the application object
// is made, so that the programs this one starts choose their own.
class XWaylandFirst {
public:
    XWaylandFirst();
    ~XWaylandFirst();
    XWaylandFirst(const XWaylandFirst&) = delete;
    XWaylandFirst& operator=(const XWaylandFirst&) = delete;

    // Ends the preference early: once the application object is made.
    void release();

private:
    bool chosen = false;
};

} // namespace platform
