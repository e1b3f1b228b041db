/*
 * Checks decodeJpeg against the window's background picture, a small four-colour fixture and a
 * table of broken inputs. Good pictures are read from disk, decoded and measured with tolerances,
 * because JPEG is lossy; only the picture built into the program must match exactly. Several
 * broken inputs are made by patching or cutting the good fixture at a marker segment, and each
 * input must throw a JpegError whose text holds a given phrase. The tests share no changing state:
 * each reads its own data again.
 */
#include "JpegReader.h"

#include "BackgroundPicture.h"
#include "PictureBytes.h"

#include <QColor>
#include <QFile>
#include <QRect>
#include <cstdlib>
#include <functional>
#include <gtest/gtest.h>
#include <ostream>
#include <string>

namespace {

using platform::decodeJpeg;
using platform::JpegError;

// Flat areas come back within a few steps of what was drawn; edges and text ring more.
constexpr int flatTolerance = 4;

const QColor panelColour(0, 128, 170);
// Where the window's transparent web-address area lies over the picture.
const QRect addressArea(QPoint(152, 4), QPoint(441, 45));

QByteArray readFile(const char* path)
{
    // A failure here is recorded but does not stop the caller, which goes on with an empty array.
    // decodeJpeg then throws on it, so a missing file shows up as two failures, the first naming
    // the path.
    QFile file(QString::fromUtf8(path));
    if (!file.open(QIODevice::ReadOnly))
        ADD_FAILURE() << "cannot read " << path;
    return file.readAll();
}

// 16 x 16 pixels, four flat 8 x 8 quadrants, baseline JFIF at quality 100.
QByteArray quadrantsJpeg()
{
    return readFile(TEST_DATA_DIR "/quadrants.jpg");
}

std::string describe(const QColor& colour)
{
    return "(" + std::to_string(colour.red()) + ", " + std::to_string(colour.green()) + ", " +
           std::to_string(colour.blue()) + ")";
}

bool near(const QColor& actual, const QColor& expected, int tolerance)
{
    return std::abs(actual.red() - expected.red()) <= tolerance &&
           std::abs(actual.green() - expected.green()) <= tolerance &&
           std::abs(actual.blue() - expected.blue()) <= tolerance;
}

// Checks every pixel of area; reports the first that differs and how many do.
testing::AssertionResult allNear(const QImage& image, const QRect& area, const QColor& expected,
                                 int tolerance, const QRect& except = {})
{
    int wrong = 0;
    std::string first;
    for (int y = area.top(); y <= area.bottom(); ++y) {
        for (int x = area.left(); x <= area.right(); ++x) {
            const QColor actual = image.pixelColor(x, y);
            // The default except rectangle is null and contains no point, so without one every
            // pixel is compared.
            if (except.contains(x, y) || near(actual, expected, tolerance))
                continue;
            // Counting goes on after the first mismatch, but only that one is described: the
            // topmost, and the leftmost in its row.
            if (wrong++ == 0)
                first =
                    "(" + std::to_string(x) + ", " + std::to_string(y) + ") is " + describe(actual);
        }
    }
    if (wrong == 0)
        return testing::AssertionSuccess();
    return testing::AssertionFailure()
           << wrong << " pixels differ from " << describe(expected) << ", first " << first;
}

bool isAddressRed(const QColor& colour)
{
    // The panel has red 0, so it cannot count; pale or blended letter edges drop out too, which is
    // why the test asks for a minimum and not an exact number.
    return colour.red() > 180 && colour.green() < 80 && colour.blue() < 80;
}

int lightness(const QImage& image, int x, int y)
{
    return image.pixelColor(x, y).lightness();
}

// The offset of a marker segment's first byte (0xFF), walking the segments from the start.
qsizetype findSegment(const QByteArray& jpeg, unsigned char marker)
{
    // Starts behind the two-byte start-of-image marker, which has no length field.
    qsizetype at = 2;
    while (at + 4 <= jpeg.size()) {
        if (static_cast<unsigned char>(jpeg[at + 1]) == marker)
            return at;
        // The length is big-endian and counts its own two bytes but not the marker's two. A
        // segment at 2 with length 16 is thus followed by one at 2 + 2 + 16 = 20. This holds only
        // up to the scan header, since the compressed data behind it carries no length.
        const int length = static_cast<unsigned char>(jpeg[at + 2]) << 8 |
                           static_cast<unsigned char>(jpeg[at + 3]);
        at += 2 + length;
    }
    ADD_FAILURE() << "no marker " << int(marker);
    return 0;
}

// The picture with its frame header claiming another size.
QByteArray withFrameSize(QByteArray jpeg, int width, int height)
{
    // In the baseline frame header, marker, length and precision fill bytes 0 to 4; then come
    // height and width, high byte first. 60000 is 0xEA60, written as EA 60. The array is a copy,
    // so the caller's picture stays as it was.
    const qsizetype frame = findSegment(jpeg, 0xC0);
    jpeg[frame + 5] = char(height >> 8);
    jpeg[frame + 6] = char(height & 0xFF);
    jpeg[frame + 7] = char(width >> 8);
    jpeg[frame + 8] = char(width & 0xFF);
    return jpeg;
}

// All headers intact and a proper end marker, but the scan stops after a few bytes.
QByteArray withScanCutShort(const QByteArray& jpeg)
{
    const qsizetype scan = findSegment(jpeg, 0xDA);
    const int headerLength = static_cast<unsigned char>(jpeg[scan + 2]) << 8 |
                             static_cast<unsigned char>(jpeg[scan + 3]);
    // Keeps the scan header and four bytes of compressed data. The end marker makes the decoder
    // report corrupt data; without one, as in CutInHalf, it reports a premature end.
    return jpeg.left(scan + 2 + headerLength + 4) + QByteArray("\xFF\xD9", 2);
}

TEST(JpegReaderBackground, DecodesToAnRgbPictureOfTheWindowSize)
{
    const QImage image = decodeJpeg(readFile(BACKGROUND_JPEG));
    EXPECT_EQ(image.size(), QSize(450, 300));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
}

TEST(JpegReaderBackground, IsPlainPanelWhereTheControlsLie)
{
    const QImage image = decodeJpeg(readFile(BACKGROUND_JPEG));
    // Fatal, so that no pixel is read outside a picture of the wrong size.
    ASSERT_EQ(image.size(), QSize(450, 300));
    // Inside the bevel everything but the address is the window's colour: the clock panels,
    // group boxes and buttons lie over it.
    const QRect insideBevel(QPoint(8, 8), QPoint(441, 291));
    // The bevel gets 8 pixels on each side: 449 - 8 = 441 and 299 - 8 = 291. The address area
    // begins higher, at y = 4, so only its rows from 8 on matter as an exception.
    EXPECT_TRUE(allNear(image, insideBevel, panelColour, flatTolerance, addressArea));
}

TEST(JpegReaderBackground, HasALightTopLeftAndADarkBottomRightBevel)
{
    const QImage image = decodeJpeg(readFile(BACKGROUND_JPEG));
    ASSERT_EQ(image.size(), QSize(450, 300));
    // Lightness is the mean of the largest and smallest channel: the panel's (0, 128, 170) gives
    // 85. The light edges must therefore exceed about 105 and the dark ones stay below about 65,
    // each sampled one pixel in from the border.
    const int panel = lightness(image, 225, 150);
    EXPECT_GT(lightness(image, 225, 1), panel + 20) << "top edge";
    EXPECT_GT(lightness(image, 1, 150), panel + 20) << "left edge";
    EXPECT_LT(lightness(image, 225, 298), panel - 20) << "bottom edge";
    EXPECT_LT(lightness(image, 448, 150), panel - 20) << "right edge";
}

TEST(JpegReaderBackground, CarriesTheRedAddressUnderTheWebAddressArea)
{
    const QImage image = decodeJpeg(readFile(BACKGROUND_JPEG));
    ASSERT_EQ(image.size(), QSize(450, 300));
    int red = 0;
    for (int y = addressArea.top(); y <= addressArea.bottom(); ++y)
        for (int x = addressArea.left(); x <= addressArea.right(); ++x)
            red += isAddressRed(image.pixelColor(x, y)) ? 1 : 0;
    // The area has 290 x 42 = 12180 pixels, both corners included, so 200 is a low bar that stray
    // noise should still not reach.
    EXPECT_GT(red, 200) << "red pixels of the address";
}

// The picture the program draws: the JPEG decoded when it was built, over the program's own
// read-only pixels.
TEST(JpegReaderBackground, IsThePictureTheProgramCarriesDecoded)
{
    const QImage carried = resources::backgroundPicture();
    EXPECT_EQ(carried, decodeJpeg(readFile(BACKGROUND_JPEG)));
    // Equal pixels alone would also pass for a copy; the equal address shows that the image uses
    // the program's array itself.
    EXPECT_EQ(carried.constBits(), reinterpret_cast<const uchar*>(resources::BackgroundPixels));
}

TEST(JpegReaderFixture, DecodesFlatQuadrantsToTheirColours)
{
    const QImage image = decodeJpeg(quadrantsJpeg());
    ASSERT_EQ(image.size(), QSize(16, 16));
    EXPECT_EQ(image.format(), QImage::Format_RGB32);
    // These rectangles are given as position and size, so the first spans 0 to 7 both ways. Each
    // quadrant lines up with JPEG's 8 x 8 blocks, which keeps brightness edges from ringing into
    // its neighbours.
    EXPECT_TRUE(allNear(image, QRect(0, 0, 8, 8), QColor(200, 40, 40), flatTolerance));
    EXPECT_TRUE(allNear(image, QRect(8, 0, 8, 8), QColor(40, 160, 60), flatTolerance));
    EXPECT_TRUE(allNear(image, QRect(0, 8, 8, 8), QColor(30, 60, 200), flatTolerance));
    EXPECT_TRUE(allNear(image, QRect(8, 8, 8, 8), QColor(240, 240, 240), flatTolerance));
}

// The input is a function so that files are read while the test runs, where a read failure counts
// against that test. The name becomes part of the test's name, so it must be unique and hold only
// letters, digits or underscores.
struct BadInput {
    std::string name;
    std::function<QByteArray()> make;
    std::string messagePart; // of libjpeg's message, or of ours for the size checks
};

// GoogleTest finds this by argument type and prints the name in place of the struct's raw bytes.
void PrintTo(const BadInput& input, std::ostream* out)
{
    *out << input.name;
}

class JpegReaderBadInput : public testing::TestWithParam<BadInput> {};

TEST_P(JpegReaderBadInput, ThrowsJpegErrorWithTheReason)
{
    // Made outside the try block, so that only decoding is judged by the handler. Any other
    // exception type escapes it and fails the test.
    const QByteArray data = GetParam().make();
    try {
        const QImage image = decodeJpeg(data);
        FAIL() << "decoded to " << image.width() << " x " << image.height();
    } catch (const JpegError& error) {
        const std::string message = error.what();
        EXPECT_NE(message.find(GetParam().messagePart), std::string::npos) << message;
    }
}

// 60000 x 60000 still fits the header's 16-bit fields, but at four bytes a pixel it would need
// 14.4 GB, so it has to be refused by size before the pixels are allocated.
INSTANTIATE_TEST_SUITE_P(
    Cases, JpegReaderBadInput,
    testing::Values(
        BadInput{"Empty", [] { return QByteArray(); }, "Empty input"},
        BadInput{"CutInHalf",
                 [] {
                     const QByteArray good = quadrantsJpeg();
                     return good.left(good.size() / 2);
                 },
                 "Premature end of JPEG file"},
        BadInput{"ScanCutShort", [] { return withScanCutShort(quadrantsJpeg()); },
                 "Corrupt JPEG data"},
        BadInput{"Text", [] { return QByteArray("This is not a picture.\n"); }, "Not a JPEG file"},
        BadInput{"Png", pngPicture, "Not a JPEG file"},
        BadInput{"ZeroHeight", [] { return withFrameSize(quadrantsJpeg(), 16, 0); },
                 "Empty JPEG image"},
        BadInput{"HugeSize", [] { return withFrameSize(quadrantsJpeg(), 60000, 60000); },
                 "too large"}),
    [](const testing::TestParamInfo<BadInput>& info) { return info.param.name; });

} // namespace
