/*
 * Runs a private pulseaudio process inside a temporary folder and turns this process's
 * PULSE_SERVER to its socket. The queries and sink changes go through pactl child processes, which
 * inherit that variable, so they reach the test's server only after start() has succeeded. The
 * destructor stops the server and then puts the variable back.
 */
#include "SoundServer.h"

#include <QDir>
#include <QFile>
#include <QStandardPaths>
#include <QTest>

SoundServer::~SoundServer()
{
    // The process has to be gone before the members are destroyed, since its home and socket lie
    // in the temporary folder. It gets three seconds to end by itself, then is killed.
    if (server.state() != QProcess::NotRunning) {
        server.terminate();
        if (!server.waitForFinished(3000)) {
            server.kill();
            server.waitForFinished();
        }
    }
    if (hadAddress)
        qputenv("PULSE_SERVER", previousAddress);
    else
        qunsetenv("PULSE_SERVER");
}

void SoundServer::start()
{
    const QString pulseaudio = QStandardPaths::findExecutable(QStringLiteral("pulseaudio"));
    QVERIFY2(!pulseaudio.isEmpty(),
             "pulseaudio is missing (Debian package pulseaudio, scripts/install-deps.sh)");
    const QDir home(folder.path());
    QVERIFY(home.mkpath(QStringLiteral("home")) && home.mkpath(QStringLiteral("run")));
    QVERIFY(QFile::setPermissions(home.filePath(QStringLiteral("run")),
                                  QFile::ReadOwner | QFile::WriteOwner | QFile::ExeOwner));
    const QString socket = home.filePath(QStringLiteral("pa.sock"));

    // A home and runtime folder of its own, with no display or session bus, keep the server apart
    // from the user's desktop and settings.
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.remove(QStringLiteral("DISPLAY"));
    environment.insert(QStringLiteral("HOME"), home.filePath(QStringLiteral("home")));
    environment.insert(QStringLiteral("XDG_RUNTIME_DIR"), home.filePath(QStringLiteral("run")));
    environment.insert(QStringLiteral("DBUS_SESSION_BUS_ADDRESS"), QStringLiteral("disabled:"));
    server.setProcessEnvironment(environment);
    server.setProcessChannelMode(QProcess::MergedChannels);
    server.start(pulseaudio,
                 {QStringLiteral("-n"), QStringLiteral("--daemonize=no"),
                  QStringLiteral("--exit-idle-time=-1"), QStringLiteral("--disallow-exit"),
                  QStringLiteral("--load=module-null-sink sink_name=test_sink"),
                  QStringLiteral("--load=module-native-protocol-unix socket=") + socket +
                      QStringLiteral(" auth-anonymous=1")});
    QVERIFY2(server.waitForStarted(), qPrintable(server.errorString()));
    // A started process may not be listening yet, so the socket's appearance is awaited for up to
    // five seconds.
    QTRY_VERIFY2_WITH_TIMEOUT(QFile::exists(socket), server.readAll().constData(), 5000);
    // Saved before the overwrite; the flag tells an unset variable from an empty one.
    hadAddress = qEnvironmentVariableIsSet("PULSE_SERVER");
    previousAddress = qgetenv("PULSE_SERVER");
    qputenv("PULSE_SERVER", ("unix:" + socket).toLocal8Bit());
}

std::optional<QByteArray> SoundServer::pactl(const QStringList& arguments)
{
    QProcess pactl;
    pactl.start(QStringLiteral("pactl"), arguments);
    if (!pactl.waitForFinished(3000) || pactl.exitCode() != 0)
        return std::nullopt;
    return pactl.readAllStandardOutput();
}

int SoundServer::count(const char* what, const QByteArray& mark) const
{
    const auto listing = pactl({QStringLiteral("list"), QString::fromLatin1(what)});
    // Counts occurrences in the listing's text: a mark printed for two clients gives 2.
    return listing ? int(listing->count(mark)) : -1;
}

void SoundServer::removeSink() const
{
    // Unloading by name needs no module index kept from loading.
    QVERIFY(pactl({QStringLiteral("unload-module"), QStringLiteral("module-null-sink")}));
}

void SoundServer::addSink() const
{
    QVERIFY(pactl({QStringLiteral("load-module"), QStringLiteral("module-null-sink"),
                   QStringLiteral("sink_name=test_sink")}));
}

int SoundServer::streams() const
{
    return count("sink-inputs", "media.name = \"Alarm\"");
}

int SoundServer::connections() const
{
    return count("clients", "application.name = \"Steepora\"");
}
