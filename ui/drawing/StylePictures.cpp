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

// The key under which QPixmap::load (Qt 6.4) keeps a picture it has read from a file. Qt does
// not publish it; should a later Qt key it otherwise, the style simply reads the picture itself.
QString pixmapFileKey(const QString& path)
{
    const QFileInfo info(path);
    constexpr unsigned PlainPixmap = 0; // QPlatformPixmap::PixmapType
    return QStringLiteral("qt_pixmap") + info.absoluteFilePath() +
           hexBytes(static_cast<unsigned>(info.lastModified().toSecsSinceEpoch())) +
           hexBytes(static_cast<qint64>(info.size())) + hexBytes(PlainPixmap);
}

} // namespace

void cacheStylePictures()
{
    const QString groupBoxFrame =
        QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
    QImageReader reader(groupBoxFrame, "png");
    reader.setAutoDetectImageFormat(false);
    const QImage picture = reader.read();
    if (!picture.isNull())
        QPixmapCache::insert(pixmapFileKey(groupBoxFrame), QPixmap::fromImage(picture));
}

} // namespace ui
