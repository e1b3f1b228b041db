/*
 * Keeps one desktop entry per name in the machine's autostart folder and reads the program's path
 * back out of it. Reading, writing and deleting each work out the folder anew from the
 * environment, so they meet the same file only while XDG_CONFIG_DIRS stays the same. A missing
 * entry reads as an empty string, an unusable one throws.
 */
#include "AutostartStore.h"

#include "AtomicFile.h"
#include "DesktopEntry.h"
#include "Error.h"
#include "ExecCommandLine.h"
#include "FolderTree.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <algorithm>

namespace platform {

namespace {

QString execKey()
{
    return QStringLiteral("Exec");
}

QString entryPath(const QString& folder, const QString& name)
{
    return folder + u'/' + name + QStringLiteral(".desktop");
}

Error invalidDataType(const QString& name)
{
    return Error(QStringLiteral("Ungültiger Datentyp für '%1'").arg(name));
}

} // namespace

QString autostartFolder()
{
    const QStringList configFolders =
        qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts);
    // Relative folders are skipped: "etc:/opt/xdg" gives /opt/xdg/autostart. With no absolute one,
    // /etc/xdg is used.
    const auto first =
        std::find_if(configFolders.begin(), configFolders.end(), QDir::isAbsolutePath);
    const QString configFolder = first != configFolders.end() ? *first : QStringLiteral("/etc/xdg");
    return QDir::cleanPath(configFolder + QStringLiteral("/autostart"));
}

QString readAutostartValue(const QString& name)
{
    const QString path = entryPath(autostartFolder(), name);
    const QFileInfo entry(path);
    // exists follows symbolic links, so a link whose target is gone also reads as no entry.
    if (!entry.exists())
        return {};
    QFile file(path);
    // Only a regular file is opened: a pipe or a device of that name could block or never end.
    if (!entry.isFile() || !file.open(QIODevice::ReadOnly))
        throw invalidDataType(name);
    const auto keys = parseDesktopEntry(file.readAll());
    if (!keys || !keys->contains(execKey()))
        throw invalidDataType(name);
    const auto program = programOfExec(keys->value(execKey()));
    if (!program)
        throw invalidDataType(name);
    return *program;
}

void writeAutostartValue(const QString& name, const QString& executablePath)
{
    const QString folder = autostartFolder();
    const QByteArray text = formatDesktopEntry({
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), name},
        {execKey(), execCommandLine(executablePath)},
    });
    // Every user's session reads the entry; only its owner may change it.
    const auto readableByAll = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ReadGroup | QFileDevice::ReadOther;
    // mkpath also succeeds when the folder is already there; a failure of either step ends in the
    // same error.
    if (!QDir().mkpath(folder) || !replaceFile(entryPath(folder, name), text, readableByAll))
        throw Error(QStringLiteral("Konnte Daten für '%1' nicht setzen").arg(name));
}

void deleteAutostartValue(const QString& name)
{
    // The result is not looked at, so deleting an entry that does not exist is no error.
    QFile::remove(entryPath(autostartFolder(), name));
}

void deleteAutostartSubkey(const QString& name)
{
    // Passes the bare name, without ".desktop"; the entry file itself is deleteAutostartValue's
    // task.
    removeFolderTree(autostartFolder(), name);
}

} // namespace platform
