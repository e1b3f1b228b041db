#pragma once

#include <QByteArray>
#include <QImage>
#include <stdexcept>

namespace platform {

// A picture that libjpeg could not decode.
class JpegError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// Decodes a JPEG file held in memory into an RGB32 image; throws JpegError.
QImage decodeJpeg(const QByteArray& data);

} // namespace platform
