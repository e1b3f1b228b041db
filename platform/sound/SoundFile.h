#pragma once

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace platform::sound {

// A sound decoded whole: 32-bit float samples, channels interleaved.
struct Sound {
    int channels = 0;
    int sampleRate = 0;
    std::vector<float> samples;
};

// What reading a sound file came to, and if it failed, why.
enum class Verdict {
    Playable,
    NotAFile,   // missing, a folder, a device, a pipe or a socket
    Unreadable, // no permission to read it, or a read error
    TooLarge,   // above MaxSoundFileBytes
    NotWav,     // libsndfile cannot read it as a WAV file
    Unplayable, // no samples, or channels or a rate the sound server does not take
    TooLong,    // more than MaxSoundSamples
    TooSlow,    // not read whole before the deadline
};

// The whole sound is read before it plays, so bigger files are not read at all. 64 MiB hold
// about six minutes of CD-quality stereo.
inline constexpr std::int64_t MaxSoundFileBytes = std::int64_t(64) * 1024 * 1024;
// Compressed codings expand: this caps what a file may cost in memory (64 MiB of samples).
inline constexpr std::int64_t MaxSoundSamples = std::int64_t(16) * 1024 * 1024;

struct Decoded {
    Verdict verdict = Verdict::NotAFile;
    Sound sound; // filled when playable
};

using Deadline = std::chrono::steady_clock::time_point;

// Reads the WAV file at `path`. It is opened without blocking and must be a regular file of at
// most MaxSoundFileBytes; its samples are read whole, or not at all, by `deadline`.
Decoded decodeFile(const std::string& path, Deadline deadline);

// Reads a WAV file held in memory (the program's own alert sound), with the same limits.
Decoded decodeBytes(std::span<const std::byte> bytes, Deadline deadline);

} // namespace platform::sound
