/*
 * Feeds Raster with TIFF, JPEG, PNG, GIF and other images built in memory and checks the decoded
 * size, depth, resolution and pixels, or the number of the error raised. Small pattern functions
 * act as both the source of the stored samples and the expected answer, so a wrong pixel can be
 * recomputed from its coordinates. Spec builders and encoders turn those patterns into bytes,
 * which go through loadFromMemory and are compared with the pattern again. The decode budget is a
 * static setting of Raster shared by the whole process, so a test that changes it puts it back
 * before it ends.
 */
#include "Raster.h"

#include "ImagingFixtures.h"
#include "ProcMemory.h"

#include <QBuffer>
#include <QImageWriter>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>
#include <cstdio>
#include <unistd.h>

using namespace scrivio;
using scrivio::test::makeGif;
using scrivio::test::makeTiff;
using scrivio::test::TiffSpec;

namespace
{

// A sparse diagonal pattern: easy to see in a dump, and wrong bit order or row pitch breaks it.
int monoPattern(int x, int y, int)
{
    // The conditional binds looser than ||, so the whole test picks 1 or 0: (1, 0) gives 7 % 5 = 2
    // and so 0, while (0, 5) gives 15 % 5 = 0 and so 1.
    return (x * 7 + y * 3) % 5 == 0 || x == y ? 1 : 0;
}
// Neighbouring columns differ by 11 and rows by 5, so a shifted or skewed row shows up at once. On
// the 61 x 37 page values reach 840 before the modulo, which keeps them in one byte: 840 % 256 =
// 72. The palette case uses the same values as colour indexes.
int greyPattern(int x, int y, int)
{
    return (x * 11 + y * 5) % 256;
}
// Red follows the column, green the row and blue is constant, so swapped channels or swapped axes
// give different pixels. Red wraps at column 32, where 32 * 8 = 256 becomes 0; such sharp jumps
// suit the lossless cases.
int colourPattern(int x, int y, int c)
{
    return c == 0 ? x * 8 % 256 : c == 1 ? y * 8 % 256 : 128;
}
// A smooth gradient survives JPEG within a few levels.
int smoothPattern(int x, int y, int c)
{
    // There is no modulo here, so the page must stay at most 64 pixels wide and high: column 63
    // gives 252, column 64 would leave the byte range. The 61 x 37 page peaks at 240.
    return c == 0 ? x * 4 : c == 1 ? y * 4 : 200;
}

// QImage::pixel resolves the colour table, so this works alike on 1-bit, indexed, grey and colour
// images, whichever index stands for black.
bool isBlack(const QImage &image, int x, int y)
{
    return qGray(image.pixel(x, y)) < 128;
}

// One row of the TIFF table. The name becomes part of the test name, so it must be unique and made
// of letters, digits and underscores.
struct TiffCase {
    const char *name;
    TiffSpec spec;
    int expectedBpp;
    int tolerance; // per channel; 0 for lossless
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// TiffCase. Without it a failing row would be printed as raw bytes.
void PrintTo(const TiffCase &c, std::ostream *os)
{
    *os << c.name;
}

// An empty fixture that exists to give TEST_P its parameter through GetParam.
class TiffDecode : public ::testing::TestWithParam<TiffCase>
{
};

// The expected pixels are computed by calling the spec's own pixel function again and applying the
// photometric rule. 1-bit and palette pages must match exactly at every pixel; grey and RGB pages
// collect their largest deviation and compare it once with the row's tolerance.
TEST_P(TiffDecode, PixelsSizeResolutionAndDepthAsStored)
{
    const TiffCase &c = GetParam();
    Raster raster;
    raster.loadFromMemory(makeTiff({c.spec}));
    // Fatal, because the loops below read pixels and need an image.
    ASSERT_TRUE(raster.hasImage());
    EXPECT_EQ(raster.width(), c.spec.width);
    EXPECT_EQ(raster.height(), c.spec.height);
    EXPECT_EQ(raster.bitsPerPixel(), c.expectedBpp);
    // The two axes differ so that an exchange of them is noticed. The centimetre row stores about
    // 118.11 and 78.74 per centimetre and must still come out as 300 and 200.
    EXPECT_EQ(raster.xResolution(), 300);
    EXPECT_EQ(raster.yResolution(), 200);
    const QImage &img = raster.image();
    // Keeping the maximum gives a single failure with the size of the error, instead of one
    // message per pixel on a lossy page.
    int worst = 0;
    for (int y = 0; y < c.spec.height; ++y)
        for (int x = 0; x < c.spec.width; ++x) {
            if (c.spec.bitsPerSample == 1) {
                // With min-is-white a stored 1 is black, with min-is-black a stored 0 is. The same
                // pattern therefore shows inverted in the min-is-black row, and ignoring the tag
                // would fail it.
                const bool black = c.spec.photometric == PHOTOMETRIC_MINISWHITE ? c.spec.pixel(x, y, 0) == 1
                                                                                : c.spec.pixel(x, y, 0) == 0;
                ASSERT_EQ(isBlack(img, x, y), black) << "x=" << x << " y=" << y;
                continue;
            }
            const QRgb p = img.pixel(x, y);
            // The sample is an index here, not a brightness: index 10 must show as (10, 245, 5).
            // Most of these colours are not grey, so treating the index as a grey level cannot
            // pass.
            if (c.spec.photometric == PHOTOMETRIC_PALETTE) {
                const int i = c.spec.pixel(x, y, 0);
                ASSERT_EQ(p, qRgb(i, 255 - i, i / 2)) << "x=" << x << " y=" << y;
            } else if (c.spec.samples == 1) {
                int v = c.spec.pixel(x, y, 0);
                // Undoes the inverted storage: that row stores 255 - greyPattern, so subtracting
                // again gives greyPattern. The 255 presumes 8-bit samples, which holds because the
                // 16-bit row is min-is-black.
                if (c.spec.photometric == PHOTOMETRIC_MINISWHITE)
                    v = 255 - v;
                // Takes the high byte as the expected level. At (1, 0) the sample 1000 gives 3,
                // while dividing by 257 and rounding gives 4; the row's tolerance of 1 admits
                // either way of narrowing.
                if (c.spec.bitsPerSample == 16)
                    v >>= 8;
                worst = std::max(worst, std::abs(qGray(p) - v));
            } else {
                worst = std::max({worst,
                    std::abs(qRed(p) - c.spec.pixel(x, y, 0)),
                    std::abs(qGreen(p) - c.spec.pixel(x, y, 1)),
                    std::abs(qBlue(p) - c.spec.pixel(x, y, 2))});
            }
        }
    EXPECT_LE(worst, c.tolerance);
}

// Builds the common page that table rows and later tests vary. 61 x 37 is deliberately uneven for
// the formats: a 1-bit row takes 7 bytes and 5 more bits, and 37 rows in strips of 8 leave a last
// strip of 5 rows.
TiffSpec spec(int bps, int spp, int photometric, int compression, std::function<int(int, int, int)> pixel)
{
    TiffSpec s;
    s.width = 61;
    s.height = 37;
    s.bitsPerSample = bps;
    s.samples = spp;
    s.photometric = photometric;
    s.compression = compression;
    s.xres = 300;
    s.yres = 200;
    // JPEG works in blocks of 8 rows, or 16 where colour is subsampled vertically, so a strip
    // other than the last has to hold a multiple of that.
    s.rowsPerStrip = compression == COMPRESSION_JPEG ? 16 : 8;
    s.pixel = std::move(pixel);
    return s;
}

// Takes its own copy, so it can wrap a spec inside the table. TIFF tile sides are multiples of 16;
// 61 x 37 needs 4 x 3 tiles, and those at the right and bottom edges reach past the page.
TiffSpec tiled(TiffSpec s)
{
    s.tileSize = 16;
    return s;
}

// Stores the same 300 x 200 dpi in the other unit, so the shared resolution checks need no special
// case.
TiffSpec centimetres(TiffSpec s)
{
    s.resUnit = RESUNIT_CENTIMETER;
    s.xres = 300 / 2.54f;
    s.yres = 200 / 2.54f;
    return s;
}

// Expected depth is bits per sample times samples. The JPEG rows pair the smooth pattern with a
// tolerance above zero, since sharp patterns would not survive the compression. The closing lambda
// names the tests after the rows.
INSTANTIATE_TEST_SUITE_P(Raster,
    TiffDecode,
    ::testing::Values(TiffCase {"G4", spec(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, monoPattern), 1, 0},
        TiffCase {"G3", spec(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX3, monoPattern), 1, 0},
        TiffCase {"Mono_LZW", spec(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_LZW, monoPattern), 1, 0},
        TiffCase {"Mono_PackBits", spec(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_PACKBITS, monoPattern), 1, 0},
        TiffCase {"Mono_Deflate_MinIsBlack",
            spec(1, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_ADOBE_DEFLATE, monoPattern),
            1,
            0},
        TiffCase {"Mono_Uncompressed_Centimetres",
            centimetres(spec(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_NONE, monoPattern)),
            1,
            0},
        TiffCase {"Grey8_LZW", spec(8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, greyPattern), 8, 0},
        TiffCase {"Grey8_MinIsWhite_PackBits",
            spec(8,
                1,
                PHOTOMETRIC_MINISWHITE,
                COMPRESSION_PACKBITS,
                [](int x, int y, int c) { return 255 - greyPattern(x, y, c); }),
            8,
            0},
        TiffCase {"Palette8_Deflate", spec(8, 1, PHOTOMETRIC_PALETTE, COMPRESSION_ADOBE_DEFLATE, greyPattern), 8, 0},
        TiffCase {"Grey8_JPEG", spec(8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_JPEG, smoothPattern), 8, 6},
        TiffCase {"Rgb24_LZW", spec(8, 3, PHOTOMETRIC_RGB, COMPRESSION_LZW, colourPattern), 24, 0},
        TiffCase {"Rgb24_JPEG", spec(8, 3, PHOTOMETRIC_RGB, COMPRESSION_JPEG, smoothPattern), 24, 8},
        TiffCase {
            "Rgb24_Tiled_Deflate", tiled(spec(8, 3, PHOTOMETRIC_RGB, COMPRESSION_ADOBE_DEFLATE, colourPattern)), 24, 0},
        TiffCase {"Grey16_Deflate",
            spec(16,
                1,
                PHOTOMETRIC_MINISBLACK,
                COMPRESSION_ADOBE_DEFLATE,
                [](int x, int y, int) { return (x * 1000 + y * 17) % 65536; }),
            16,
            1}),
    [](const ::testing::TestParamInfo<TiffCase> &row) { return std::string(row.param.name); });

// The second page differs in size, depth, compression and photometric, so taking any of these from
// the wrong page would show in the checks.
TEST(Raster, MultiPageTiffGivesTheFirstPage)
{
    TiffSpec first = spec(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, monoPattern);
    TiffSpec second = spec(8, 1, PHOTOMETRIC_MINISBLACK, COMPRESSION_LZW, greyPattern);
    second.width = 10;
    second.height = 12;
    Raster raster;
    raster.loadFromMemory(makeTiff({first, second}));
    EXPECT_EQ(raster.width(), 61);
    EXPECT_EQ(raster.height(), 37);
    EXPECT_EQ(raster.bitsPerPixel(), 1);
}

// Writes through Qt's own encoder, which makes the decode tests depend on the image plugins that
// Qt finds at run time.
QByteArray encode(const QImage &image, const char *format)
{
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    QImageWriter writer(&buffer, format);
    writer.setQuality(95);
    // EXPECT rather than ASSERT, because a fatal assertion returns without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(writer.write(image)) << format << ": " << writer.errorString().toStdString();
    return bytes;
}

// Both sides must be at least 2, as the gradient divides by w - 1 and h - 1. At width 40 red runs
// from 0 through 6 at column 1 to 255 at column 39.
QImage colourImage(int w, int h)
{
    QImage image(w, h, QImage::Format_RGB32);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, qRgb(x * 255 / (w - 1), y * 255 / (h - 1), 60));
    // 11811 dots per metre times 0.0254 is 299.9994, so the expected 300 is reached by rounding,
    // not by truncation; 7874 likewise gives 199.9996.
    image.setDotsPerMeterX(11811); // 300 dpi
    image.setDotsPerMeterY(7874); // 200 dpi
    return image;
}

// The colour table makes index 0 white and index 1 black, so a pattern value of 1 is ink. For this
// format setPixel takes an index, not a colour.
QImage monoImage(int w, int h)
{
    QImage image(w, h, QImage::Format_Mono);
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
            image.setPixel(x, y, uint(monoPattern(x, y, 0)));
    image.setDotsPerMeterX(11811);
    image.setDotsPerMeterY(7874);
    return image;
}

// One encoded image and how to judge it. mono selects an exact black-or-white comparison,
// independent of bpp: the GIF row has 2 bits per pixel but shows just black and white. hasDpi is
// false where no resolution is to be checked.
struct QtCase {
    const char *name;
    QByteArray bytes;
    int bpp;
    bool hasDpi;
    bool mono;
    int tolerance;
};

// The colour, mono and grey sources are kept beside the encoded bytes, since the decoded pixels
// are compared with them and not with a formula. Grey is derived from colour, so its rows need
// grey as the reference.
TEST(Raster, DecodesEachQtFormatWithSizeDepthAndPixels)
{
    const QImage colour = colourImage(40, 24);
    const QImage mono = monoImage(40, 24);
    const QImage grey = colour.convertToFormat(QImage::Format_Grayscale8);
    // Four entries need 2 bits per pixel, which is the depth expected of the GIF, although the
    // pattern uses entries 0 and 1 alone.
    const QRgb palette[4] = {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 0, 255)};
    const QByteArray gif = makeGif(40, 24, palette, [](int x, int y) { return monoPattern(x, y, 0); });
    const QtCase cases[] = {
        {"png colour", encode(colour, "png"), 24, true, false, 0},
        {"png 1-bit", encode(mono, "png"), 1, true, true, 0},
        {"png grey", encode(grey, "png"), 8, true, false, 0},
        {"jpeg", encode(colour, "jpeg"), 24, true, false, 12},
        {"bmp", encode(colour, "bmp"), 24, true, false, 0},
        {"gif", gif, 2, false, true, 0},
        {"pbm", encode(mono, "pbm"), 1, false, true, 0},
        {"pgm", encode(grey, "pgm"), 8, false, false, 0},
        {"ppm", encode(colour, "ppm"), 24, false, false, 0},
        {"webp", encode(colour, "webp"), 24, false, false, 16},
    };
    for (const QtCase &c : cases) {
        SCOPED_TRACE(c.name);
        Raster raster;
        ASSERT_NO_THROW(raster.loadFromMemory(c.bytes));
        EXPECT_EQ(raster.width(), 40);
        EXPECT_EQ(raster.height(), 24);
        EXPECT_EQ(raster.bitsPerPixel(), c.bpp);
        if (c.hasDpi) {
            EXPECT_EQ(raster.xResolution(), 300);
            EXPECT_EQ(raster.yResolution(), 200);
        }
        int worst = 0;
        for (int y = 0; y < 24; ++y)
            for (int x = 0; x < 40; ++x) {
                const QRgb got = raster.image().pixel(x, y);
                // This test comes first because a mono row may have a depth of 1 or 2; after it, 8
                // bits means grey and the remaining rows are colour.
                if (c.mono) {
                    ASSERT_EQ(isBlack(raster.image(), x, y), monoPattern(x, y, 0) == 1) << x << "," << y;
                } else if (c.bpp == 8) {
                    worst = std::max(worst, std::abs(qGray(got) - qGray(grey.pixel(x, y))));
                } else {
                    const QRgb want = colour.pixel(x, y);
                    worst = std::max({worst,
                        std::abs(qRed(got) - qRed(want)),
                        std::abs(qGreen(got) - qGreen(want)),
                        std::abs(qBlue(got) - qBlue(want))});
                }
            }
        EXPECT_LE(worst, c.tolerance);
    }
}

// A JPEG page shown at most previewWidth pixels wide is decoded at the smallest of 1/2, 1/4, 1/8
// that is still that wide; it keeps the page's size, depth and resolution, serves scaling from the
// reduced pixels while they suffice and decodes its own pixels when more are needed.
TEST(Raster, JpegShownSmallIsDecodedReducedUntilMorePixelsAreNeeded)
{
    // Half red and half blue gives a picture that can be recognised at any reduction without
    // comparing pixel by pixel.
    const QByteArray bytes = test::redBlueJpeg(800, 480);
    const auto redLeftBlueRight = [](const QImage &image) {
        // The probes sit at a quarter and three quarters of whatever width the image has, far from
        // the colour edge, so one lambda serves an 800 pixel page and a 100 pixel reduction. The
        // thresholds leave room for JPEG loss.
        const QRgb left = image.pixel(image.width() / 4, image.height() / 2);
        const QRgb right = image.pixel(image.width() * 3 / 4, image.height() / 2);
        return qRed(left) > 180 && qBlue(left) < 80 && qBlue(right) > 180 && qRed(right) < 80;
    };
    // For the 800 pixel page the reductions are 400, 200 and 100 wide. 400 just accepts a half,
    // while 401 is wider than a half and needs the whole page; 150 takes 200, since 100 is too
    // narrow; 10 stays at 100, the smallest step. Zero asks for no reduction.
    const struct {
        int previewWidth;
        QSize reduced; // empty: decoded whole at once
    } cases[] = {
        {0, {}},
        {401, {}},
        {400, {400, 240}},
        {150, {200, 120}},
        {100, {100, 60}},
        {10, {100, 60}},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.previewWidth);
        Raster raster;
        ASSERT_NO_THROW(raster.loadFromMemory(bytes, c.previewWidth));
        EXPECT_EQ(QSize(raster.width(), raster.height()), QSize(800, 480));
        EXPECT_EQ(raster.bitsPerPixel(), 24);
        EXPECT_EQ(raster.xResolution(), 300);
        EXPECT_EQ(raster.yResolution(), 200);
        EXPECT_EQ(raster.isReduced(), !c.reduced.isEmpty());

        QRect in;
        // 90 x 54 is below even the smallest reduction of 100 x 60, so this request is served
        // without decoding again. in receives the area of the returned image that matches the
        // requested part of the page.
        const QImage &small = raster.pixelsFor(QRect(0, 0, 800, 480), QSize(90, 54), in);
        EXPECT_EQ(small.size(), c.reduced.isEmpty() ? QSize(800, 480) : c.reduced);
        EXPECT_EQ(in, small.rect());
        EXPECT_TRUE(redLeftBlueRight(small));
        // Checked a second time to show that the request above did not trigger a full decode.
        EXPECT_EQ(raster.isReduced(), !c.reduced.isEmpty());

        // A part that needs more pixels than the reduced decode has there comes from the page.
        const QImage &part = raster.pixelsFor(QRect(350, 0, 100, 60), QSize(100, 60), in);
        // The part needs 100 x 60 pixels, but a half-size decode has just 50 x 30 there. Once the
        // page itself is used, the returned area equals the requested one in page coordinates.
        EXPECT_EQ(in, QRect(350, 0, 100, 60));
        EXPECT_EQ(part.size(), QSize(800, 480));
        EXPECT_FALSE(raster.isReduced());
        EXPECT_TRUE(redLeftBlueRight(raster.image()));
    }
}

// Runs fn with stderr sent to a temp file and returns what was written there.
template <typename Fn> std::string stderrOf(Fn fn)
{
    // Text already buffered would otherwise be written after the switch and be counted as output
    // of fn.
    std::fflush(stderr);
    FILE *capture = std::tmpfile();
    const int saved = dup(2);
    // Redirecting descriptor 2 itself also catches C libraries that print to stderr, which
    // swapping a C++ stream buffer would miss. fn must not let an exception out, as the descriptor
    // would then stay redirected; the caller below catches inside its lambda.
    dup2(fileno(capture), 2);
    fn();
    // Pushes out what fn left in the buffer while descriptor 2 still points at the temp file.
    std::fflush(stderr);
    dup2(saved, 2);
    close(saved);
    // The duplicated descriptor shares its file position with capture, so after writing it stands
    // at the end and reading has to start over.
    std::rewind(capture);
    std::string text;
    char buf[256];
    while (size_t n = std::fread(buf, 1, sizeof buf, capture))
        text.append(buf, n);
    std::fclose(capture);
    return text;
}

// Starts from a Raster that already holds a bitmap, so that a failed load can be seen to leave it
// alone: its width and serial must be unchanged. Nothing may be printed to stderr either.
TEST(Raster, BadBytesRaiseTheComponentErrorAndKeepThePreviousImage)
{
    const QByteArray g4 = makeTiff({spec(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, monoPattern)});
    const QByteArray png = encode(colourImage(40, 24), "png");
    // Overwrites at most 32 bytes of strip data, offsets 8 to 39. The header stays intact, so the
    // file is still recognised as a TIFF.
    QByteArray garbledStrip = g4;
    // The strip data follows the 8-byte header in files libtiff writes.
    for (int i = 8; i < 40 && i < garbledStrip.size(); ++i)
        garbledStrip[i] = '\0';
    // Bytes 4 to 7 hold the directory offset, low byte first; these four make 0x7ffffff0, far past
    // the end of the file.
    QByteArray badIfd = g4;
    badIfd[4] = char(0xf0);
    badIfd[5] = char(0xff);
    badIfd[6] = char(0xff);
    badIfd[7] = char(0x7f);
    // Bytes that match no format are an invalid format; bytes that begin as a TIFF and then break
    // are corrupt. The header-only and half-file rows fall in the second group because their first
    // 8 bytes are intact.
    const struct {
        const char *name;
        QByteArray bytes;
        qint32 number;
    } cases[] = {
        {"empty", QByteArray(), rasterr::kInvalidFormat},
        {"unknown format", QByteArray("This is not an image file at all."), rasterr::kInvalidFormat},
        {"tiff header only", g4.left(8), rasterr::kCorrupt},
        {"tiff truncated at half", g4.left(g4.size() / 2), rasterr::kCorrupt},
        {"tiff strip garbled", garbledStrip, rasterr::kCorrupt},
        {"tiff directory offset beyond the file", badIfd, rasterr::kCorrupt},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        Raster raster;
        raster.createBitmap(5, 7);
        const quint64 serial = raster.serial();
        // If the load wrongly succeeds, source stays empty and the comparison with "Raster" below
        // fails, so no separate check for a missing exception is needed.
        qint32 number = 0;
        QString source;
        const std::string printed = stderrOf([&] {
            try {
                raster.loadFromMemory(c.bytes);
            } catch (const PlatformError &e) {
                number = e.number();
                source = e.source();
                EXPECT_FALSE(e.description().isEmpty());
            }
        });
        EXPECT_EQ(number, c.number);
        EXPECT_EQ(source, QStringLiteral("Raster"));
        EXPECT_EQ(printed, "");
        EXPECT_EQ(raster.width(), 5);
        EXPECT_EQ(raster.serial(), serial);
    }
}

// Half the file keeps the signature, so it is recognised as PNG and fails for lack of data. The
// Raster starts empty, and hasImage must stay false: a partly decoded picture is not kept.
TEST(Raster, TruncatedPngIsAnError)
{
    const QByteArray png = encode(colourImage(40, 24), "png");
    Raster raster;
    try {
        raster.loadFromMemory(png.left(png.size() / 2));
        FAIL() << "no error";
    } catch (const PlatformError &e) {
        EXPECT_EQ(e.number(), rasterr::kCorrupt);
    }
    EXPECT_FALSE(raster.hasImage());
}

TEST(Raster, SizeAboveTheLimitIsRefusedBeforeDecoding)
{
    // A directory declaring 200000 x 200000 pixels over a few bytes of data: refusing it must not
    // depend on trying to allocate 5 GB first.
    TiffSpec huge = spec(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, monoPattern);
    QByteArray bytes = makeTiff({huge});
    // Patch ImageWidth and ImageLength in the directory (little-endian, type LONG or SHORT).
    const int ifd = int(quint8(bytes[4])) | int(quint8(bytes[5])) << 8 | int(quint8(bytes[6])) << 16
        | int(quint8(bytes[7])) << 24;
    const int entries = int(quint8(bytes[ifd])) | int(quint8(bytes[ifd + 1])) << 8;
    for (int i = 0; i < entries; ++i) {
        // The directory starts with a 2-byte count, followed by entries of 12 bytes: tag at 0,
        // type at 2, count at 4 and value at 8. Entry 1 thus begins at ifd + 14.
        const int e = ifd + 2 + 12 * i;
        const int tag = int(quint8(bytes[e])) | int(quint8(bytes[e + 1])) << 8;
        if (tag == TIFFTAG_IMAGEWIDTH || tag == TIFFTAG_IMAGELENGTH) {
            // The type has to become LONG because 200000 does not fit in a 16-bit SHORT. The value
            // 0x30d40 is then stored as 40 0d 03 00.
            bytes[e + 2] = 4; // LONG
            bytes[e + 3] = 0;
            const quint32 v = 200000;
            for (int k = 0; k < 4; ++k)
                bytes[e + 8 + k] = char((v >> (8 * k)) & 0xff);
        }
    }
    Raster raster;
    try {
        raster.loadFromMemory(bytes);
        FAIL() << "no error";
    } catch (const PlatformError &e) {
        EXPECT_EQ(e.number(), rasterr::kTooLarge);
        EXPECT_TRUE(e.description().contains(QStringLiteral("200000 x 200000"))) << e.description().toStdString();
    }

    // The budget is a setting: a small one refuses a small PNG too (40 x 24 colour pixels are
    // 3840 bytes), and the default comes back.
    Raster::setMaxDecodedBytes(1000);
    EXPECT_THROW(raster.loadFromMemory(encode(colourImage(40, 24), "png")), PlatformError);
    // 30 rows of 40 bytes make 1200, above the budget of 1000; the 20 rows on the next line make
    // 800 and fit. Bitmaps made by hand count against the same budget as decoded files.
    EXPECT_THROW(raster.createBitmap(320, 30), PlatformError); // 40 bytes a row
    EXPECT_NO_THROW(raster.createBitmap(320, 20));
    // Zero selects the default again. The budget is static, so leaving it at 1000 would make later
    // tests in the same process fail.
    Raster::setMaxDecodedBytes(0);
    EXPECT_EQ(Raster::maxDecodedBytes(), Raster::kDefaultMaxDecodedBytes);
    EXPECT_NO_THROW(raster.loadFromMemory(encode(colourImage(40, 24), "png")));
}

// A 16-bit page is decoded into one image and narrowed to 8 bits where it lies: at no moment are
// the wide pixels and a second, narrow copy held together.
TEST(Raster, SixteenBitPagesAreDecodedOnce)
{
    struct Case {
        const char *name;
        QImage::Format wide;
        QRgb colour;
    };
    const Case cases[] = {
        {"colour", QImage::Format_RGBX64, qRgb(200, 100, 50)},
        {"grey", QImage::Format_Grayscale16, qRgb(90, 90, 90)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Large enough for a second copy to stand out from noise: the colour page takes 72 million
        // bytes, the grey one 18 million.
        QImage wide(3000, 3000, c.wide);
        wide.fill(QColor(c.colour));
        const QByteArray png = encode(wide, "png");
        const qint64 wideBytes = wide.sizeInBytes();
        // Frees the source before measuring, so its memory is not part of the baseline; its size
        // was taken just above.
        wide = QImage();
        Raster raster;
        // The peak is a running maximum, so without a reset the encoding above could hide or fake
        // the growth caused by the load.
        ASSERT_TRUE(test::ProcMemory::resetPeak());
        const qint64 before = test::ProcMemory::residentBytes();
        raster.loadFromMemory(png);
        // For colour the bound is 90 million bytes plus 2 MiB. Holding a narrow 32-bit copy as
        // well would take 72 + 36 = 108 million and fail; for grey it would be 18 + 9 = 27 million
        // against about 24.6.
        EXPECT_TRUE(test::ProcMemory::peakGrewLessThan(before, wideBytes * 5 / 4 + (qint64(2) << 20)));
        // The reported depth is that of the file, three samples of 16 bits, even though the pixels
        // have been narrowed by now and the wide format pads to 64.
        EXPECT_EQ(raster.bitsPerPixel(), c.wide == QImage::Format_RGBX64 ? 48 : 16);
        EXPECT_EQ(raster.image().pixel(1500, 1500), c.colour);
    }
}

TEST(Raster, CreateFreeAndQuarterTurns)
{
    Raster raster;
    raster.createBitmap(3, 2);
    EXPECT_TRUE(raster.hasImage());
    EXPECT_EQ(raster.bitsPerPixel(), 1);
    EXPECT_FALSE(isBlack(raster.image(), 2, 1));

    // One black pixel at the top-left of a 3x2 page with 300 x 200 dpi.
    QImage page = monoImage(3, 2);
    // monoImage is used for its colour table and resolution; filling with index 0 wipes its
    // pattern to white.
    page.fill(0);
    page.setPixel(0, 0, 1);
    raster = Raster::fromImage(page);
    // 9000 is a quarter turn, so the angle counts hundredths of a degree, positive to the right.
    // On this 3 x 2 page (x, y) moves to (1 - y, x), which takes (0, 0) to (1, 0). The resolutions
    // change places along with the sides.
    raster.rotate(9000); // right: the top-left corner goes to the top-right
    EXPECT_EQ(raster.width(), 2);
    EXPECT_EQ(raster.height(), 3);
    EXPECT_EQ(raster.bitsPerPixel(), 1);
    EXPECT_EQ(raster.xResolution(), 200);
    EXPECT_EQ(raster.yResolution(), 300);
    EXPECT_TRUE(isBlack(raster.image(), 1, 0));
    EXPECT_FALSE(isBlack(raster.image(), 0, 0));
    raster.rotate(-9000);
    raster.rotate(-9000); // left twice from the start position: the corner goes to the bottom-left
    EXPECT_EQ(raster.width(), 2);
    EXPECT_TRUE(isBlack(raster.image(), 0, 2));
    // The turns must keep the 1-bit format and not widen the page.
    EXPECT_EQ(raster.image().format(), QImage::Format_Mono);

    // A 37 x 23 pattern (rows not whole bytes): a right turn puts (x, y) at (22 - y, x), a left
    // turn at (y, 36 - x); right then left gives the page back.
    const QImage pattern = monoImage(37, 23);
    Raster turned = Raster::fromImage(pattern);
    turned.rotate(9000);
    // Rotating this copy must leave turned untouched, since turned is checked afterwards at its
    // right-turned positions.
    Raster back = turned;
    back.rotate(-9000);
    Raster left = Raster::fromImage(pattern);
    left.rotate(-9000);
    // For the corner (0, 0) the three checks look at (22, 0), (0, 36) and (0, 0).
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 37; ++x) {
            const bool ink = monoPattern(x, y, 0) == 1;
            ASSERT_EQ(isBlack(turned.image(), 22 - y, x), ink) << x << "," << y;
            ASSERT_EQ(isBlack(left.image(), y, 36 - x), ink) << x << "," << y;
            ASSERT_EQ(isBlack(back.image(), x, y), ink) << x << "," << y;
        }

    // 45 degrees is no quarter turn and is refused. Further down, a freed Raster refuses even a
    // valid angle, and a bitmap with a zero side cannot be created.
    EXPECT_THROW(raster.rotate(4500), PlatformError);
    raster.free();
    EXPECT_FALSE(raster.hasImage());
    EXPECT_EQ(raster.bitsPerPixel(), 0);
    EXPECT_THROW(raster.rotate(9000), PlatformError);
    EXPECT_THROW(raster.createBitmap(0, 5), PlatformError);
}

TEST(Raster, LoadFromFile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("page.tif"));
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(makeTiff({spec(1, 1, PHOTOMETRIC_MINISWHITE, COMPRESSION_CCITTFAX4, monoPattern)}));
    // Closing writes out QFile's buffer; the load opens the path anew and would otherwise find an
    // incomplete file.
    f.close();
    Raster raster;
    raster.loadFromFile(path);
    EXPECT_EQ(raster.width(), 61);
    try {
        raster.loadFromFile(dir.filePath(QStringLiteral("missing.tif")));
        FAIL() << "no error";
    } catch (const PlatformError &e) {
        EXPECT_EQ(e.number(), err::kFileNotFound);
    }
    // The failed load of a missing file has left the page from the first load in place.
    EXPECT_EQ(raster.width(), 61);
}

// Four columns, two rows, one colour per column; what each shows on paper is worked by hand from
// the layout's definition: CMYK ink (full cyan takes the red away, full black all light), alpha
// over white paper (unassociated: colour times alpha plus paper; associated: stored already
// multiplied), 1 bit per RGB sample.
struct LayoutCase {
    const char *name;
    // spp says how many of the five samples in a column are used; the rest are zero filler.
    // extraSample is -1 where the layout has no alpha.
    int bps, spp, photometric, extraSample;
    std::array<std::array<int, 5>, 4> columns; // samples per column
    std::array<QRgb, 4> shown;
};

TEST(Raster, TiffLayoutsBeyondTheFastPathsDecodeOnWhitePaper)
{
    // H is 128 * 257, the 16-bit counterpart of the 8-bit 128 in the RGB rows. Half-covered cyan
    // therefore shows red as 255 - 128 = 127 over white paper, with green and blue at 255.
    constexpr int F = 65535, H = 32896; // full and half of 16 bits (H >> 8 == 128)
    const LayoutCase cases[] = {
        {"CMYK 16 bit",
            16,
            4,
            PHOTOMETRIC_SEPARATED,
            -1,
            {{{0, 0, 0, 0, 0}, {F, 0, 0, 0, 0}, {0, 0, 0, F, 0}, {0, F, F, 0, 0}}},
            {qRgb(255, 255, 255), qRgb(0, 255, 255), qRgb(0, 0, 0), qRgb(255, 0, 0)}},
        {"CMYK 16 bit, unassociated alpha",
            16,
            5,
            PHOTOMETRIC_SEPARATED,
            EXTRASAMPLE_UNASSALPHA,
            {{{F, 0, 0, 0, F}, {F, 0, 0, 0, 0}, {F, 0, 0, 0, H}, {0, 0, 0, F, F}}},
            {qRgb(0, 255, 255), qRgb(255, 255, 255), qRgb(127, 255, 255), qRgb(0, 0, 0)}},
        {"CMYK 16 bit, associated alpha",
            16,
            5,
            PHOTOMETRIC_SEPARATED,
            EXTRASAMPLE_ASSOCALPHA,
            {{{F, 0, 0, 0, F}, {0, 0, 0, 0, 0}, {H, 0, 0, 0, H}, {0, 0, 0, F, F}}},
            {qRgb(0, 255, 255), qRgb(255, 255, 255), qRgb(127, 255, 255), qRgb(0, 0, 0)}},
        {"RGB 1 bit per sample",
            1,
            3,
            PHOTOMETRIC_RGB,
            -1,
            {{{1, 1, 1, 0, 0}, {0, 0, 0, 0, 0}, {1, 0, 0, 0, 0}, {0, 1, 1, 0, 0}}},
            {qRgb(255, 255, 255), qRgb(0, 0, 0), qRgb(255, 0, 0), qRgb(0, 255, 255)}},
        {"RGB 8 bit, unassociated alpha",
            8,
            4,
            PHOTOMETRIC_RGB,
            EXTRASAMPLE_UNASSALPHA,
            {{{255, 0, 0, 255, 0}, {255, 0, 0, 0, 0}, {255, 0, 0, 128, 0}, {0, 0, 0, 255, 0}}},
            {qRgb(255, 0, 0), qRgb(255, 255, 255), qRgb(255, 127, 127), qRgb(0, 0, 0)}},
        {"RGB 8 bit, associated alpha",
            8,
            4,
            PHOTOMETRIC_RGB,
            EXTRASAMPLE_ASSOCALPHA,
            {{{255, 0, 0, 255, 0}, {0, 0, 0, 0, 0}, {128, 0, 0, 128, 0}, {0, 0, 0, 255, 0}}},
            {qRgb(255, 0, 0), qRgb(255, 255, 255), qRgb(255, 127, 127), qRgb(0, 0, 0)}},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.name);
        TiffSpec s;
        s.width = 4;
        s.height = 2;
        s.bitsPerSample = c.bps;
        s.samples = c.spp;
        s.photometric = c.photometric;
        s.compression = COMPRESSION_LZW;
        s.extraSample = c.extraSample;
        // Captures the row by reference, which holds because the table outlives the spec and the
        // load. The row number is ignored, so both rows of the page are alike.
        s.pixel = [&c](int x, int, int ch) { return c.columns[size_t(x)][size_t(ch)]; };
        Raster raster;
        ASSERT_NO_THROW(raster.loadFromMemory(makeTiff({s})));
        // Alpha counts towards the depth: five 16-bit samples give 80, and three 1-bit samples
        // give 3.
        EXPECT_EQ(raster.bitsPerPixel(), c.bps * c.spp);
        for (int y = 0; y < 2; ++y)
            for (int x = 0; x < 4; ++x) {
                const QRgb got = raster.image().pixel(x, y), want = c.shown[size_t(x)];
                EXPECT_LE(std::abs(qRed(got) - qRed(want)), 1) << x;
                EXPECT_LE(std::abs(qGreen(got) - qGreen(want)), 1) << x;
                EXPECT_LE(std::abs(qBlue(got) - qBlue(want)), 1) << x;
                // After blending onto the paper the result is opaque, so a viewer has nothing left
                // to blend.
                EXPECT_EQ(qAlpha(got), 255) << x;
            }
    }

    // What no path decodes is said to be unsupported, not damaged.
    TiffSpec tiledCmyk;
    // Combines tiles with 16-bit CMYK and alpha, a mix the strip cases above do not cover.
    tiledCmyk.width = tiledCmyk.height = 16;
    tiledCmyk.bitsPerSample = 16;
    tiledCmyk.samples = 5;
    tiledCmyk.photometric = PHOTOMETRIC_SEPARATED;
    tiledCmyk.extraSample = EXTRASAMPLE_UNASSALPHA;
    tiledCmyk.tileSize = 16;
    tiledCmyk.pixel = [](int, int, int) { return 0; };
    try {
        Raster().loadFromMemory(makeTiff({tiledCmyk}));
        ADD_FAILURE() << "decoded";
    } catch (const PlatformError &e) {
        // Shares its number with an unknown format, so the start of the description is what tells
        // the two apart.
        EXPECT_EQ(e.number(), rasterr::kInvalidFormat);
        EXPECT_TRUE(e.description().startsWith(QStringLiteral("Unsupported TIFF image")))
            << e.description().toStdString();
    }
}

// A PNG whose left half is transparent and right half half-transparent black shows on white paper.
TEST(Raster, TranslucentPartsOfAPageAreOnWhitePaper)
{
    QImage png(4, 1, QImage::Format_ARGB32);
    png.setPixel(0, 0, qRgba(0, 0, 0, 0));
    png.setPixel(1, 0, qRgba(0, 0, 0, 0));
    png.setPixel(2, 0, qRgba(0, 0, 0, 128));
    png.setPixel(3, 0, qRgba(0, 0, 0, 128));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    ASSERT_TRUE(png.save(&buffer, "PNG"));
    Raster raster;
    raster.loadFromMemory(bytes);
    EXPECT_EQ(raster.image().pixel(0, 0), qRgb(255, 255, 255));
    // Black at alpha 128 over white leaves 255 - 128 = 127; the margin of 1 allows for rounding.
    EXPECT_NEAR(qGray(raster.image().pixel(3, 0)), 127, 1);
    EXPECT_FALSE(raster.image().hasAlphaChannel());
}

// The Orientation tag gives the same picture on every decoding path: a 5 x 3 page whose one dark
// pixel is stored at column 1 of row 0 shows it where the tag puts row 0 and column 0.
TEST(Raster, OrientationTagTurnsThePageOnEveryPath)
{
    // The stored pixel (1, 0) lies off every symmetry axis of the page, so the eight tags send it
    // to eight different places. Tag 3, a half turn, gives (5 - 1 - 1, 3 - 1 - 0) = (3, 2); tag 6,
    // a right turn, gives (3 - 1 - 0, 1) = (2, 1).
    struct Turn {
        int tag;
        int x, y; // where the stored pixel (1, 0) shows
    } turns[] = {{1, 1, 0}, {2, 3, 0}, {3, 3, 2}, {4, 1, 2}, {5, 0, 1}, {6, 2, 1}, {7, 2, 3}, {8, 0, 3}};
    struct Path {
        const char *name;
        int bps, spp, photometric, tile;
    } paths[] = {{"1-bit", 1, 1, PHOTOMETRIC_MINISWHITE, 0},
        {"8-bit grey", 8, 1, PHOTOMETRIC_MINISBLACK, 0},
        {"RGB", 8, 3, PHOTOMETRIC_RGB, 0},
        {"tiled RGB", 8, 3, PHOTOMETRIC_RGB, 16}};
    for (const Path &p : paths) {
        for (const Turn &t : turns) {
            SCOPED_TRACE(std::string(p.name) + " orientation " + std::to_string(t.tag));
            TiffSpec s;
            s.width = 5;
            s.height = 3;
            s.bitsPerSample = p.bps;
            s.samples = p.spp;
            s.photometric = p.photometric;
            s.compression = COMPRESSION_LZW;
            s.tileSize = p.tile;
            s.orientation = t.tag;
            s.xres = 300;
            s.yres = 200;
            const bool mono = p.bps == 1;
            s.pixel = [mono](int x, int y, int) {
                // The dark sample is 1 on the min-is-white page and 0 on the others, so one
                // expected position serves all four paths.
                const bool dark = x == 1 && y == 0;
                return mono ? (dark ? 1 : 0) : (dark ? 0 : 255);
            };
            Raster raster;
            raster.loadFromMemory(makeTiff({s}));
            // Tags 5 to 8 exchange rows and columns, so the 5 x 3 page becomes 3 x 5 and the
            // horizontal resolution becomes the stored vertical one.
            const bool across = t.tag >= 5;
            ASSERT_EQ(raster.width(), across ? 3 : 5);
            ASSERT_EQ(raster.height(), across ? 5 : 3);
            EXPECT_EQ(raster.xResolution(), across ? 200 : 300);
            // Collecting every dark pixel also catches stray ink, such as padding bits or tile
            // margins turned into view, which a look at the expected spot alone would miss.
            QList<QPoint> dark;
            for (int y = 0; y < raster.height(); ++y)
                for (int x = 0; x < raster.width(); ++x)
                    if (isBlack(raster.image(), x, y))
                        dark.append(QPoint(x, y));
            EXPECT_EQ(dark, QList<QPoint>({QPoint(t.x, t.y)}));
        }
    }
}

// The 1-bit quarter turns work on blocks of 8 x 8 pixels: on pages whose sides are no multiple of
// 8, with little ink or with ink nearly everywhere, they show what Qt's own transform shows for the
// same pixels stored as 8-bit grey.
TEST(Raster, OneBitTurnsAgreeWithTheGreyPathOnUnevenPages)
{
    // 21 and 13 both leave 5 pixels over after whole blocks of 8, and 9 leaves a single one, while
    // 40 is exactly five blocks; partial blocks thus occur on both axes or on one.
    for (const QSize size : {QSize(21, 13), QSize(9, 40)}) {
        for (const bool dense : {false, true}) {
            // Comparing with dense inverts the pattern when dense is true: about one pixel in five
            // is ink on the sparse page and four in five on the dense one.
            const auto dark = [dense](int x, int y) { return (((x * 7 + y * 3) % 5 == 0) || x == y) != dense; };
            for (int tag = 5; tag <= 8; ++tag) {
                SCOPED_TRACE(std::to_string(size.width()) + "x" + std::to_string(size.height())
                    + (dense ? " dense" : " sparse") + " orientation " + std::to_string(tag));
                TiffSpec s;
                s.width = size.width();
                s.height = size.height();
                s.compression = COMPRESSION_LZW;
                s.orientation = tag;
                s.photometric = PHOTOMETRIC_MINISWHITE;
                s.pixel = [dark](int x, int y, int) { return dark(x, y) ? 1 : 0; };
                Raster mono;
                mono.loadFromMemory(makeTiff({s}));
                // Reuses the same spec, so size, orientation and compression stay equal. Depth,
                // photometric and sample values change together, which keeps the visible picture
                // the same.
                s.bitsPerSample = 8;
                s.photometric = PHOTOMETRIC_MINISBLACK;
                s.pixel = [dark](int x, int y, int) { return dark(x, y) ? 0 : 255; };
                Raster grey;
                grey.loadFromMemory(makeTiff({s}));
                ASSERT_EQ(mono.image().format(), QImage::Format_Mono);
                // Fatal, because the loop takes its bounds from the grey image and reads the mono
                // image with them.
                ASSERT_EQ(mono.image().size(), grey.image().size());
                for (int y = 0; y < grey.height(); ++y)
                    for (int x = 0; x < grey.width(); ++x)
                        ASSERT_EQ(isBlack(mono.image(), x, y), isBlack(grey.image(), x, y)) << x << "," << y;
            }
        }
    }
}

// A page whose pixel buffer cannot be allocated is out of memory (7), not a damaged file.
TEST(Raster, AFailedAllocationIsOutOfMemory)
{
#if defined(__SANITIZE_ADDRESS__)
    GTEST_SKIP() << "the address sanitizer stops the process on an allocation this large";
#else
    // A hand-made 1-bit TIFF declaring 8388607 x 1048576 pixels (a terabyte of bits) in one strip.
    QByteArray tiff("II*\0", 4);
    // Writes the low byte first, as the II mark in the header promises; u32 builds on it by
    // sending the low half first.
    auto u16 = [&tiff](int v) { tiff.append(char(v & 0xff)).append(char((v >> 8) & 0xff)); };
    auto u32 = [&](quint32 v) {
        u16(int(v & 0xffff));
        u16(int(v >> 16));
    };
    // The directory follows straight after the 8-byte header.
    u32(8);
    // TIFF wants directory entries in ascending tag order. The strip offset adds header, entry
    // count, eight 12-byte entries and the closing next-directory field: 8 + 2 + 96 + 4 = 110,
    // just where the 16 bytes of strip data begin.
    const std::pair<int, quint32> entries[] = {{256, 0x7fffff},
        {257, 0x100000},
        {258, 1},
        {259, 1},
        {262, 0},
        {273, 8 + 2 + 8 * 12 + 4},
        {278, 0x100000},
        {279, 16}};
    u16(8);
    for (const auto &[tag, value] : entries) {
        u16(tag);
        u16(4); // LONG
        u32(1);
        u32(value);
    }
    u32(0);
    tiff.append(QByteArray(16, '\0'));
    const qint64 limit = Raster::maxDecodedBytes();
    // A row takes 1048576 bytes, so the page needs 2 to the 40th bytes. Raising the budget to 2 to
    // the 50th lets it pass the size limit, so that the allocation itself is what fails.
    Raster::setMaxDecodedBytes(qint64(1) << 50);
    Raster raster;
    try {
        raster.loadFromMemory(tiff);
        // Non-fatal on purpose of the cleanup: a fatal failure would return here and skip
        // restoring the shared budget below.
        ADD_FAILURE() << "decoded";
    } catch (const PlatformError &e) {
        EXPECT_EQ(e.number(), 7) << e.description().toStdString();
    }
    Raster::setMaxDecodedBytes(limit);
#endif
}

} // namespace
