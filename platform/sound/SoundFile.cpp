#include "SoundFile.h"

#include <algorithm>
#include <cstring>
#include <fcntl.h>
#include <memory>
#include <pulse/sample.h>
#include <sndfile.h>
#include <sys/stat.h>
#include <unistd.h>

namespace platform::sound {

namespace {

struct SndfileCloser {
    void operator()(SNDFILE* file) const { sf_close(file); }
};
using SndfileHandle = std::unique_ptr<SNDFILE, SndfileCloser>;

bool isWav(int format)
{
    const int type = format & SF_FORMAT_TYPEMASK;
    return type == SF_FORMAT_WAV || type == SF_FORMAT_WAVEX;
}

// Reads every sample of an open file, in pieces, so that the deadline is looked at between them.
Decoded readWhole(SNDFILE* file, const SF_INFO& info, Deadline deadline)
{
    if (!file || !isWav(info.format))
        return {Verdict::NotWav, {}};
    const pa_sample_spec sampleFormat{PA_SAMPLE_FLOAT32NE,
                                      std::uint32_t(std::max(info.samplerate, 0)),
                                      std::uint8_t(std::clamp(info.channels, 0, 255))};
    if (info.frames <= 0 || info.channels > int(PA_CHANNELS_MAX) ||
        !pa_sample_spec_valid(&sampleFormat))
        return {Verdict::Unplayable, {}};
    if (info.frames > MaxSoundSamples / info.channels)
        return {Verdict::TooLong, {}};

    Decoded decoded{Verdict::Playable, {info.channels, info.samplerate, {}}};
    std::vector<float>& samples = decoded.sound.samples;
    samples.resize(std::size_t(info.frames) * std::size_t(info.channels));
    constexpr sf_count_t piece = 64 * 1024; // frames
    sf_count_t done = 0;
    while (done < info.frames) {
        if (std::chrono::steady_clock::now() > deadline)
            return {Verdict::TooSlow, {}};
        const sf_count_t wanted = std::min(piece, info.frames - done);
        const sf_count_t got = sf_readf_float(file, samples.data() + done * info.channels, wanted);
        if (got <= 0)
            break;
        done += got;
    }
    if (sf_error(file) != SF_ERR_NO_ERROR)
        return {Verdict::Unreadable, {}};
    if (done == 0)
        return {Verdict::Unplayable, {}};
    // A coding's last block may hold fewer frames than the header promised.
    samples.resize(std::size_t(done) * std::size_t(info.channels));
    return decoded;
}

// libsndfile's virtual I/O over bytes in memory.
struct MemoryFile {
    std::span<const std::byte> bytes;
    sf_count_t position = 0;

    static sf_count_t length(void* self) { return sf_count_t(cast(self).bytes.size()); }
    static sf_count_t seek(sf_count_t offset, int whence, void* self)
    {
        MemoryFile& file = cast(self);
        const sf_count_t base = whence == SEEK_SET   ? 0
                                : whence == SEEK_CUR ? file.position
                                                     : length(self);
        file.position = std::clamp<sf_count_t>(base + offset, 0, length(self));
        return file.position;
    }
    static sf_count_t read(void* into, sf_count_t count, void* self)
    {
        MemoryFile& file = cast(self);
        const sf_count_t n = std::clamp<sf_count_t>(count, 0, length(self) - file.position);
        std::memcpy(into, file.bytes.data() + file.position, std::size_t(n));
        file.position += n;
        return n;
    }
    static sf_count_t write(const void*, sf_count_t, void*) { return 0; }
    static sf_count_t tell(void* self) { return cast(self).position; }
    static MemoryFile& cast(void* self) { return *static_cast<MemoryFile*>(self); }
};

} // namespace

Decoded decodeFile(const std::string& path, Deadline deadline)
{
    // Without O_NONBLOCK, opening a named pipe waits for a writer, perhaps for ever.
    const int descriptor = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC | O_NOCTTY);
    if (descriptor < 0)
        return {errno == EACCES || errno == EPERM ? Verdict::Unreadable : Verdict::NotAFile, {}};
    struct stat status = {};
    // What was opened is what counts, whatever the name pointed to when it was looked at.
    if (fstat(descriptor, &status) != 0 || !S_ISREG(status.st_mode)) {
        close(descriptor);
        return {Verdict::NotAFile, {}};
    }
    if (status.st_size > MaxSoundFileBytes) {
        close(descriptor);
        return {Verdict::TooLarge, {}};
    }
    SF_INFO info{};
    // libsndfile owns the descriptor from here on: sf_close closes it, and so does an open that
    // fails (libsndfile 1.2 closes it then even when told not to, so a close of our own after it
    // could close a descriptor another thread has opened meanwhile).
    const SndfileHandle file(sf_open_fd(descriptor, SFM_READ, &info, SF_TRUE));
    return readWhole(file.get(), info, deadline);
}

Decoded decodeBytes(std::span<const std::byte> bytes, Deadline deadline)
{
    if (std::int64_t(bytes.size()) > MaxSoundFileBytes)
        return {Verdict::TooLarge, {}};
    MemoryFile memory{bytes};
    SF_VIRTUAL_IO io{MemoryFile::length, MemoryFile::seek, MemoryFile::read, MemoryFile::write,
                     MemoryFile::tell};
    SF_INFO info{};
    const SndfileHandle file(sf_open_virtual(&io, SFM_READ, &info, &memory));
    return readWhole(file.get(), info, deadline);
}

} // namespace platform::sound
