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

// A service reached by one method call whose reply, when it comes, grants the inhibitor.
class BusService : public InhibitService {
public:
    explicit BusService(const QDBusConnection& bus) : Bus(bus) {}

protected:
    // Makes the inhibitor out of a reply that carries the signature asked for.
    using Grant = std::function<std::unique_ptr<InhibitorHold>(const QDBusMessage& reply)>;

    void ask(const QDBusMessage& call, const QString& replySignature, Grant grant, Answer answer)
    {
        if (!Bus.isConnected()) {
            QMetaObject::invokeMethod(
                &PendingCalls, [answer] { answer(nullptr); }, Qt::QueuedConnection);
            return;
        }
        auto* watcher = new QDBusPendingCallWatcher(Bus.asyncCall(call), &PendingCalls);
        QObject::connect(watcher, &QDBusPendingCallWatcher::finished, &PendingCalls,
                         [replySignature, grant = std::move(grant),
                          answer = std::move(answer)](QDBusPendingCallWatcher* finished) {
                             finished->deleteLater();
                             const QDBusMessage reply = finished->reply();
                             const bool granted = reply.type() == QDBusMessage::ReplyMessage &&
                                                  reply.signature() == replySignature;
                             answer(granted ? grant(reply) : nullptr);
                         });
    }

    QDBusConnection Bus;

private:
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

// org.freedesktop.portal.Inhibit: the inhibitor is a request object, closed to give it back.
class PortalService : public BusService {
public:
    using BusService::BusService;

    void inhibit(const QString& reason, Answer answer) override
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            portalName(), QStringLiteral("/org/freedesktop/portal/desktop"),
            QStringLiteral("org.freedesktop.portal.Inhibit"), QStringLiteral("Inhibit"));
        constexpr uint Suspend = 4;
        call << QString() << Suspend << QVariantMap{{QStringLiteral("reason"), reason}};
        ask(
            call, QStringLiteral("o"),
            [bus = Bus](const QDBusMessage& reply) {
                const QString request =
                    reply.arguments().constFirst().value<QDBusObjectPath>().path();
                return std::make_unique<ReleasedByCall>(
                    bus,
                    QDBusMessage::createMethodCall(portalName(), request,
                                                   QStringLiteral("org.freedesktop.portal.Request"),
                                                   QStringLiteral("Close")));
            },
            std::move(answer));
    }
};

// org.freedesktop.PowerManagement.Inhibit: the inhibitor is a cookie, given back by UnInhibit.
class PowerManagementService : public BusService {
public:
    using BusService::BusService;

    void inhibit(const QString& reason, Answer answer) override
    {
        QDBusMessage call = method(QStringLiteral("Inhibit"));
        call << applicationName() << reason;
        ask(
            call, QStringLiteral("u"),
            [bus = Bus](const QDBusMessage& reply) {
                QDBusMessage release = method(QStringLiteral("UnInhibit"));
                release << reply.arguments().constFirst().toUInt();
                return std::make_unique<ReleasedByCall>(bus, release);
            },
            std::move(answer));
    }

private:
    static QDBusMessage method(const QString& name)
    {
        return QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.PowerManagement"),
            QStringLiteral("/org/freedesktop/PowerManagement/Inhibit"),
            QStringLiteral("org.freedesktop.PowerManagement.Inhibit"), name);
    }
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

// org.freedesktop.login1.Manager.Inhibit on the system bus, for "idle" only: a suspend the
// user asks for goes ahead.
class LogindService : public BusService {
public:
    using BusService::BusService;

    void inhibit(const QString& reason, Answer answer) override
    {
        QDBusMessage call = QDBusMessage::createMethodCall(
            QStringLiteral("org.freedesktop.login1"), QStringLiteral("/org/freedesktop/login1"),
            QStringLiteral("org.freedesktop.login1.Manager"), QStringLiteral("Inhibit"));
        call << QStringLiteral("idle") << applicationName() << reason << QStringLiteral("block");
        ask(
            call, QStringLiteral("h"),
            [](const QDBusMessage& reply) {
                return std::make_unique<DescriptorHold>(
                    reply.arguments().constFirst().value<QDBusUnixFileDescriptor>());
            },
            std::move(answer));
    }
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
    services.push_back(std::make_unique<PortalService>(session));
    services.push_back(std::make_unique<PowerManagementService>(session));
    services.push_back(std::make_unique<LogindService>(QDBusConnection::systemBus()));
    return services;
}

} // namespace platform
