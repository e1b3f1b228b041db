// Decodes the background JPEG when the program is built, with the program's own reader, and
// writes its pixels as a C++ source: the program then draws the picture from its own read-only
// data, in the window's pixel format, with no JPEG decoder loaded and no copy made.
//
//     make_background_pixels background.jpg BackgroundPixels.cpp
#include "JpegReader.h"
#include "PixelArray.h"

#include <QFile>
#include <QFileInfo>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s PICTURE.jpg OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    QFile jpeg(QString::fromLocal8Bit(argv[1]));
    if (!jpeg.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "%s: cannot read %s\n", argv[0], argv[1]);
        return 1;
    }
    QImage picture;
    try {
        picture = platform::decodeJpeg(jpeg.readAll());
    } catch (const platform::JpegError& error) {
        std::fprintf(stderr, "%s: %s: %s\n", argv[0], argv[1], error.what());
        return 1;
    }
    QFile out(QString::fromLocal8Bit(argv[2]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[2]);
        return 1;
    }
    out.write(QStringLiteral("// Made from %1 by make_background_pixels; do not edit.\n"
                             "#include \"BackgroundPicture.h\"\n\n"
                             "namespace resources {\n\n"
                             "const int BackgroundWidth = %2;\n"
                             "const int BackgroundHeight = %3;\n"
                             "alignas(4096) const std::uint32_t BackgroundPixels[] = {\n")
                  .arg(QFileInfo(jpeg.fileName()).fileName())
                  .arg(picture.width())
                  .arg(picture.height())
                  .toUtf8());
    out.write(resources::pixelArrayBody(picture));
    out.write("};\n\n} // namespace resources\n");
    return out.error() == QFile::NoError ? 0 : 1;
}
