#include "DisplayServer.h"

#include <QEventLoop>
#include <QGuiApplication>
#include <QTimer>
#include <qpa/qplatformnativeinterface.h>
#include <wayland-client.h>

namespace platform {
namespace {

// A compositor that does not answer within this is hung; the program ends all the same.
constexpr int AnswerTimeoutMs = 1000;

void quitLoop(void* loop, wl_callback*, uint32_t)
{
    static_cast<QEventLoop*>(loop)->quit();
}

const wl_callback_listener Answered{quitLoop};

} // namespace

void answerDisplayServer()
{
    QPlatformNativeInterface* native = QGuiApplication::platformNativeInterface();
    auto* display =
        native ? static_cast<wl_display*>(native->nativeResourceForIntegration("wl_display"))
               : nullptr;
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
