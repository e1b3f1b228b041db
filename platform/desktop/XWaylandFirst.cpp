#include "XWaylandFirst.h"

#include <QByteArray>
#include <QtGlobal>

namespace platform {
namespace {

constexpr char PlatformVariable[] = "QT_QPA_PLATFORM";

// Qt tries the platforms in this order and takes the first that connects.
constexpr char XWaylandThenNative[] = "xcb;wayland";

} // namespace

XWaylandFirst::XWaylandFirst()
{
    chosen = qEnvironmentVariableIsEmpty(PlatformVariable) &&
             !qEnvironmentVariableIsEmpty("WAYLAND_DISPLAY") &&
             !qEnvironmentVariableIsEmpty("DISPLAY");
    if (chosen)
        qputenv(PlatformVariable, XWaylandThenNative);
}

XWaylandFirst::~XWaylandFirst()
{
    release();
}

void XWaylandFirst::release()
{
    if (chosen)
        qunsetenv(PlatformVariable);
    chosen = false;
}

} // namespace platform
