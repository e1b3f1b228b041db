#include "AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <fcntl.h>
#include <unistd.h>

namespace platform {

namespace {

// Writes the folder's entries to the disk, so that a rename in it survives a crash that comes
// right after. Its failure is not the write's: the new file is in place for every reader
// already, and the caller, told "false", would take the old file to be there still. At worst a
// crash right after brings the old file back, as if the write had not happened.
void syncFolder(const QString& folder)
{
    const int descriptor =
        ::open(QFile::encodeName(folder).constData(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (descriptor < 0)
        return;
    ::fsync(descriptor);
    ::close(descriptor);
}

} // namespace

bool replaceFile(const QString& path, const QByteArray& contents,
                 QFileDevice::Permissions permissions)
{
    const QFileInfo target(path);
    // The name does not end like the target's, so no reader takes it for a finished file.
    QTemporaryFile temporary(
        target.dir().filePath(u'.' + target.fileName() + QStringLiteral(".XXXXXX")));
    if (!temporary.open())
        return false;
    const bool written = temporary.write(contents) == contents.size() && temporary.flush() &&
                         ::fsync(temporary.handle()) == 0 && temporary.setPermissions(permissions);
    if (!written || std::rename(QFile::encodeName(temporary.fileName()).constData(),
                                QFile::encodeName(path).constData()) != 0)
        return false;
    temporary.setAutoRemove(false); // its name is gone: it is the target now
    syncFolder(target.dir().path());
    return true;
}

} // namespace platform
