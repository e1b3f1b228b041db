#pragma once

#include <QPixmap>
#include <QString>

namespace platform {

// Reads an XPM picture, one of the program's resources. The format is named: left to guess it,
// Qt loads and asks every image format plugin it has, which costs the start-up time and memory.
QPixmap xpmPicture(const QString& path);

} // namespace platform
