#pragma once

#include <QByteArray>
#include <QFileDevice>
#include <QString>

namespace platform {

// Puts a file with contents and permissions in place of the one at path, or leaves what was
// there: the contents go to a hidden temporary file in the same folder first, which then takes
// the place of path in one rename (a symbolic link at path is replaced, not written through).
// Returns false when it could not; no temporary file is left behind then.
bool replaceFile(const QString& path, const QByteArray& contents,
                 QFileDevice::Permissions permissions);

} // namespace platform
