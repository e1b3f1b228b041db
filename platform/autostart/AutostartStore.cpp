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
#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>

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

// Any real entry is a few hundred bytes; a longer one is not read whole into memory.
constexpr qint64 MaximumEntrySize = 64 * 1024;

// Makes the folder and every missing one above it, each 0755 whatever the umask: every user's
// session must read the folder, and only its owner may add entries that all of them run.
bool makeFolders(const QString& folder)
{
    const QFileInfo info(folder);
    if (info.isDir())
        return true;
    if (info.path() != folder && !makeFolders(info.path()))
        return false;
    const QByteArray path = QFile::encodeName(folder);
    if (::mkdir(path.constData(), 0755) != 0)
        return errno == EEXIST && QFileInfo(folder).isDir();
    return ::chmod(path.constData(), 0755) == 0;
}

// Whether anything is at path, a link that leads nowhere too.
bool isThere(const QString& path)
{
    const QFileInfo info(path);
    return info.exists() || info.isSymLink();
}

// The entry called name that the session starts: the one in the first of its folders that has
// one, readable or not (a folder that is missing or cannot be searched has none for this user's
// session); the one in autostartFolder() when none has.
QString startedEntryPath(const QString& name)
{
    const QStringList folders = sessionAutostartFolders();
    const auto found =
        std::find_if(folders.cbegin(), folders.cend(),
                     [&name](const QString& folder) { return isThere(entryPath(folder, name)); });
    return entryPath(found != folders.cend() ? *found : autostartFolder(), name);
}

} // namespace

QStringList sessionAutostartFolders()
{
    QStringList folders;
    for (const QString& configFolder :
         qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts)) {
        if (!QDir::isAbsolutePath(configFolder))
            continue; // a relative folder is ignored, as the XDG base directories have it
        const QString folder = QDir::cleanPath(configFolder + QStringLiteral("/autostart"));
        if (!folders.contains(folder))
            folders.append(folder);
    }
    if (folders.isEmpty())
        folders.append(machineAutostartFolder()); // $XDG_CONFIG_DIRS unset or naming none
    return folders;
}

QString autostartFolder()
{
    // Every desktop session reads /etc/xdg: it is what an unset $XDG_CONFIG_DIRS means, and a
    // desktop that names folders of its own puts them before it (Ubuntu's
    // /etc/xdg/xdg-ubuntu:/etc/xdg). So the entry goes there, whatever comes first, and there
    // alone the administrator's helper, which takes no folder from its caller, writes too. Only
    // a session that never reads /etc/xdg, a sealed one such as a test's, would not see an
    // entry there: its last folder, the one it falls back on, stands in for the machine's.
    const QStringList folders = sessionAutostartFolders();
    return folders.contains(machineAutostartFolder()) ? machineAutostartFolder() : folders.last();
}

QString machineAutostartFolder()
{
    return QStringLiteral("/etc/xdg/autostart");
}

bool mayChangeAutostartFolder()
{
    // The nearest folder that is there decides: a missing one would be made in it.
    QFileInfo folder(autostartFolder());
    while (!folder.exists() && !folder.isRoot())
        folder.setFile(folder.path());
    return folder.isDir() &&
           ::access(QFile::encodeName(folder.filePath()).constData(), W_OK | X_OK) == 0;
}

bool hasAutostartEntryOrFolder(const QString& name)
{
    const QStringList folders = sessionAutostartFolders();
    return std::any_of(folders.cbegin(), folders.cend(), [&name](const QString& folder) {
        return isThere(entryPath(folder, name)) || isThere(folder + u'/' + name);
    });
}

Error autostartWriteError(const QString& name)
{
    return Error(QStringLiteral("Konnte Daten für '%1' nicht setzen").arg(name));
}

QString readAutostartEntry(const QString& name)
{
    const QString path = startedEntryPath(name);
    const QFileInfo entry(path);
    if (!entry.exists())
        return {};
    QFile file(path);
    // Only a regular file is opened: a pipe or a device of that name could block or never end.
    if (!entry.isFile() || !file.open(QIODevice::ReadOnly))
        throw invalidDataType(name);
    const QByteArray text = file.read(MaximumEntrySize + 1);
    if (text.size() > MaximumEntrySize)
        throw invalidDataType(name);
    const auto keys = parseDesktopEntry(text);
    if (!keys || !keys->contains(execKey()))
        throw invalidDataType(name);
    const auto program = programOfExec(keys->value(execKey()));
    if (!program)
        throw invalidDataType(name);
    return *program;
}

bool isStorablePath(const QString& executablePath)
{
    return !executablePath.isEmpty() &&
           QFile::decodeName(QFile::encodeName(executablePath)) == executablePath;
}

void writeAutostartEntry(const QString& name, const QString& executablePath)
{
    if (!isStorablePath(executablePath))
        throw autostartWriteError(name);
    const QString folder = autostartFolder();
    const QByteArray text = formatDesktopEntry({
        {QStringLiteral("Type"), QStringLiteral("Application")},
        {QStringLiteral("Name"), name},
        {execKey(), execCommandLine(executablePath)},
    });
    // Every user's session reads the entry; only its owner may change it.
    const auto readableByAll = QFileDevice::ReadOwner | QFileDevice::WriteOwner |
                               QFileDevice::ReadGroup | QFileDevice::ReadOther;
    if (!makeFolders(folder) || !replaceFile(entryPath(folder, name), text, readableByAll))
        throw autostartWriteError(name);
}

void deleteAutostartEntry(const QString& name)
{
    for (const QString& folder : sessionAutostartFolders())
        QFile::remove(entryPath(folder, name));
}

void deleteAutostartFolder(const QString& name)
{
    for (const QString& folder : sessionAutostartFolders())
        removeFolderTree(folder, name);
}

bool removeAutostartEntryAndFolder(const QString& name)
{
    deleteAutostartEntry(name);
    deleteAutostartFolder(name);
    return !hasAutostartEntryOrFolder(name);
}

} // namespace platform
