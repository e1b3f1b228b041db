#include "SwayFullscreen.h"

#include "X11Properties.h"

#include <QByteArray>
#include <QObject>
#include <QSocketNotifier>
#include <QTimer>
#include <chrono>
#include <cstdint>
#include <cstring>
#include <memory>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

namespace platform {

namespace {

// sway's IPC (sway-ipc(7), i3's framing): a magic string, the payload's length and the message's
// type, both 32 bits in the machine's byte order, then the payload.
QByteArray command(const QByteArray& text)
{
    constexpr std::uint32_t RunCommand = 0;
    const auto length = static_cast<std::uint32_t>(text.size());
    QByteArray message("i3-ipc");
    message.append(reinterpret_cast<const char*>(&length), sizeof length);
    message.append(reinterpret_cast<const char*>(&RunCommand), sizeof RunCommand);
    return message + text;
}

// Long enough for sway on a busy machine; a sway that never answers keeps no socket longer.
constexpr std::chrono::seconds AnswerTime{10};

// One request on a connection to sway of its own. sway drops a command whose connection was
// hung up before it read it, so the connection stays open until sway answers (or the time is
// up); the answer itself is not read: the window is shown as it would be anyway. A plain socket,
// not Qt Network's, which would cost the program more than a megabyte at every start.
class SwayRequest : public QObject {
public:
    explicit SwayRequest(QObject& owner) : QObject(&owner) {}
    ~SwayRequest() override
    {
        answered.reset(); // before its socket goes
        if (socket >= 0)
            ::close(socket);
    }

    // Sends the message; false where the socket is missing, refuses or does not take it whole.
    bool send(const QByteArray& path, const QByteArray& message)
    {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        if (path.size() >= qsizetype(sizeof address.sun_path))
            return false;
        std::memcpy(address.sun_path, path.constData(), path.size());
        socket = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
        if (socket < 0 ||
            ::connect(socket, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0 ||
            ::send(socket, message.constData(), message.size(), MSG_NOSIGNAL) != message.size())
            return false;
        answered = std::make_unique<QSocketNotifier>(socket, QSocketNotifier::Read);
        connect(answered.get(), &QSocketNotifier::activated, this, &QObject::deleteLater);
        QTimer::singleShot(AnswerTime, this, &QObject::deleteLater);
        return true;
    }

private:
    int socket = -1;
    std::unique_ptr<QSocketNotifier> answered; // readable: sway answered or hung up
};

} // namespace

void leaveSwayFullscreen(QObject& owner)
{
    const QByteArray path = qgetenv("SWAYSOCK");
    xcb_connection_t* connection = x11::connection();
    // wlroots' X window manager, with sway's socket beside it: sway.
    if (path.isEmpty() || !connection || x11::windowManagerName(connection) != "wlroots wm")
        return;
    auto* request = new SwayRequest(owner);
    if (!request->send(path, command("[workspace=__focused__] fullscreen disable")))
        request->deleteLater();
}

} // namespace platform
