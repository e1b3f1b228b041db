#include "WindowTitle.h"

#include "X11Properties.h"

#include <QWidget>

namespace platform {

void clearNativeTitle(QWidget& window)
{
    xcb_connection_t* connection = x11::connection();
    if (!connection)
        return;
    const auto id = static_cast<xcb_window_t>(window.winId());
    const xcb_atom_t utf8 = x11::atom(connection, "UTF8_STRING");
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id,
                        x11::atom(connection, "_NET_WM_NAME"), utf8, 8, 0, nullptr);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, id, XCB_ATOM_WM_NAME, XCB_ATOM_STRING, 8,
                        0, nullptr);
    xcb_flush(connection);
}

} // namespace platform
