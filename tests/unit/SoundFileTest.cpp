// The sound decoder: every WAV coding libsndfile reads plays whole; everything else is refused
// with its reason, quickly and without reading what it need not.
#include "SoundFile.h"

#include "WavBytes.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dlfcn.h>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <numbers>
#include <pulse/sample.h>
#include <sndfile.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#include <vector>

using namespace platform::sound;
namespace fs = std::filesystem;

namespace {

// The closes of one descriptor number, counted by the close() below.
std::atomic<int> watchedDescriptor{-1};
std::atomic<int> watchedCloses{0};

} // namespace

// Every close() of this program and of the libraries it loads (libsndfile among them) passes
// here: a descriptor closed twice shows in the count.
extern "C" int close(int descriptor)
{
    static const auto realClose = reinterpret_cast<int (*)(int)>(dlsym(RTLD_NEXT, "close"));
    if (descriptor == watchedDescriptor)
        ++watchedCloses;
    return realClose(descriptor);
}

namespace {

// The highest sample rate PulseAudio promises to play, as the library built against has it
// (384 kHz up to PulseAudio 16, 768 kHz from 17 on): a sound at it plays, one at twice it is
// refused. (PulseAudio takes up to 1 % more, which its loopback module uses to catch up.)
constexpr int HighestRate = int(PA_RATE_MAX);

// The descriptor number the next open() will get: the lowest one free.
int nextDescriptor()
{
    const int probe = open("/dev/null", O_RDONLY | O_CLOEXEC);
    close(probe);
    return probe;
}

Deadline soon()
{
    return std::chrono::steady_clock::now() + std::chrono::seconds(10);
}

// Decodes the file, watching the descriptor it is opened under: how often that was closed.
int closesWhileDecoding(const std::string& file, Decoded& decoded)
{
    watchedCloses = 0;
    watchedDescriptor = nextDescriptor();
    decoded = decodeFile(file, soon());
    watchedDescriptor = -1;
    return watchedCloses;
}

// A folder of its own for each test, removed with it.
class SoundFileTest : public ::testing::Test {
protected:
    fs::path folder;

    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "sound-file-test-XXXXXX").string();
        ASSERT_NE(mkdtemp(pattern.data()), nullptr) << std::strerror(errno);
        folder = pattern;
    }
    void TearDown() override
    {
        if (!folder.empty())
            fs::remove_all(folder);
    }

    std::string path(const std::string& name) const { return (folder / name).string(); }

    // Writes `frames` of a 440 Hz tone at half of full scale with libsndfile; empty on failure.
    std::string writeTone(int format, int channels, int rate, sf_count_t frames)
    {
        const std::string file = path("tone.wav");
        SF_INFO info{};
        info.channels = channels;
        info.samplerate = rate;
        info.format = format;
        SNDFILE* out = sf_open(file.c_str(), SFM_WRITE, &info);
        if (!out)
            return {};
        std::vector<float> samples(std::size_t(frames * channels));
        for (sf_count_t frame = 0; frame < frames; ++frame)
            for (int channel = 0; channel < channels; ++channel)
                samples[std::size_t(frame * channels + channel)] =
                    float(0.5 * std::sin(2 * std::numbers::pi * 440 * double(frame) / rate));
        sf_writef_float(out, samples.data(), frames);
        sf_close(out);
        return file;
    }

    void writeBytes(const std::string& file, const std::string& bytes)
    {
        std::ofstream(file, std::ios::binary) << bytes;
    }
};

struct Coding {
    const char* name;
    int format;
    int channels;
    int rate;
    double tolerance; // of the level, for the lossy codings
};

class WavCodings : public SoundFileTest, public ::testing::WithParamInterface<Coding> {};

TEST_P(WavCodings, PlayWholeWithTheirChannelsAndRate)
{
    const Coding coding = GetParam();
    const sf_count_t frames = coding.rate / 2; // half a second
    const std::string file = writeTone(coding.format, coding.channels, coding.rate, frames);
    ASSERT_FALSE(file.empty()) << sf_strerror(nullptr);

    Decoded decoded;
    EXPECT_EQ(closesWhileDecoding(file, decoded), 1);
    ASSERT_EQ(decoded.verdict, Verdict::Playable);
    const Sound& sound = decoded.sound;
    EXPECT_EQ(sound.channels, coding.channels);
    EXPECT_EQ(sound.sampleRate, coding.rate);
    ASSERT_EQ(sound.samples.size() % std::size_t(coding.channels), 0u);
    const auto decodedFrames = sf_count_t(sound.samples.size()) / coding.channels;
    // Block codings pad their last block with silence; nothing of the sound is lost.
    EXPECT_GE(decodedFrames, frames);
    EXPECT_LT(decodedFrames, frames + 2048);
    float loudest = 0;
    for (const float sample : sound.samples)
        loudest = std::max(loudest, std::abs(sample));
    EXPECT_NEAR(loudest, 0.5, coding.tolerance);
    // The last frame written is still there, where the tone is near its peak or crossing.
    const std::size_t last = std::size_t(frames - 1) * std::size_t(coding.channels);
    const double expected =
        0.5 * std::sin(2 * std::numbers::pi * 440 * double(frames - 1) / coding.rate);
    EXPECT_NEAR(sound.samples[last], expected, coding.tolerance + 0.02);
}

INSTANTIATE_TEST_SUITE_P(
    Table, WavCodings,
    ::testing::Values(Coding{"pcm8", SF_FORMAT_WAV | SF_FORMAT_PCM_U8, 1, 8000, 0.02},
                      Coding{"pcm16", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 2, 44100, 0.001},
                      Coding{"pcm24", SF_FORMAT_WAV | SF_FORMAT_PCM_24, 1, 48000, 0.001},
                      Coding{"pcm32", SF_FORMAT_WAV | SF_FORMAT_PCM_32, 1, 96000, 0.001},
                      Coding{"float", SF_FORMAT_WAV | SF_FORMAT_FLOAT, 2, 44100, 0.001},
                      Coding{"double", SF_FORMAT_WAV | SF_FORMAT_DOUBLE, 1, 22050, 0.001},
                      Coding{"extensible", SF_FORMAT_WAVEX | SF_FORMAT_PCM_16, 6, 48000, 0.001},
                      Coding{"ulaw", SF_FORMAT_WAV | SF_FORMAT_ULAW, 1, 8000, 0.02},
                      Coding{"alaw", SF_FORMAT_WAV | SF_FORMAT_ALAW, 1, 8000, 0.02},
                      Coding{"ima_adpcm", SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 1, 22050, 0.1},
                      Coding{"ms_adpcm", SF_FORMAT_WAV | SF_FORMAT_MS_ADPCM, 2, 22050, 0.1},
                      Coding{"gsm610", SF_FORMAT_WAV | SF_FORMAT_GSM610, 1, 8000, 0.15},
                      Coding{"rate_highest", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, HighestRate,
                             0.001},
                      Coding{"channels_32", SF_FORMAT_WAV | SF_FORMAT_PCM_16, 32, 8000, 0.001}),
    [](const ::testing::TestParamInfo<Coding>& info) { return std::string(info.param.name); });

// What a file that is refused is, made in `folder` under the name "sound.wav".
struct BadFile {
    const char* name;
    Verdict verdict;
    int closes = 1; // of its descriptor: 0 for what never opens
};

class BadFiles : public SoundFileTest, public ::testing::WithParamInterface<BadFile> {
protected:
    void make(const std::string& kind, const std::string& file);
};

void BadFiles::make(const std::string& kind, const std::string& file)
{
    const auto header = [](std::uint32_t dataBytes) {
        // 8-bit mono PCM at 8 kHz, declaring `dataBytes` of samples that are not there.
        using namespace wavbytes;
        const QByteArray format = formatChunk({.sampleRate = 8000, .bitsPerSample = 8});
        const QByteArray samples = chunk("data", {}, dataBytes);
        return riff(format + samples, "WAVE",
                    quint32(4 + format.size() + samples.size()) + dataBytes)
            .toStdString();
    };
    if (kind == "missing") {
    } else if (kind == "folder") {
        fs::create_directory(file);
    } else if (kind == "fifo") {
        ASSERT_EQ(mkfifo(file.c_str(), 0644), 0);
    } else if (kind == "device") {
        fs::create_symlink("/dev/zero", file);
    } else if (kind == "socket") {
        const int server = socket(AF_UNIX, SOCK_STREAM, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        ASSERT_LT(file.size(), sizeof(address.sun_path));
        file.copy(address.sun_path, file.size());
        ASSERT_EQ(bind(server, reinterpret_cast<const sockaddr*>(&address), sizeof(address)), 0);
        close(server);
    } else if (kind == "empty") {
        writeBytes(file, "");
    } else if (kind == "text") {
        writeBytes(file, "Es ist Fertig!!!\n");
    } else if (kind == "header_only") {
        writeBytes(file, header(8000));
    } else if (kind == "aiff") {
        const std::string tone = writeTone(SF_FORMAT_AIFF | SF_FORMAT_PCM_16, 1, 8000, 4000);
        ASSERT_FALSE(tone.empty());
        fs::rename(tone, file);
    } else if (kind == "channels_33") {
        const std::string tone = writeTone(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 33, 8000, 400);
        ASSERT_FALSE(tone.empty());
        fs::rename(tone, file);
    } else if (kind == "rate_twice_highest") {
        const std::string tone =
            writeTone(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 2 * HighestRate, 4000);
        ASSERT_FALSE(tone.empty());
        fs::rename(tone, file);
    } else if (kind == "sparse_4GiB" || kind == "sparse_17MiB") {
        // Holes cost no disk; reading them would cost time and memory.
        const std::uint64_t size =
            kind == "sparse_4GiB" ? (std::uint64_t(4) << 30) : (std::uint64_t(17) << 20);
        writeBytes(file, header(std::uint32_t(std::min<std::uint64_t>(size - 44, 0xffffffffu))));
        fs::resize_file(file, size);
    } else {
        FAIL() << "unknown kind " << kind;
    }
}

TEST_P(BadFiles, AreRefusedAtOnceWithTheirReason)
{
    const BadFile bad = GetParam();
    const std::string file = path("sound.wav");
    make(bad.name, file);
    if (HasFatalFailure())
        return;
    const auto before = std::chrono::steady_clock::now();
    Decoded decoded;
    const int closes = closesWhileDecoding(file, decoded);
    const auto took = std::chrono::steady_clock::now() - before;
    EXPECT_EQ(decoded.verdict, bad.verdict);
    EXPECT_TRUE(decoded.sound.samples.empty());
    // Closed once when opened at all: a second close could hit another thread's descriptor.
    EXPECT_EQ(closes, bad.closes);
    // Nothing waits for a writer or reads the holes: far below the 10 s deadline.
    EXPECT_LT(took, std::chrono::seconds(5));
}

INSTANTIATE_TEST_SUITE_P(
    Table, BadFiles,
    ::testing::Values(BadFile{"missing", Verdict::NotAFile, 0},
                      BadFile{"folder", Verdict::NotAFile}, BadFile{"fifo", Verdict::NotAFile},
                      BadFile{"device", Verdict::NotAFile}, BadFile{"socket", Verdict::NotAFile, 0},
                      BadFile{"empty", Verdict::NotWav}, BadFile{"text", Verdict::NotWav},
                      BadFile{"aiff", Verdict::NotWav}, BadFile{"header_only", Verdict::Unplayable},
                      BadFile{"channels_33", Verdict::Unplayable},
                      BadFile{"rate_twice_highest", Verdict::Unplayable},
                      BadFile{"sparse_17MiB", Verdict::TooLong},
                      BadFile{"sparse_4GiB", Verdict::TooLarge}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return std::string(info.param.name); });

TEST_F(SoundFileTest, AFileNotReadWholeByTheDeadlineIsRefused)
{
    const std::string file = writeTone(SF_FORMAT_WAV | SF_FORMAT_PCM_16, 1, 8000, 4000);
    ASSERT_FALSE(file.empty());
    EXPECT_EQ(decodeFile(file, std::chrono::steady_clock::now()).verdict, Verdict::TooSlow);
    EXPECT_EQ(decodeFile(file, soon()).verdict, Verdict::Playable);
}

TEST_F(SoundFileTest, BytesInMemoryDecodeLikeTheFile)
{
    const std::string file = writeTone(SF_FORMAT_WAV | SF_FORMAT_IMA_ADPCM, 2, 22050, 5000);
    ASSERT_FALSE(file.empty());
    std::ifstream in(file, std::ios::binary);
    const std::vector<char> bytes{std::istreambuf_iterator<char>(in), {}};
    const Decoded fromMemory = decodeBytes(std::as_bytes(std::span(bytes)), soon());
    const Decoded fromFile = decodeFile(file, soon());
    ASSERT_EQ(fromMemory.verdict, Verdict::Playable);
    EXPECT_EQ(fromMemory.sound.channels, 2);
    EXPECT_EQ(fromMemory.sound.samples, fromFile.sound.samples);

    const std::string text = "not a sound";
    EXPECT_EQ(decodeBytes(std::as_bytes(std::span(text)), soon()).verdict, Verdict::NotWav);
}

} // namespace
