#include "DisplayServer.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <dlfcn.h>
#include <optional>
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

// The calls of libwayland-client that a sync request takes, from the library Qt's Wayland
// platform loaded: the program does not link it, so that it maps no Wayland library on X11.
struct WaylandCalls {
    decltype(&wl_proxy_marshal_flags) marshalFlags;
    decltype(&wl_proxy_get_version) version;
    decltype(&wl_proxy_add_listener) addListener;
    decltype(&wl_proxy_destroy) destroy;
    const wl_interface* callbackInterface;
};

std::optional<WaylandCalls> loadedWaylandClient()
{
    void* const library = dlopen("libwayland-client.so.0", RTLD_NOW | RTLD_NOLOAD);
    if (!library)
        return std::nullopt;
    const auto symbol = [library](const char* name) { return dlsym(library, name); };
    const WaylandCalls calls{
        reinterpret_cast<decltype(&wl_proxy_marshal_flags)>(symbol("wl_proxy_marshal_flags")),
        reinterpret_cast<decltype(&wl_proxy_get_version)>(symbol("wl_proxy_get_version")),
        reinterpret_cast<decltype(&wl_proxy_add_listener)>(symbol("wl_proxy_add_listener")),
        reinterpret_cast<decltype(&wl_proxy_destroy)>(symbol("wl_proxy_destroy")),
        static_cast<const wl_interface*>(symbol("wl_callback_interface"))};
    if (!calls.marshalFlags || !calls.version || !calls.addListener || !calls.destroy ||
        !calls.callbackInterface)
        return std::nullopt;
    return calls;
}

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
    const std::optional<WaylandCalls> wayland = loadedWaylandClient();
    if (!wayland)
        return;
    // The compositor answers a sync request after every request sent before it. Qt's own
    // thread reads the answer and the main loop dispatches it, as it does any message. (These
    // are wl_display_sync, wl_callback_add_listener and wl_callback_destroy spelled out.)
    auto* const proxy = reinterpret_cast<wl_proxy*>(display);
    QEventLoop loop;
    wl_proxy* const sync = wayland->marshalFlags(proxy, WL_DISPLAY_SYNC, wayland->callbackInterface,
                                                 wayland->version(proxy), 0, nullptr);
    // libwayland takes the listener through a plain pointer and only reads it.
    wayland->addListener(
        sync, reinterpret_cast<void (**)()>(const_cast<wl_callback_listener*>(&Answered)), &loop);
    QTimer::singleShot(AnswerTimeoutMs, &loop, &QEventLoop::quit);
    loop.exec();
    wayland->destroy(sync);
}

} // namespace platform
