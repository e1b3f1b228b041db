#pragma once

#include <QImage>
#include <cstdint>

namespace resources {

// The main window's background, background.jpg decoded when the program was built, in the
// pixel format the window is drawn in (QImage::Format_RGB32).
extern const int BackgroundWidth;
extern const int BackgroundHeight;
extern const std::uint32_t BackgroundPixels[];

// The picture over the program's read-only data: drawn as it is, never copied.
inline QImage backgroundPicture()
{
    return QImage(reinterpret_cast<const uchar*>(BackgroundPixels), BackgroundWidth,
                  BackgroundHeight, BackgroundWidth * 4, QImage::Format_RGB32);
}

// Gives the picture's pages back while nothing shows it: they are the program's own read-only
// data, which the next paint reads again from the program's file (the system's page cache).
void releaseBackgroundPages();

} // namespace resources
