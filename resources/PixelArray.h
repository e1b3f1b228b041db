#pragma once

// For the tools that decode a picture when the program is built and write it as a C++ source.

#include <QByteArray>
#include <QImage>

namespace resources {

// The pixels of a 32-bit picture as the body of a C++ array of std::uint32_t: a line a row,
// each pixel a hexadecimal number and a comma.
inline QByteArray pixelArrayBody(const QImage& picture)
{
    QByteArray body;
    for (int y = 0; y < picture.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(picture.constScanLine(y));
        for (int x = 0; x < picture.width(); ++x)
            body += "0x" + QByteArray::number(row[x], 16) + ",";
        body += "\n";
    }
    return body;
}

} // namespace resources
