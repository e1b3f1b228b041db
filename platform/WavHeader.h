#pragma once

#include <QtGlobal>

class QIODevice;
class QString;

namespace platform {

// Whether a file will play as a WAV sound, and if not, why. Qt 6.4's QSoundEffect must only
// be handed files that pass: it leaves cut-off files loading for ever, a partial last sample
// frame hangs its audio output, and a big-endian RIFX file crashes it.
enum class WavCheck {
    Playable,
    NotAFile,          // missing, a folder, a device or a pipe
    Unreadable,        // no permission to read it
    TooLarge,          // above maxWavFileSize
    NotRiff,           // no "RIFF" mark, or too short to hold one
    NotWave,           // a RIFF file of another form than "WAVE"
    NoFormat,          // no "fmt " chunk before the "data" chunk
    UnsupportedFormat, // not integer PCM of 8, 16, 24 or 32 bits, 1 to 8 channels, 1 to 192 kHz
    NoSamples,         // no "data" chunk, or one that is empty or ends in a partial frame
    Truncated,         // a chunk reaches past the end of the file
};

// QSoundEffect reads the whole sound into memory before it plays it, so bigger files are not
// handed to it. 64 MiB hold about six minutes of CD-quality stereo.
inline constexpr qint64 maxWavFileSize = qint64(64) * 1024 * 1024;

// Where a playable file keeps its samples, and how they are laid out: little-endian integer
// PCM, unsigned for 8 bits, signed otherwise, channels interleaved.
struct WavLayout {
    quint16 channels = 0;
    quint32 sampleRate = 0;
    quint16 bitsPerSample = 0;
    qint64 dataOffset = 0; // of the first sample, from the start of the file
    qint64 dataSize = 0;   // a whole number of frames
};

// Checks the RIFF chunks at the start of `device` (open for reading, seekable) the way
// QSoundEffect reads them: a chunk follows the previous one directly, without the pad byte
// after an odd size. Reads the chunk headers and the format, a few hundred bytes at most, and
// seeks over everything else. For a playable file, fills `layout` when one is given.
WavCheck checkWav(QIODevice& device, WavLayout* layout = nullptr);

// Checks the file at `path` (a relative path is looked up in the current directory): a regular
// file, at most maxWavFileSize bytes, readable, and accepted by checkWav.
WavCheck checkWavFile(const QString& path);

} // namespace platform
