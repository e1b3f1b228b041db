/*
 * Builds small WAV files in memory or in a temporary folder and compares the verdicts of checkWav
 * and checkWavFile with the expected ones. The header variants sit in one table of Layout values,
 * which a single parameterised test passes through check() and a QBuffer. The remaining tests
 * cover what a verdict alone does not tell: how many bytes were read, where the samples lie, and
 * how special files and the size limit are treated.
 */
#include "WavHeader.h"

#include "WavBytes.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <gtest/gtest.h>
#include <ostream>
#include <string>
#include <sys/stat.h>

using platform::checkWav;
using platform::checkWavFile;
using platform::maxWavFileSize;
using platform::WavCheck;
using namespace wavbytes;

namespace platform {
// googletest finds this by argument-dependent lookup, so it has to stay in the namespace of
// WavCheck; failures then show a name instead of a number.
void PrintTo(WavCheck check, std::ostream* out)
{
    // The value of the check is the index, so the names must follow the order of the enumerators.
    // Ten names cover 0 to 9; a further enumerator needs its name here, or the lookup runs past
    // the array.
    static const char* const names[] = {"Playable",  "NotAFile", "Unreadable", "TooLarge",
                                        "NotRiff",   "NotWave",  "NoFormat",   "UnsupportedFormat",
                                        "NoSamples", "Truncated"};
    *out << names[int(check)];
}
} // namespace platform

namespace {

WavCheck check(const QByteArray& bytes)
{
    QBuffer buffer;
    // The data goes in before open(), because QBuffer ignores setData() while it is open.
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    return checkWav(buffer);
}

// Objects in one file are initialised from top to bottom, so this must stay above headerOnly,
// which takes its size.
const QByteArray halfSecond = tone(0.5);

struct Layout {
    // Also becomes the suffix of the test's name, so it must be unique and made of letters, digits
    // and underscores.
    std::string name;
    QByteArray bytes;
    WavCheck expected;
};

// Lets googletest print a failing parameter as its short name rather than as raw bytes.
std::ostream& operator<<(std::ostream& out, const Layout& layout)
{
    return out << layout.name;
}

class WavLayouts : public testing::TestWithParam<Layout> {};

TEST_P(WavLayouts, AreCheckedLikeTheSoundEffectReadsThem)
{
    EXPECT_EQ(check(GetParam().bytes), GetParam().expected);
}

const Format stereo{.channels = 2};
// Declares the full half second of data but carries none of it, so the file ends right after the
// header of the data chunk.
const QByteArray headerOnly = riff(formatChunk() + chunk("data", {}, quint32(halfSecond.size())));

// Several cases turn on byte positions. A RIFF header takes 12 bytes and a chunk header 8, so
// first(30) leaves 10 bytes of the format, and the 11-byte literal falls one short of a RIFF
// header. mid(8, 14) drops the chunk header and keeps the format up to the block size, without its
// bits per sample. In "riffSizeWrong" the declared 4 bytes cover just "WAVE", yet the file plays.
// A third argument to chunk() declares a size other than that of the bytes given.
INSTANTIATE_TEST_SUITE_P(
    WavHeader, WavLayouts,
    testing::Values(
        // Played
        Layout{"pcm16Mono", wav(halfSecond), WavCheck::Playable},
        Layout{"pcm8", wav(tone(0.5, {.bitsPerSample = 8}), {.bitsPerSample = 8}),
               WavCheck::Playable},
        Layout{"pcm24", wav(tone(0.5, {.bitsPerSample = 24}), {.bitsPerSample = 24}),
               WavCheck::Playable},
        Layout{"pcm16Stereo48k",
               wav(tone(0.5, {.channels = 2, .sampleRate = 48000}),
                   {.channels = 2, .sampleRate = 48000}),
               WavCheck::Playable},
        Layout{"formatWithExtensionBytes",
               riff(formatChunk({}, le16(0)) + chunk("data", halfSecond)), WavCheck::Playable},
        Layout{"listChunkBeforeFormat",
               riff(chunk("LIST", "INFOISFT" + le32(4) + "sox1") + formatChunk() +
                    chunk("data", halfSecond)),
               WavCheck::Playable},
        Layout{
            "junkBetweenFormatAndData",
            riff(formatChunk() + chunk("JUNK", QByteArray(8192, '\0')) + chunk("data", halfSecond)),
            WavCheck::Playable},
        Layout{"trailingChunkAfterData", wav(halfSecond) + chunk("id3 ", "abcd"),
               WavCheck::Playable},
        Layout{"riffSizeWrong", "RIFF" + le32(4) + wav(halfSecond).mid(8), WavCheck::Playable},
        // Not even a RIFF file
        Layout{"empty", {}, WavCheck::NotRiff},
        Layout{"text", "Es ist Fertig!!!\n", WavCheck::NotRiff},
        Layout{"shorterThanTheRiffHeader", QByteArrayLiteral("RIFF\x10\0\0\0WAV"),
               WavCheck::NotRiff},
        Layout{"bigEndianRifx", "RIFX" + wav(halfSecond).mid(4), WavCheck::NotRiff},
        Layout{"riffOfAnotherForm", riff(formatChunk() + chunk("data", halfSecond), "AVI "),
               WavCheck::NotWave},
        // A format QSoundEffect does not play
        Layout{"ieeeFloat",
               riff(formatChunk({.tag = 3, .bitsPerSample = 32}) +
                    chunk("data", QByteArray(4000, '\0'))),
               WavCheck::UnsupportedFormat},
        Layout{"extensible",
               riff(formatChunk({.tag = 0xfffe}, QByteArray(24, '\0')) + chunk("data", halfSecond)),
               WavCheck::UnsupportedFormat},
        Layout{"aLaw",
               riff(formatChunk({.tag = 6, .bitsPerSample = 8}) +
                    chunk("data", QByteArray(4000, '\0'))),
               WavCheck::UnsupportedFormat},
        Layout{"twelveBits", riff(formatChunk({.bitsPerSample = 12}) + chunk("data", halfSecond)),
               WavCheck::UnsupportedFormat},
        Layout{"noChannels", riff(formatChunk({.channels = 0}) + chunk("data", halfSecond)),
               WavCheck::UnsupportedFormat},
        Layout{"noSampleRate", riff(formatChunk({.sampleRate = 0}) + chunk("data", halfSecond)),
               WavCheck::UnsupportedFormat},
        Layout{"formatChunkTooShort",
               riff(chunk("fmt ", formatChunk().mid(8, 14)) + chunk("data", halfSecond)),
               WavCheck::UnsupportedFormat},
        // The chunks are there, but not in an order that plays
        Layout{"dataBeforeFormat", riff(chunk("data", halfSecond) + formatChunk()),
               WavCheck::NoFormat},
        Layout{"noFormatChunk", riff(chunk("data", halfSecond)), WavCheck::NoFormat},
        Layout{"riffHeaderOnly", riff({}), WavCheck::NoFormat},
        // Nothing to play
        Layout{"formatOnly", riff(formatChunk()), WavCheck::NoSamples},
        Layout{"emptyData", riff(formatChunk() + chunk("data", {})), WavCheck::NoSamples},
        Layout{"partialLastFrame", wav(tone(0.5, stereo) + QByteArray(2, '\0'), stereo),
               WavCheck::NoSamples},
        Layout{"halfASample", wav(halfSecond + QByteArray(1, '\0')), WavCheck::NoSamples},
        // Cut off
        Layout{"headerOnly", headerOnly, WavCheck::Truncated},
        Layout{"truncatedData", wav(halfSecond).chopped(1000), WavCheck::Truncated},
        Layout{"oneByteShort", wav(halfSecond).chopped(2), WavCheck::Truncated},
        Layout{"hugeDeclaredData", riff(formatChunk() + chunk("data", halfSecond, 0xffffffff)),
               WavCheck::Truncated},
        Layout{
            "hugeChunkBeforeData",
            riff(formatChunk() + chunk("LIST", "INFO", 1'000'000'000) + chunk("data", halfSecond)),
            WavCheck::Truncated},
        Layout{"cutInsideTheFormat", riff(formatChunk()).first(30), WavCheck::Truncated},
        Layout{"cutInsideAChunkHeader", riff(formatChunk()) + "da", WavCheck::Truncated}),
    [](const testing::TestParamInfo<Layout>& info) { return info.param.name; });

// QSoundEffect steps from chunk to chunk without the pad byte that RIFF puts after an odd size,
// and stays loading for ever on such a file; the check must not accept it.
TEST(WavHeader, OddSizedChunkBeforeTheDataIsNotPlayable)
{
    // The chunk takes 8 + 25 = 33 bytes and the pad makes it 34. A reader that steps 33 bytes
    // lands on the pad and takes "\0fmt" or "\0dat" for the next name. Both places are tried,
    // before the format and between format and data.
    const QByteArray padded = chunk("LIST", QByteArray(25, 'x')) + '\0';
    EXPECT_NE(check(riff(padded + formatChunk() + chunk("data", halfSecond))), WavCheck::Playable);
    EXPECT_NE(check(riff(formatChunk() + padded + chunk("data", halfSecond))), WavCheck::Playable);
}

// Counts what is read, to show that the check reads headers and seeks over the rest.
class CountingBuffer : public QBuffer {
public:
    qint64 bytesRead = 0;

protected:
    // QIODevice fetches its bytes through this virtual method, while a seek does not pass through
    // it, so skipped chunks add nothing to the count.
    qint64 readData(char* data, qint64 length) override
    {
        const qint64 read = QBuffer::readData(data, length);
        // A failed read returns -1, which must not lower the count.
        bytesRead += qMax<qint64>(read, 0);
        return read;
    }
};

TEST(WavHeader, ReadsOnlyTheChunkHeadersAndTheFormat)
{
    CountingBuffer buffer;
    // The two filler chunks hold over a megabyte, so reading through either of them would break
    // the limit below.
    buffer.setData(riff(chunk("LIST", QByteArray(100'000, 'x')) + formatChunk() +
                        chunk("JUNK", QByteArray(1'000'000, '\0')) + chunk("data", tone(5))));
    buffer.open(QIODevice::ReadOnly);
    EXPECT_EQ(checkWav(buffer), WavCheck::Playable);
    // The headers need about 12 + 4 * 8 + 16 = 60 bytes. The limit leaves room for some extra
    // reads but not for the contents of a filler chunk.
    EXPECT_LT(buffer.bytesRead, 300);
}

TEST(WavHeader, PlayableFileTellsWhereItsSamplesLie)
{
    const Format format{.channels = 2, .sampleRate = 48000, .bitsPerSample = 24};
    // An even-sized chunk ahead of the format moves the samples away from their usual offset, so a
    // fixed offset would fail: 12 + 24 + 24 + 8 = 68 here instead of 44.
    const QByteArray list = chunk("LIST", "INFOISFT" + le32(4) + "sox1");
    const QByteArray samples = tone(0.25, format);
    QBuffer buffer;
    buffer.setData(riff(list + formatChunk(format) + chunk("data", samples)));
    buffer.open(QIODevice::ReadOnly);

    platform::WavLayout layout;
    // Stops the test on a refusal, so that the layout is compared just for an accepted file.
    ASSERT_EQ(checkWav(buffer, &layout), WavCheck::Playable);
    EXPECT_EQ(layout.channels, 2);
    EXPECT_EQ(layout.sampleRate, 48000u);
    EXPECT_EQ(layout.bitsPerSample, 24);
    EXPECT_EQ(layout.dataSize, samples.size());
    // mid() without a length runs to the end of the file, so the data chunk has to be the last
    // one.
    EXPECT_EQ(buffer.data().mid(layout.dataOffset), samples);
}

// googletest makes a new fixture for each test, so no test sees the files of another; the folder
// is deleted with the fixture.
class WavFile : public testing::Test {
protected:
    QTemporaryDir folder;

    QString path(const char* name) const { return folder.filePath(QString::fromUtf8(name)); }

    QString write(const char* name, const QByteArray& bytes) const
    {
        QFile file(path(name));
        // ASSERT_TRUE returns without a value and so cannot be used in a function that returns
        // one.
        EXPECT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(bytes);
        // The QFile closes as it leaves the scope, so the bytes are on disk before the caller uses
        // the path.
        return file.fileName();
    }

    // A file of `size` bytes whose header declares data up to its end; all but the header is a
    // hole that takes no room on the disk.
    QString sparseWav(const char* name, qint64 size) const
    {
        // An empty sound is all header, so its size is what the declared data size has to leave
        // out. With a 44-byte header, a file of 1000 bytes declares 956.
        const qint64 headerSize = wav({}).size();
        const QString name_ =
            write(name, riff(formatChunk() + chunk("data", {}, quint32(size - headerSize))));
        QFile file(name_);
        // Growing the file fills in the data that the header has already promised; without it the
        // file would be truncated.
        EXPECT_TRUE(file.resize(size));
        return name_;
    }
};

TEST_F(WavFile, PlayableFileAndThingsThatAreNoFiles)
{
    EXPECT_EQ(checkWavFile(write("sound.wav", wav(halfSecond))), WavCheck::Playable);
    EXPECT_EQ(checkWavFile(path("missing.wav")), WavCheck::NotAFile);

    ASSERT_TRUE(QDir(folder.path()).mkdir("folder.wav"));
    EXPECT_EQ(checkWavFile(path("folder.wav")), WavCheck::NotAFile);

    // Opening a pipe would wait for a writer.
    ASSERT_EQ(mkfifo(path("pipe.wav").toLocal8Bit().constData(), 0644), 0);
    // The kind of file has to be settled before any open, or this call would hang.
    EXPECT_EQ(checkWavFile(path("pipe.wav")), WavCheck::NotAFile);

    // The link itself is harmless; its target is a device that never ends, so the target's kind
    // must decide.
    ASSERT_TRUE(QFile::link("/dev/zero", path("device.wav")));
    EXPECT_EQ(checkWavFile(path("device.wav")), WavCheck::NotAFile);

    // The counterpart to the device: a link to a regular file is accepted.
    ASSERT_TRUE(QFile::link(path("sound.wav"), path("link.wav")));
    EXPECT_EQ(checkWavFile(path("link.wav")), WavCheck::Playable);
}

TEST_F(WavFile, SizeLimitHoldsEvenForASoundHeader)
{
    EXPECT_EQ(checkWavFile(sparseWav("limit.wav", maxWavFileSize)), WavCheck::Playable);
    // Two bytes more keep the data at whole 16-bit samples, so the size is the sole reason to
    // refuse. The limit itself is still allowed.
    EXPECT_EQ(checkWavFile(sparseWav("above.wav", maxWavFileSize + 2)), WavCheck::TooLarge);
    EXPECT_EQ(checkWavFile(sparseWav("gigabyte.wav", qint64(1) << 30)), WavCheck::TooLarge);
}

} // namespace
