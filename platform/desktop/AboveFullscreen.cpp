#include "AboveFullscreen.h"

#include "X11Properties.h"

#include <QWidget>

namespace platform {

// KWin stacks an active fullscreen window above every ordinary window, even one that stays on
// top; a window of its own type "critical notification" it keeps above that, focusable and where
// the program put it. KWin takes the first type it knows of _NET_WM_WINDOW_TYPE, so that type
// goes first; Qt's types stay behind it. Other window managers are left to Qt's types alone.
void keepAboveFullscreen(QWidget& window)
{
    xcb_connection_t* connection = x11::connection();
    if (!connection || x11::windowManagerName(connection) != "KWin")
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t property = x11::atom(connection, "_NET_WM_WINDOW_TYPE");
    const xcb_atom_t critical =
        x11::atom(connection, "_KDE_NET_WM_WINDOW_TYPE_CRITICAL_NOTIFICATION");
    std::vector<std::uint32_t> types = x11::items(connection, id, property, XCB_ATOM_ATOM);
    if (!types.empty() && types.front() == critical)
        return;
    types.insert(types.begin(), critical);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, property, XCB_ATOM_ATOM, 32,
                        static_cast<std::uint32_t>(types.size()), types.data());
    xcb_flush(connection);
}

} // namespace platform
