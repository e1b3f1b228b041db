#include "AdministratorAutostart.h"

#include "AutostartStore.h"

#include <QCoreApplication>
#include <QDir>

namespace platform {

AdministratorAutostart::AdministratorAutostart(QObject* parent) : QObject(parent)
{
    pkexec.setProgram(QStringLiteral("pkexec"));
    // The helper says why it failed on its standard error; the program has no log.
    pkexec.setStandardOutputFile(QProcess::nullDevice());
    pkexec.setStandardErrorFile(QProcess::nullDevice());
    connect(&pkexec, &QProcess::finished, this, [this](int status, QProcess::ExitStatus how) {
        emit finished(how == QProcess::NormalExit && status == 0);
    });
    connect(&pkexec, &QProcess::errorOccurred, this, [this](QProcess::ProcessError error) {
        if (error == QProcess::FailedToStart) // no pkexec: finished() never comes
            emit finished(false);
    });
}

bool AdministratorAutostart::isNeeded()
{
    return autostartFolder() == machineAutostartFolder() && !mayChangeAutostartFolder();
}

void AdministratorAutostart::enable(const QString& program)
{
    run({QStringLiteral("enable"), program});
}

void AdministratorAutostart::disable()
{
    run({QStringLiteral("disable")});
}

void AdministratorAutostart::run(const QStringList& helperArguments)
{
    const QString helper = QDir::cleanPath(QCoreApplication::applicationDirPath() + u'/' +
                                           QStringLiteral(STEEPORA_AUTOSTART_HELPER));
    // Only the desktop's polkit agent may ask. Without the option pkexec, started from a terminal,
    // asks there with its own text agent; with it and no agent running it fails at once.
    pkexec.setArguments(QStringList{QStringLiteral("--disable-internal-agent"), helper} +
                        helperArguments);
    pkexec.start(QIODevice::NotOpen);
}

} // namespace platform
