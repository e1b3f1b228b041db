#include "DisplayServer.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <wayland-client.h>
#if QT_VERSION < QT_VERSION_CHECK(6, 5, 0)
#include <qpa/qplatformnativeinterface.h>
#endif

namespace platform {
namespace {

// A compositor that does not answer within this is hung; the program ends all the same.
constexpr int AnswerTimeoutMs = 1000;

void quitLoop(void* loop, wl_callback*, uint32_t)
{
    static_cast<QEventLoop*>(loop)->quit();
}

const wl_callback_listener Answered{quitLoop};

// The program's connection to the Wayland compositor; none on X11.
wl_display* waylandDisplay()
{
#if QT_VERSION >= QT_VERSION_CHECK(6, 5, 0)
#if QT_CONFIG(wayland)
    const auto* wayland = qGuiApp->nativeInterface<QNativeInterface::QWaylandApplication>();
    return wayland ? wayland->display() : nullptr;
#else
    return nullptr; // a Qt without Wayland runs on X11 only
#endif
#else
    // Qt 6.4 hands the connection out through its platform interface only, which is not part of
    // its public API: the Debian package depends on the very Qt it was built with for it.
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    return native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"))
                  : nullptr;
#endif
}

} // namespace

void answerDisplayServer()
{
    wl_display* const display = waylandDisplay();
    if (!display)
        return;
    // The compositor answers a sync request after every request sent before it. Qt's own
    // thread reads the answer and the main loop dispatches it, as it does any message.
    QEventLoop loop;
    wl_callback* const sync = wl_display_sync(display);
    wl_callback_add_listener(sync, &Answered, &loop);
    QTimer::singleShot(AnswerTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    wl_callback_destroy(sync);
}

} // namespace platform
