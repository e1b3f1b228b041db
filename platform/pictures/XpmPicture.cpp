/*
 * Decodes a picture strictly as XPM; a failed read gives a null pixmap.
 */
#include "XpmPicture.h"

#include <QImageReader>

namespace platform {

QPixmap xpmPicture(const QString& path)
{
    QImageReader reader(path, "xpm");
    reader.setAutoDetectImageFormat(false);
    return QPixmap::fromImage(reader.read());
}

} // namespace platform
