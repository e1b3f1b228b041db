#include "WavHeader.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

namespace platform {

namespace {

constexpr qint64 riffHeaderSize = 12; // "RIFF", size, form
constexpr qint64 chunkHeaderSize = 8; // id, size
constexpr qint64 pcmFormatSize = 16;  // the part of "fmt " that describes PCM
constexpr quint16 pcmFormatTag = 1;
// Bounds the reading of a file made of many small chunks.
constexpr int maxChunksBeforeData = 64;

QByteArray readAt(QIODevice& device, qint64 offset, qint64 length)
{
    if (!device.seek(offset))
        return {};
    return device.read(length);
}

quint16 littleEndian16(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint16>(bytes.constData() + at);
}

quint32 littleEndian32(const QByteArray& bytes, int at)
{
    return qFromLittleEndian<quint32>(bytes.constData() + at);
}

// The bytes of one sample frame, or 0 when QSoundEffect cannot play the format.
qint64 playableFrameSize(const QByteArray& format)
{
    if (format.size() < pcmFormatSize)
        return 0;
    const quint16 tag = littleEndian16(format, 0);
    const quint16 channels = littleEndian16(format, 2);
    const quint32 sampleRate = littleEndian32(format, 4);
    const quint16 bitsPerSample = littleEndian16(format, 14);
    const bool wholeBytes =
        bitsPerSample == 8 || bitsPerSample == 16 || bitsPerSample == 24 || bitsPerSample == 32;
    if (tag != pcmFormatTag || !wholeBytes || channels < 1 || channels > 8 || sampleRate < 1000 ||
        sampleRate > 192000)
        return 0;
    return qint64(channels) * (bitsPerSample / 8);
}

} // namespace

WavCheck checkWav(QIODevice& device)
{
    const qint64 fileSize = device.size();
    const QByteArray riff = readAt(device, 0, riffHeaderSize);
    if (riff.size() < riffHeaderSize || !riff.startsWith("RIFF"))
        return WavCheck::NotRiff;
    if (riff.mid(8, 4) != "WAVE")
        return WavCheck::NotWave;

    qint64 frameSize = 0; // known once the "fmt " chunk is read
    qint64 offset = riffHeaderSize;
    for (int chunk = 0; chunk < maxChunksBeforeData; ++chunk) {
        const QByteArray header = readAt(device, offset, chunkHeaderSize);
        if (header.isEmpty())
            break;
        if (header.size() < chunkHeaderSize)
            return WavCheck::Truncated;
        const QByteArray id = header.first(4);
        const qint64 size = littleEndian32(header, 4);
        const qint64 body = offset + chunkHeaderSize;
        if (body + size > fileSize)
            return WavCheck::Truncated;

        if (id == "fmt " && frameSize == 0) {
            if (size < pcmFormatSize)
                return WavCheck::UnsupportedFormat;
            frameSize = playableFrameSize(readAt(device, body, pcmFormatSize));
            if (frameSize == 0)
                return WavCheck::UnsupportedFormat;
        } else if (id == "data") {
            if (frameSize == 0)
                return WavCheck::NoFormat;
            return size > 0 && size % frameSize == 0 ? WavCheck::Playable : WavCheck::NoSamples;
        }
        offset = body + size;
    }
    return frameSize == 0 ? WavCheck::NoFormat : WavCheck::NoSamples;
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
