#pragma once

#include <QString>
#include <QtGlobal>
#include <cstdint>

namespace ui {

// The Fusion style draws every group box's frame from a picture it loads by file name without
// naming the format, and Qt then loads each of its image plugins (GIF, ICO, JPEG) to ask
// whether it reads the file, and decodes the PNG. The program carries the picture decoded when
// it was built and puts it where the style looks first, so none of that happens: when this Qt's
// picture is the one it was built with (the same size and time); else it reads the picture once
// as PNG. Call after the application object exists, before the first window is painted.
void cacheStylePictures();

// The key under which QPixmap::load (Qt 6.4) keeps a picture it has read from a file.
QString pixmapFileKey(const QString& path);

// Where Qt keeps the group boxes' frame among its own resources.
inline QString groupBoxFramePath()
{
    return QStringLiteral(":/qt-project.org/styles/commonstyle/images/fusion_groupbox.png");
}

// A picture decoded at build time (QImage::Format_ARGB32_Premultiplied), with the size and the
// time of the file it was decoded from.
struct BuiltInPicture {
    int width;
    int height;
    qint64 fileSize;
    qint64 fileTime; // seconds since the epoch
    const std::uint32_t* pixels;
};

extern const BuiltInPicture GroupBoxFrame;

} // namespace ui
