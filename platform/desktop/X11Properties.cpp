#include "X11Properties.h"

#include <QGuiApplication>
#include <cstdlib>
#include <memory>

namespace platform::x11 {

namespace {

using PropertyReply = std::unique_ptr<xcb_get_property_reply_t, decltype(&std::free)>;

PropertyReply property(xcb_connection_t* connection, xcb_window_t window, xcb_atom_t name,
                       xcb_atom_t type)
{
    constexpr std::uint32_t MaximumItems = 64;
    const xcb_get_property_cookie_t cookie =
        xcb_get_property(connection, 0, window, name, type, 0, MaximumItems);
    return {xcb_get_property_reply(connection, cookie, nullptr), &std::free};
}

} // namespace

xcb_connection_t* connection()
{
    if (QGuiApplication::platformName() != QLatin1String("xcb"))
        return nullptr;
    const auto* x11 = qGuiApp->nativeInterface<QNativeInterface::QX11Application>();
    return x11 ? x11->connection() : nullptr;
}

xcb_atom_t atom(xcb_connection_t* connection, const char* name)
{
    const xcb_intern_atom_cookie_t cookie =
        xcb_intern_atom(connection, 0, static_cast<std::uint16_t>(qstrlen(name)), name);
    xcb_intern_atom_reply_t* reply = xcb_intern_atom_reply(connection, cookie, nullptr);
    const xcb_atom_t found = reply ? reply->atom : xcb_atom_t(XCB_ATOM_NONE);
    std::free(reply);
    return found;
}

std::vector<std::uint32_t> items(xcb_connection_t* connection, xcb_window_t window,
                                 xcb_atom_t property, xcb_atom_t type)
{
    const PropertyReply reply = x11::property(connection, window, property, type);
    if (!reply || reply->format != 32 || reply->type != type)
        return {};
    const auto* first = static_cast<const std::uint32_t*>(xcb_get_property_value(reply.get()));
    return {first, first + xcb_get_property_value_length(reply.get()) / 4};
}

QByteArray windowManagerName(xcb_connection_t* connection)
{
    const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
    const std::vector<std::uint32_t> check =
        items(connection, root, atom(connection, "_NET_SUPPORTING_WM_CHECK"), XCB_ATOM_WINDOW);
    if (check.empty())
        return {};
    const PropertyReply name = property(connection, check.front(), atom(connection, "_NET_WM_NAME"),
                                        atom(connection, "UTF8_STRING"));
    if (!name || name->format != 8)
        return {};
    return {static_cast<const char*>(xcb_get_property_value(name.get())),
            xcb_get_property_value_length(name.get())};
}

} // namespace platform::x11
