#include "StylePictures.h"

#include <QDateTime>
#include <QFileInfo>
#include <QImageReader>
#include <QPixmap>
#include <QPixmapCache>
#include <cstddef>

namespace ui {

namespace {

// Each byte of the value as two hexadecimal digits, the low one first.
template <typename Number> QString hexBytes(Number value)
{
    constexpr char16_t Digits[] = u"0123456789abcdef";
    QString text;
    const auto* bytes = reinterpret_cast<const unsigned char*>(&value);
    for (std::size_t i = 0; i < sizeof value; ++i)
        text.append(QChar(Digits[bytes[i] & 0xf])).append(QChar(Digits[bytes[i] >> 4]));
    return text;
}

} // namespace

// Qt does not publish the key; should a later Qt key it otherwise, the style simply reads the
// picture itself.
QString pixmapFileKey(const QString& path)
{
    const QFileInfo info(path);
    constexpr unsigned PlainPixmap = 0; // QPlatformPixmap::PixmapType
    return QStringLiteral("qt_pixmap") + info.absoluteFilePath() +
           hexBytes(static_cast<unsigned>(info.lastModified().toSecsSinceEpoch())) +
           hexBytes(static_cast<qint64>(info.size())) + hexBytes(PlainPixmap);
}

void cacheStylePictures()
{
    const QString path = groupBoxFramePath();
    const QFileInfo resource(path);
    QImage picture;
    if (resource.size() == GroupBoxFrame.fileSize &&
        resource.lastModified().toSecsSinceEpoch() == GroupBoxFrame.fileTime) {
        picture = QImage(reinterpret_cast<const uchar*>(GroupBoxFrame.pixels), GroupBoxFrame.width,
                         GroupBoxFrame.height, QImage::Format_ARGB32_Premultiplied);
    } else {
        QImageReader reader(path, "png");
        reader.setAutoDetectImageFormat(false);
        picture = reader.read();
    }
    if (!picture.isNull())
        QPixmapCache::insert(pixmapFileKey(path), QPixmap::fromImage(picture));
}

} // namespace ui
