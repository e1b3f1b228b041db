/*
 * Decides from a file's headers whether its sound can be played, without reading the samples.
 * checkWavFile screens a path by kind and size before opening it, then hands the open file to
 * checkWav, which walks the chunks from the front. The walk carries two things along, the offset
 * of the next chunk and the format once found, so a "data" chunk is accepted only after a playable
 * "fmt " chunk. Nothing is kept between calls, but the device's read position moves.
 */
#include "WavHeader.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <optional>

namespace platform {

namespace {

constexpr qint64 riffHeaderSize = 12; // "RIFF", size, form
constexpr qint64 chunkHeaderSize = 8; // id, size
constexpr qint64 pcmFormatSize = 16;  // the part of "fmt " that describes PCM
constexpr quint16 pcmFormatTag = 1;
// Bounds the reading of a file made of many small chunks.
constexpr int maxChunksBeforeData = 64;

// A failed seek and the end of the file both give fewer bytes than asked for, so callers compare
// the size before they decode anything.
QByteArray readAt(QIODevice& device, qint64 offset, qint64 length)
{
    if (!device.seek(offset))
        return {};
    return device.read(length);
}

// The unsigned little-endian number of `size` bytes at `at`; the caller has checked the size.
quint32 littleEndian(const QByteArray& bytes, int at, int size)
{
    quint32 value = 0;
    // Starts at the highest byte: 44 AC gives 0xAC, then 0xAC << 8 | 0x44 = 44100. Without the
    // quint8 cast a byte above 0x7F could be sign-extended and overwrite the upper bits.
    for (int byte = size - 1; byte >= 0; --byte)
        value = value << 8 | quint8(bytes.at(at + byte));
    return value;
}

quint16 littleEndian16(const QByteArray& bytes, int at)
{
    return quint16(littleEndian(bytes, at, 2));
}

quint32 littleEndian32(const QByteArray& bytes, int at)
{
    return littleEndian(bytes, at, 4);
}

// The layout's format, or nothing when QSoundEffect cannot play it.
std::optional<WavLayout> playableFormat(const QByteArray& format)
{
    if (format.size() < pcmFormatSize)
        return std::nullopt;
    const quint16 tag = littleEndian16(format, 0);
    WavLayout layout{.channels = littleEndian16(format, 2),
                     .sampleRate = littleEndian32(format, 4),
                     .bitsPerSample = littleEndian16(format, 14)};
    const quint16 bits = layout.bitsPerSample;
    // Together with the channel minimum this keeps frameSize exact and above zero, as the
    // remainder taken in checkWav needs.
    const bool wholeBytes = bits == 8 || bits == 16 || bits == 24 || bits == 32;
    if (tag != pcmFormatTag || !wholeBytes || layout.channels < 1 || layout.channels > 8 ||
        layout.sampleRate < 1000 || layout.sampleRate > 192000)
        return std::nullopt;
    return layout;
}

qint64 frameSize(const WavLayout& layout)
{
    return qint64(layout.channels) * (layout.bitsPerSample / 8);
}

} // namespace

WavCheck checkWav(QIODevice& device, WavLayout* layout)
{
    const qint64 fileSize = device.size();
    const QByteArray riff = readAt(device, 0, riffHeaderSize);
    if (riff.size() < riffHeaderSize || !riff.startsWith("RIFF"))
        return WavCheck::NotRiff;
    if (riff.mid(8, 4) != "WAVE")
        return WavCheck::NotWave;

    std::optional<WavLayout> format; // known once the "fmt " chunk is read
    qint64 offset = riffHeaderSize;
    for (int chunk = 0; chunk < maxChunksBeforeData; ++chunk) {
        const QByteArray header = readAt(device, offset, chunkHeaderSize);
        // No bytes left means the chunks ended cleanly; one to seven are a cut-off header.
        if (header.isEmpty())
            break;
        if (header.size() < chunkHeaderSize)
            return WavCheck::Truncated;
        const QByteArray id = header.first(4);
        // Held in 64 bits, so that adding even the largest 32-bit size to the offset cannot wrap
        // past the check below.
        const qint64 size = littleEndian32(header, 4);
        const qint64 body = offset + chunkHeaderSize;
        if (body + size > fileSize)
            return WavCheck::Truncated;

        if (id == "fmt " && !format) {
            if (size < pcmFormatSize)
                return WavCheck::UnsupportedFormat;
            format = playableFormat(readAt(device, body, pcmFormatSize));
            if (!format)
                return WavCheck::UnsupportedFormat;
        } else if (id == "data") {
            if (!format)
                return WavCheck::NoFormat;
            // With 16-bit stereo a frame is 4 bytes, so 10 bytes of data leave 2 over and are
            // refused.
            if (size == 0 || size % frameSize(*format) != 0)
                return WavCheck::NoSamples;
            if (layout) {
                *layout = *format;
                layout->dataOffset = body;
                layout->dataSize = size;
            }
            return WavCheck::Playable;
        }
        offset = body + size;
    }
    return format ? WavCheck::NoSamples : WavCheck::NoFormat;
}

WavCheck checkWavFile(const QString& path)
{
    const QFileInfo info(path);
    if (!info.isFile())
        return WavCheck::NotAFile;
    if (info.size() > maxWavFileSize)
        return WavCheck::TooLarge;
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return WavCheck::Unreadable;
    return checkWav(file);
}

} // namespace platform
