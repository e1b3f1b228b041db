#pragma once

// Builds WAV files byte by byte, sound or broken on purpose: the one WAV writer of the C++
// tests (the decoder's, the sound player's, the program's "sound.wav").

#include <QByteArray>
#include <QtEndian>
#include <cmath>
#include <numbers>

namespace wavbytes {

inline QByteArray le16(quint16 value)
{
    QByteArray bytes(2, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

inline QByteArray le32(quint32 value)
{
    QByteArray bytes(4, '\0');
    qToLittleEndian(value, bytes.data());
    return bytes;
}

// A chunk whose header declares `declaredSize`, whatever its body holds.
inline QByteArray chunk(const QByteArray& id, const QByteArray& body, quint32 declaredSize)
{
    return id + le32(declaredSize) + body;
}

inline QByteArray chunk(const QByteArray& id, const QByteArray& body)
{
    return chunk(id, body, quint32(body.size()));
}

struct Format {
    quint16 tag = 1; // PCM
    quint16 channels = 1;
    quint32 sampleRate = 44100;
    quint16 bitsPerSample = 16;

    int frameSize() const { return channels * ((bitsPerSample + 7) / 8); }
};

// The 16 bytes that describe the sound; `extra` follows them inside the chunk.
inline QByteArray formatChunk(const Format& format = {}, const QByteArray& extra = {})
{
    const QByteArray body = le16(format.tag) + le16(format.channels) + le32(format.sampleRate) +
                            le32(format.sampleRate * format.frameSize()) +
                            le16(quint16(format.frameSize())) + le16(format.bitsPerSample) + extra;
    return chunk("fmt ", body);
}

// `seconds` of a 660 Hz tone at half of full scale, as integer PCM samples in `format`.
inline QByteArray tone(double seconds, const Format& format = {})
{
    const int bytesPerSample = (format.bitsPerSample + 7) / 8;
    const int frames = int(seconds * format.sampleRate);
    QByteArray samples;
    samples.reserve(frames * format.frameSize());
    for (int frame = 0; frame < frames; ++frame) {
        const double level = 0.5 * std::sin(2 * std::numbers::pi * 660 * frame / format.sampleRate);
        for (int channel = 0; channel < format.channels; ++channel) {
            if (bytesPerSample == 1) {
                samples.append(char(quint8(128 + std::lround(127 * level))));
                continue;
            }
            const double fullScale = std::ldexp(1.0, 8 * bytesPerSample - 1) - 1;
            const quint32 value = quint32(qint32(std::lround(fullScale * level)));
            for (int byte = 0; byte < bytesPerSample; ++byte)
                samples.append(char((value >> (8 * byte)) & 0xff));
        }
    }
    return samples;
}

// A RIFF file whose header declares `declaredSize`, whatever its body holds.
inline QByteArray riff(const QByteArray& chunks, const QByteArray& form, quint32 declaredSize)
{
    return "RIFF" + le32(declaredSize) + form + chunks;
}

inline QByteArray riff(const QByteArray& chunks, const QByteArray& form = "WAVE")
{
    return riff(chunks, form, quint32(form.size() + chunks.size()));
}

// A complete, playable file.
inline QByteArray wav(const QByteArray& samples, const Format& format = {})
{
    return riff(formatChunk(format) + chunk("data", samples));
}

} // namespace wavbytes
