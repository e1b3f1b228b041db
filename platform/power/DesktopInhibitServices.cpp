#include "DesktopInhibitServices.h"

#include "AsyncBus.h"

#include <QFile>
#include <QObject>
#include <cstring>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

constexpr const char* ApplicationName = "Steepora";
// The desktop entry's id (steepora.desktop), by which GNOME finds the program's name and icon.
constexpr const char* ApplicationId = "steepora";
constexpr const char* PortalName = "org.freedesktop.portal.Desktop";
constexpr const char* PowerManagementName = "org.freedesktop.PowerManagement";
constexpr const char* PowerManagementPath = "/org/freedesktop/PowerManagement/Inhibit";
constexpr const char* PowerManagementInterface = "org.freedesktop.PowerManagement.Inhibit";
constexpr const char* SessionManagerName = "org.gnome.SessionManager";
constexpr const char* SessionManagerPath = "/org/gnome/SessionManager";
constexpr unsigned SuspendFlag = 4; // the portal's and gnome-session's flag alike

// How one service is asked: the bus it lives on, the call that asks for an inhibitor, the
// signature of a reply that grants one, and the inhibitor made out of such a reply.
struct InhibitProtocol {
    AsyncBus::Kind bus;
    BusMessage (*call)(const AsyncBus& bus, const QByteArray& reason);
    const char* replySignature;
    std::unique_ptr<InhibitorHold> (*hold)(const std::shared_ptr<AsyncBus>& bus,
                                           sd_bus_message* reply);
};

// A service reached by one method call whose reply, when it comes, grants the inhibitor. It has
// a connection of its own, made at the first question and made again once it is lost, so that
// whatever one bus or service does changes nothing for the others.
class BusService : public InhibitService {
public:
    explicit BusService(const InhibitProtocol& protocol) : protocol(protocol) {}

    void inhibit(const QString& reason, Answer answer) override
    {
        if (!bus || !bus->isOpen())
            bus = AsyncBus::open(protocol.bus);
        if (!bus) {
            QMetaObject::invokeMethod(
                &unreachable, [answer] { answer(nullptr); }, Qt::QueuedConnection);
            return;
        }
        // The bus goes with this service, and its answers with it.
        bus->call(protocol.call(*bus, reason.toUtf8()),
                  [this, answer = std::move(answer)](sd_bus_message* reply) {
                      const bool granted =
                          reply && !sd_bus_message_is_method_error(reply, nullptr) &&
                          sd_bus_message_has_signature(reply, protocol.replySignature);
                      answer(granted ? protocol.hold(bus, reply) : nullptr);
                  });
    }

private:
    InhibitProtocol protocol;
    QObject unreachable; // the answers of a bus that could not be reached go with the service
    std::shared_ptr<AsyncBus> bus;
};

// Gives an inhibitor back by one call that expects no answer: a service that has gone since
// dropped it already, as it does when the program's connection closes.
class ReleasedByCall : public InhibitorHold {
public:
    ReleasedByCall(std::shared_ptr<AsyncBus> bus, BusMessage release)
        : bus(std::move(bus)), release(std::move(release))
    {
    }
    ~ReleasedByCall() override { bus->send(std::move(release)); }

private:
    std::shared_ptr<AsyncBus> bus;
    BusMessage release;
};

// The descriptor logind hands out is the inhibitor: it lasts while it is open.
class DescriptorHold : public InhibitorHold {
public:
    explicit DescriptorHold(int descriptor) : descriptor(descriptor) {}
    ~DescriptorHold() override { close(descriptor); }
    DescriptorHold(const DescriptorHold&) = delete;
    DescriptorHold& operator=(const DescriptorHold&) = delete;

private:
    int descriptor;
};

// A cookie in the reply is the inhibitor, given back by one call with it; 0 is no inhibitor.
std::unique_ptr<InhibitorHold> cookieHold(const std::shared_ptr<AsyncBus>& bus,
                                          sd_bus_message* reply, const char* name, const char* path,
                                          const char* interface, const char* release)
{
    std::uint32_t cookie = 0;
    BusMessage call = bus->methodCall(name, path, interface, release);
    if (sd_bus_message_read(reply, "u", &cookie) < 0 || cookie == 0 || !call ||
        sd_bus_message_append(call.get(), "u", cookie) < 0)
        return nullptr;
    return std::make_unique<ReleasedByCall>(bus, std::move(call));
}

// org.freedesktop.portal.Inhibit: the inhibitor is a request object, closed to give it back.
constexpr InhibitProtocol Portal{
    AsyncBus::Kind::Session,
    [](const AsyncBus& bus, const QByteArray& reason) {
        BusMessage call = bus.methodCall(PortalName, "/org/freedesktop/portal/desktop",
                                         "org.freedesktop.portal.Inhibit", "Inhibit");
        // No parent window; the options: one entry, the reason.
        if (call && sd_bus_message_append(call.get(), "sua{sv}", "", SuspendFlag, 1u, "reason", "s",
                                          reason.constData()) < 0)
            call.reset();
        return call;
    },
    "o",
    [](const std::shared_ptr<AsyncBus>& bus,
       sd_bus_message* reply) -> std::unique_ptr<InhibitorHold> {
        // A handle past 64 KiB is no request the portal made: taken for one, it was never closed.
        constexpr std::size_t LongestHandle = 64 * 1024;
        const char* request = nullptr;
        if (sd_bus_message_read(reply, "o", &request) < 0 || std::strlen(request) > LongestHandle)
            return nullptr;
        BusMessage close =
            bus->methodCall(PortalName, request, "org.freedesktop.portal.Request", "Close");
        if (!close)
            return nullptr;
        return std::make_unique<ReleasedByCall>(bus, std::move(close));
    },
};

// org.freedesktop.PowerManagement.Inhibit: the inhibitor is a cookie, given back by UnInhibit.
constexpr InhibitProtocol PowerManagement{
    AsyncBus::Kind::Session,
    [](const AsyncBus& bus, const QByteArray& reason) {
        BusMessage call = bus.methodCall(PowerManagementName, PowerManagementPath,
                                         PowerManagementInterface, "Inhibit");
        if (call &&
            sd_bus_message_append(call.get(), "ss", ApplicationName, reason.constData()) < 0)
            call.reset();
        return call;
    },
    "u",
    [](const std::shared_ptr<AsyncBus>& bus, sd_bus_message* reply) {
        return cookieHold(bus, reply, PowerManagementName, PowerManagementPath,
                          PowerManagementInterface, "UnInhibit");
    },
};

// org.gnome.SessionManager.Inhibit, which GNOME's idle suspend consults (and MATE's
// mate-session and Cinnamon's cinnamon-session serve as well): the application id, no
// toplevel window, the reason, suspend only. The inhibitor is a cookie, given back by
// Uninhibit.
constexpr InhibitProtocol SessionManager{
    AsyncBus::Kind::Session,
    [](const AsyncBus& bus, const QByteArray& reason) {
        BusMessage call =
            bus.methodCall(SessionManagerName, SessionManagerPath, SessionManagerName, "Inhibit");
        if (call && sd_bus_message_append(call.get(), "susu", ApplicationId, 0u, reason.constData(),
                                          SuspendFlag) < 0)
            call.reset();
        return call;
    },
    "u",
    [](const std::shared_ptr<AsyncBus>& bus, sd_bus_message* reply) {
        return cookieHold(bus, reply, SessionManagerName, SessionManagerPath, SessionManagerName,
                          "Uninhibit");
    },
};

// org.freedesktop.login1.Manager.Inhibit on the system bus, for "idle" only: a suspend the
// user asks for goes ahead.
constexpr InhibitProtocol Logind{
    AsyncBus::Kind::System,
    [](const AsyncBus& bus, const QByteArray& reason) {
        BusMessage call = bus.methodCall("org.freedesktop.login1", "/org/freedesktop/login1",
                                         "org.freedesktop.login1.Manager", "Inhibit");
        if (call && sd_bus_message_append(call.get(), "ssss", "idle", ApplicationName,
                                          reason.constData(), "block") < 0)
            call.reset();
        return call;
    },
    "h",
    [](const std::shared_ptr<AsyncBus>&, sd_bus_message* reply) -> std::unique_ptr<InhibitorHold> {
        int descriptor = -1;
        if (sd_bus_message_read(reply, "h", &descriptor) < 0)
            return nullptr;
        // The message owns its descriptor: the inhibitor is a copy of its own.
        const int copy = fcntl(descriptor, F_DUPFD_CLOEXEC, 3);
        if (copy < 0)
            return nullptr;
        return std::make_unique<DescriptorHold>(copy);
    },
};

// Flatpak and Snap: only there can the portal tell the desktop who asks. Outside it names no
// application, which gnome-session refuses, PowerDevil lists without a name and the GTK backend
// logs as a failure; there the desktop's own services are reached directly.
bool sandboxed()
{
    return QFile::exists(QStringLiteral("/.flatpak-info")) || qEnvironmentVariableIsSet("SNAP");
}

} // namespace

InhibitServices desktopInhibitServices()
{
    InhibitServices services;
    if (sandboxed()) {
        services.services.push_back(std::make_unique<BusService>(Portal));
        return services;
    }
    for (const InhibitProtocol* protocol : {&SessionManager, &PowerManagement})
        services.services.push_back(std::make_unique<BusService>(*protocol));
    services.floor = std::make_unique<BusService>(Logind);
    return services;
}

} // namespace platform
