#include "NotificationArea.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusVariant>
#include <QSystemTrayIcon>
#include <QtGlobal>

namespace platform {

#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
namespace {

// The watcher answers at once; the bound only keeps a hung one from holding the start for long.
constexpr int WatcherTimeoutMs = 2000;

// False only where a watcher answers that no host is registered.
bool statusNotifierHostRegistered()
{
    QDBusMessage ask = QDBusMessage::createMethodCall(
        QStringLiteral("org.kde.StatusNotifierWatcher"), QStringLiteral("/StatusNotifierWatcher"),
        QStringLiteral("org.freedesktop.DBus.Properties"), QStringLiteral("Get"));
    ask << QStringLiteral("org.kde.StatusNotifierWatcher")
        << QStringLiteral("IsStatusNotifierHostRegistered");
    const QDBusMessage answer =
        QDBusConnection::sessionBus().call(ask, QDBus::Block, WatcherTimeoutMs);
    if (answer.type() != QDBusMessage::ReplyMessage || answer.arguments().isEmpty())
        return true; // no watcher, or none that says so: Qt's answer stands
    return answer.arguments().constFirst().value<QDBusVariant>().variant().toBool();
}

} // namespace
#endif

bool notificationAreaAvailable()
{
    if (!QSystemTrayIcon::isSystemTrayAvailable())
        return false;
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
    // Qt 6.4 asked the watcher for a host itself, and fell back to the X11 tray without one.
    return statusNotifierHostRegistered();
#else
    return true;
#endif
}

} // namespace platform
