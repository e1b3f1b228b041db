#pragma once

#include <QSocketNotifier>
#include <QTimer>
#include <functional>
#include <memory>
#include <systemd/sd-bus.h>

namespace platform {

struct MessageUnref {
    void operator()(sd_bus_message* message) const { sd_bus_message_unref(message); }
};
using BusMessage = std::unique_ptr<sd_bus_message, MessageUnref>;

// One connection to a message bus on this thread's event loop that never waits: connecting,
// authenticating, asking and answering all happen as the bus's socket becomes ready, and
// closing drops what the bus has not taken yet.
//
// Why sd-bus and not Qt D-Bus: Qt D-Bus connects in its own manager thread with libdbus's
// blocking registration, the caller waiting on it; a bus that accepts the connection and never
// answers blocks that thread for good, every later Qt D-Bus connection behind it, and the
// program's end, which joins it. Here no thread is started, so none is ever joined.
class AsyncBus : public std::enable_shared_from_this<AsyncBus> {
public:
    enum class Kind { Session, System };
    // The reply, or the error (the bus's own when it hung up first); null when the call could
    // not even be sent. Never called from within call() itself, nor once the bus is gone.
    using Reply = std::function<void(sd_bus_message* reply)>;

    // Connects to the bus of that kind the environment names (DBUS_SESSION_BUS_ADDRESS,
    // DBUS_SYSTEM_BUS_ADDRESS, else the usual sockets); null when that cannot even begin.
    static std::shared_ptr<AsyncBus> open(Kind kind);
    ~AsyncBus();
    AsyncBus(const AsyncBus&) = delete;
    AsyncBus& operator=(const AsyncBus&) = delete;

    // Until the bus hangs up or fails.
    bool isOpen() const;

    BusMessage methodCall(const char* destination, const char* path, const char* interface,
                          const char* member) const;
    // Sends a call and has reply answer it, however late it comes (there is no timeout).
    void call(BusMessage message, Reply reply);
    // Sends a call that wants no answer and starts no service.
    void send(BusMessage message);

private:
    explicit AsyncBus(sd_bus* bus);
    void process();
    void watch();

    sd_bus* bus;
    std::unique_ptr<QSocketNotifier> readable;
    std::unique_ptr<QSocketNotifier> writable;
    QTimer deadline; // sd-bus's own (authentication); armed only while one is due
};

} // namespace platform
