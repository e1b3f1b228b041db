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

} // namespace

QString autostartFolder()
{
    const QStringList configFolders =
        qEnvironmentVariable("XDG_CONFIG_DIRS").split(u':', Qt::SkipEmptyParts);
    const auto first =
        std::find_if(configFolders.begin(), configFolders.end(), QDir::isAbsolutePath);
    return first != configFolders.end() ? QDir::cleanPath(*first + QStringLiteral("/autostart"))
                                        : machineAutostartFolder();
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
    const QString folder = autostartFolder();
    const QFileInfo entry(entryPath(folder, name));
    const QFileInfo namesake(folder + u'/' + name);
    return entry.exists() || entry.isSymLink() || namesake.exists() || namesake.isSymLink();
}

Error autostartWriteError(const QString& name)
{
    return Error(QStringLiteral("Konnte Daten für '%1' nicht setzen").arg(name));
}

QString readAutostartEntry(const QString& name)
{
    const QString path = entryPath(autostartFolder(), name);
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
    QFile::remove(entryPath(autostartFolder(), name));
}

void deleteAutostartFolder(const QString& name)
{
    removeFolderTree(autostartFolder(), name);
}

bool removeAutostartEntryAndFolder(const QString& name)
{
    deleteAutostartEntry(name);
    deleteAutostartFolder(name);
    return !hasAutostartEntryOrFolder(name);
}

} // namespace platform
