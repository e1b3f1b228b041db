#include "DesktopInhibitServices.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusObjectPath>
#include <QDBusPendingCallWatcher>
#include <QDBusUnixFileDescriptor>
#include <QVariantMap>

namespace platform {

namespace {

QString applicationName()
{
    return QStringLiteral("Steepora");
}

QString portalName()
{
    return QStringLiteral("org.freedesktop.portal.Desktop");
}

// How one service is asked: the call that asks for an inhibitor, the signature of a reply that
// grants one, and the inhibitor made out of such a reply.
struct InhibitProtocol {
    QDBusMessage (*call)(const QString& reason);
    const char* replySignature;
    std::unique_ptr<InhibitorHold> (*hold)(const QDBusConnection& bus, const QDBusMessage& reply);
};

// A service reached by one method call whose reply, when it comes, grants the inhibitor.
class BusService : public InhibitService {
public:
    BusService(const QDBusConnection& bus, const InhibitProtocol& protocol)
        : Bus(bus), Protocol(protocol)
    {
    }

    void inhibit(const QString& reason, Answer answer) override
    {
        if (!Bus.isConnected()) {
            QMetaObject::invokeMethod(
                &PendingCalls, [answer] { answer(nullptr); }, Qt::QueuedConnection);
            return;
        }
        auto* watcher =
            new QDBusPendingCallWatcher(Bus.asyncCall(Protocol.call(reason)), &PendingCalls);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &PendingCalls,
                         [this, answer = std::move(answer)](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             const QDBusMessage reply = finished->reply();
                             const bool granted =
                                 reply.type() == QDBusMessage::ReplyMessage &&
                                 reply.signature() == QLatin1String(Protocol.replySignature);
                             answer(granted ? Protocol.hold(Bus, reply) : nullptr);
                         });
    }

private:
    QDBusConnection Bus;
    InhibitProtocol Protocol;
    QObject PendingCalls; // their answers go with the service
};

// Gives an inhibitor back by one call that expects no answer: a service that has gone since
// dropped it already.
class ReleasedByCall : public InhibitorHold {
public:
    ReleasedByCall(const QDBusConnection& bus, QDBusMessage release)
        : Bus(bus), Release(std::move(release))
    {
    }
    ~ReleasedByCall() override
    {
        Release.setAutoStartService(false);
        Bus.send(Release);
    }

private:
    QDBusConnection Bus;
    QDBusMessage Release;
};

// The descriptor logind hands out is the inhibitor: it lasts while it is open.
class DescriptorHold : public InhibitorHold {
public:
    explicit DescriptorHold(QDBusUnixFileDescriptor descriptor) : Descriptor(std::move(descriptor))
    {
    }

private:
    QDBusUnixFileDescriptor Descriptor; // a close-on-exec copy, closed with it
};

// org.freedesktop.portal.Inhibit: the inhibitor is a request object, closed to give it back.
constexpr InhibitProtocol Portal{
    [](const QString& reason) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            portalName(), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
        constexpr uint Suspend = 4;
        call << QString() << Suspend << QVariantMap{{QStringLiteral("reason"), reason}};
        return call;
    },
    "o",
    [](const QDBusConnection& bus, const QDBusMessage& reply) -> std::unique_ptr<InhibitorHold> {
        const QString request = reply.arguments().constFirst().value<QDBusObjectPath>().path();
        return std::make_unique<ReleasedByCall>(
            bus, QDBusMessage::createMethodCall(portalName(), request,
                                                QStringLiteral("org.freedesktop.portal.Request"),
                                                QStringLiteral("Close")));
    },
};

QDBusMessage powerManagementMethod(const QString& name)
{
    return QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.PowerManagement"),
        QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
        QStringLiteral("org.freedesktop.PowerManagement.Inhibit"), name);
}

// org.freedesktop.PowerManagement.Inhibit: the inhibitor is a cookie, given back by UnInhibit.
constexpr InhibitProtocol PowerManagement{
    [](const QString& reason) {
        QDBusMessage call = powerManagementMethod(QStringLiteral("Inhibit"));
        call << applicationName() << reason;
        return call;
    },
    "u",
    [](const QDBusConnection& bus, const QDBusMessage& reply) -> std::unique_ptr<InhibitorHold> {
        QDBusMessage release = powerManagementMethod(QStringLiteral("UnInhibit"));
        release << reply.arguments().constFirst().toUInt();
        return std::make_unique<ReleasedByCall>(bus, release);
    },
};

// org.freedesktop.login1.Manager.Inhibit on the system bus, for "idle" only: a suspend the
// user asks for goes ahead.
constexpr InhibitProtocol Logind{
    [](const QString& reason) {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("idle") << applicationName() << reason << QStringLiteral("block");
        return call;
    },
    "h",
    [](const QDBusConnection&, const QDBusMessage& reply) -> std::unique_ptr<InhibitorHold> {
        return std::make_unique<DescriptorHold>(
            reply.arguments().constFirst().value<QDBusUnixFileDescriptor>());
    },
};

} // namespace

void connectInhibitBuses()
{
    QDBusConnection::sessionBus();
    QDBusConnection::systemBus();
}

std::vector<std::unique_ptr<InhibitService>> desktopInhibitServices()
{
    const QDBusConnection session = QDBusConnection::sessionBus();
    std::vector<std::unique_ptr<InhibitService>> services;
    services.push_back(std::make_unique<BusService>(session, Portal));
    services.push_back(std::make_unique<BusService>(session, PowerManagement));
    services.push_back(std::make_unique<BusService>(QDBusConnection::systemBus(), Logind));
    return services;
}

} // namespace platform
