#include "AsyncBus.h"

#include <QMetaObject>
#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <ctime>
#include <poll.h>

namespace platform {

namespace {

std::uint64_t monotonicMicroseconds()
{
    timespec now{};
    clock_gettime(CLOCK_MONOTONIC, &now);
    return static_cast<std::uint64_t>(now.tv_sec) * 1'000'000u +
           static_cast<std::uint64_t>(now.tv_nsec) / 1'000u;
}

int onReply(sd_bus_message* reply, void* userdata, sd_bus_error*)
{
    (*static_cast<AsyncBus::Reply*>(userdata))(reply);
    return 1; // handled
}

} // namespace

std::shared_ptr<AsyncBus> AsyncBus::open(Kind kind)
{
    sd_bus* bus = nullptr;
    // Both only begin: the socket connects without waiting, the rest follows in process().
    const int opened = kind == Kind::Session ? sd_bus_open_user(&bus) : sd_bus_open_system(&bus);
    if (opened < 0)
        return nullptr;
    std::shared_ptr<AsyncBus> result(new AsyncBus(bus));
    result->watch();
    return result;
}

AsyncBus::AsyncBus(sd_bus* bus) : bus(bus)
{
    deadline.setSingleShot(true);
    QObject::connect(&deadline, &QTimer::timeout, [this] { process(); });
}

AsyncBus::~AsyncBus()
{
    // Not sd_bus_flush_close_unref: flushing would wait on a bus that does not read.
    sd_bus_close_unref(bus);
}

bool AsyncBus::isOpen() const
{
    return sd_bus_is_open(bus) > 0;
}

BusMessage AsyncBus::methodCall(const char* destination, const char* path, const char* interface,
                                const char* member) const
{
    sd_bus_message* message = nullptr;
    sd_bus_message_new_method_call(bus, &message, destination, path, interface, member);
    return BusMessage(message);
}

void AsyncBus::call(BusMessage message, Reply reply)
{
    auto owned = std::make_unique<Reply>(std::move(reply));
    sd_bus_slot* slot = nullptr;
    // A floating slot: sd-bus frees it, and the answer with it, once it is answered or the bus
    // goes. UINT64_MAX: no timeout, so a late grant still arrives to be given back.
    if (!message ||
        sd_bus_call_async(bus, &slot, message.get(), onReply, owned.get(), UINT64_MAX) < 0) {
        QMetaObject::invokeMethod(
            &deadline, [answer = std::move(*owned)] { answer(nullptr); }, Qt::QueuedConnection);
        return;
    }
    sd_bus_slot_set_destroy_callback(slot,
                                     [](void* answer) { delete static_cast<Reply*>(answer); });
    owned.release();                   // the slot's now
    sd_bus_slot_set_floating(slot, 1); // the bus's from now on
    sd_bus_slot_unref(slot);
    watch();
}

void AsyncBus::send(BusMessage message)
{
    if (!message)
        return;
    sd_bus_message_set_expect_reply(message.get(), 0);
    sd_bus_message_set_auto_start(message.get(), 0);
    sd_bus_send(bus, message.get(), nullptr);
    watch();
}

void AsyncBus::process()
{
    // An answer may drop the last other owner of this bus.
    const std::shared_ptr<AsyncBus> keep = shared_from_this();
    while (sd_bus_process(bus, nullptr) > 0) {
    }
    watch();
}

// Has the event loop call process() when the socket is ready for what sd-bus waits for, or
// when its deadline comes; nothing at all once the bus is closed.
void AsyncBus::watch()
{
    const int events = sd_bus_get_events(bus);
    const int fd = sd_bus_get_fd(bus);
    if (events < 0 || fd < 0) {
        readable.reset();
        writable.reset();
        deadline.stop();
        return;
    }
    if (!readable || readable->socket() != fd) {
        readable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Read);
        QObject::connect(readable.get(), &QSocketNotifier::activated, [this] { process(); });
        writable = std::make_unique<QSocketNotifier>(fd, QSocketNotifier::Write);
        QObject::connect(writable.get(), &QSocketNotifier::activated, [this] { process(); });
    }
    readable->setEnabled((events & POLLIN) != 0);
    writable->setEnabled((events & POLLOUT) != 0);
    std::uint64_t due = UINT64_MAX;
    if (sd_bus_get_timeout(bus, &due) < 0 || due == UINT64_MAX) {
        deadline.stop();
        return;
    }
    constexpr std::uint64_t LongestWait = 3'600'000; // milliseconds; it looks again then
    const std::uint64_t now = monotonicMicroseconds();
    deadline.start(
        static_cast<int>(due > now ? std::min((due - now + 999) / 1000, LongestWait) : 0));
}

} // namespace platform
