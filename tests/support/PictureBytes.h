#pragma once

// A picture that is not a JPEG, for the tests of the background picture's reader.

#include <QBuffer>
#include <QByteArray>
#include <QImage>

inline QByteArray pngPicture()
{
    QImage image(4, 4, QImage::Format_RGB888);
    image.fill(Qt::red);
    QByteArray png;
    QBuffer buffer(&png);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "PNG");
    return png;
}
