#pragma once

#include <QByteArray>
#include <cstdint>
#include <vector>
#include <xcb/xcb.h>

namespace platform::x11 {

// The program's X connection; none where it does not run on X11.
xcb_connection_t* connection();

xcb_atom_t atom(xcb_connection_t* connection, const char* name);

// A property of 32-bit items (atoms, windows); empty where the window has none of that type.
std::vector<std::uint32_t> items(xcb_connection_t* connection, xcb_window_t window,
                                 xcb_atom_t property, xcb_atom_t type);

// The name the window manager gives itself (_NET_SUPPORTING_WM_CHECK's _NET_WM_NAME); empty
// where none says.
QByteArray windowManagerName(xcb_connection_t* connection);

} // namespace platform::x11
