#include "AtomicFile.h"

#include <QDir>
#include <QFileInfo>
#include <QTemporaryFile>
#include <cstdio>
#include <unistd.h>

namespace platform {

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
    return true;
}

} // namespace platform
