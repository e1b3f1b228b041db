#include "JpegReader.h"

#include <csetjmp>
#include <cstdio>
#include <jpeglib.h>

namespace platform {
namespace {

// The window shows a 450 x 300 picture; a header claiming more than this is a broken or
// hostile file, refused before any pixel memory is taken.
constexpr unsigned long MaxPixels = 16UL * 1024 * 1024;

// libjpeg reports a fatal error through error_exit and expects it never to return. Ours keeps
// the message and jumps back into decodeInto, which gives up and cleans up.
struct ErrorManager {
    jpeg_error_mgr base; // first, so that libjpeg's pointer to it is a pointer to the whole
    std::jmp_buf jump;
    char message[JMSG_LENGTH_MAX];
};

// Plain C data only: it outlives the jump back into decodeInto.
struct Decoder {
    jpeg_decompress_struct info;
    ErrorManager errors;
};

ErrorManager& errorsOf(j_common_ptr info)
{
    return *reinterpret_cast<ErrorManager*>(info->err);
}

[[noreturn]] void failWithLibjpegMessage(j_common_ptr info)
{
    ErrorManager& errors = errorsOf(info);
    errors.base.format_message(info, errors.message);
    std::longjmp(errors.jump, 1);
}

[[noreturn]] void failOnSize(Decoder& decoder, const char* problem)
{
    std::snprintf(decoder.errors.message, sizeof decoder.errors.message, "%s (%lu x %lu pixels)",
                  problem, static_cast<unsigned long>(decoder.info.output_width),
                  static_cast<unsigned long>(decoder.info.output_height));
    std::longjmp(decoder.errors.jump, 1);
}

// On a truncated or damaged stream libjpeg only warns and fills in the missing pixels. Like
// djpeg -strict, every warning is an error here, so a broken picture is never shown half grey.
void failOnWarning(j_common_ptr info, int messageLevel)
{
    if (messageLevel < 0)
        failWithLibjpegMessage(info);
}

void stayQuiet(j_common_ptr) {}

// Runs libjpeg over the input into image. An error longjmps back to the setjmp below, so no
// object with a destructor may be alive in this frame across a libjpeg call (the temporary
// QImage dies before the next one). Always destroys the decompressor; on failure returns false
// with the message in decoder.errors.message.
bool decodeInto(Decoder& decoder, const QByteArray& data, QImage& image)
{
    jpeg_decompress_struct& info = decoder.info;
    info.err = jpeg_std_error(&decoder.errors.base);
    decoder.errors.base.error_exit = failWithLibjpegMessage;
    decoder.errors.base.emit_message = failOnWarning;
    decoder.errors.base.output_message = stayQuiet;

    if (setjmp(decoder.errors.jump) != 0) {
        jpeg_destroy_decompress(&info);
        return false;
    }

    jpeg_create_decompress(&info);
    jpeg_mem_src(&info, reinterpret_cast<const unsigned char*>(data.constData()),
                 static_cast<unsigned long>(data.size()));
    jpeg_read_header(&info, TRUE);
    // Decoded straight into the layout of QImage::Format_RGB32, which the screen takes as it is.
    info.out_color_space = Q_BYTE_ORDER == Q_LITTLE_ENDIAN ? JCS_EXT_BGRX : JCS_EXT_XRGB;
    jpeg_calc_output_dimensions(&info);

    const unsigned long width = info.output_width;
    const unsigned long height = info.output_height;
    if (width == 0 || height == 0)
        failOnSize(decoder, "Empty JPEG image");
    if (width > MaxPixels / height)
        failOnSize(decoder, "JPEG image too large");

    image = QImage(static_cast<int>(width), static_cast<int>(height), QImage::Format_RGB32);
    if (image.isNull())
        failOnSize(decoder, "Not enough memory for the JPEG image");

    jpeg_start_decompress(&info);
    while (info.output_scanline < info.output_height) {
        JSAMPROW row = image.scanLine(static_cast<int>(info.output_scanline));
        jpeg_read_scanlines(&info, &row, 1);
    }
    jpeg_finish_decompress(&info);
    jpeg_destroy_decompress(&info);
    return true;
}

} // namespace

QImage decodeJpeg(const QByteArray& data)
{
    Decoder decoder{};
    QImage image;
    if (!decodeInto(decoder, data, image))
        throw JpegError(decoder.errors.message);
    return image;
}

} // namespace platform
