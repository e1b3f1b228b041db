// Reads, when the program is built, the picture from which Qt's Fusion style draws every group
// box's frame (a PNG among Qt Widgets' own resources) and writes its pixels as a C++ source, with
// the size and time that the resource has in this Qt: the program then gives the style the
// picture from its own read-only data, and decodes no PNG at start.
//
//     make_style_pictures OUTPUT.cpp
#include "PixelArray.h"
#include "StylePictures.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QImageReader>
#include <QWidget>
#include <cstdio>

int main(int argc, char* argv[])
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s OUTPUT.cpp\n", argv[0]);
        return 2;
    }
    // Qt Widgets holds the picture: a use of the library keeps it linked, and so its resources.
    (void)QWidget::staticMetaObject.className();
    const QString path = ui::groupBoxFramePath();
    const QFileInfo resource(path);
    QFile out(QString::fromLocal8Bit(argv[1]));
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate)) {
        std::fprintf(stderr, "%s: cannot write %s\n", argv[0], argv[1]);
        return 1;
    }
    out.write(QStringLiteral("// Made from Qt %1's %2 by make_style_pictures; do not edit.\n"
                             "#include \"StylePictures.h\"\n\n"
                             "namespace ui {\n\n")
                  .arg(QString::fromLatin1(qVersion()), path)
                  .toUtf8());
    if (!resource.exists()) { // a Qt that draws the frame otherwise: nothing to carry
        out.write("const BuiltInPicture GroupBoxFrame = {0, 0, -1, 0, nullptr};\n\n"
                  "} // namespace ui\n");
        return out.error() == QFile::NoError ? 0 : 1;
    }
    QImageReader reader(path, "png");
    const QImage picture = reader.read().convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (picture.isNull()) {
        std::fprintf(stderr, "%s: cannot read %s: %s\n", argv[0], qPrintable(path),
                     qPrintable(reader.errorString()));
        return 1;
    }
    out.write("namespace {\n\nconst std::uint32_t Pixels[] = {\n");
    out.write(resources::pixelArrayBody(picture));
    out.write(QStringLiteral("};\n\n} // namespace\n\n"
                             "const BuiltInPicture GroupBoxFrame = {%1, %2, %3, %4, Pixels};\n\n"
                             "} // namespace ui\n")
                  .arg(picture.width())
                  .arg(picture.height())
                  .arg(resource.size())
                  .arg(resource.lastModified().toSecsSinceEpoch())
                  .toUtf8());
    return out.error() == QFile::NoError ? 0 : 1;
}
