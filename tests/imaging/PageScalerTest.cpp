#include "PageScaler.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>

using namespace scrivio;

namespace
{

QImage monoPage(int w, int h, bool minIsBlack = false)
{
    QImage image(w, h, QImage::Format_Mono);
    if (minIsBlack)
        image.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    else
        image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    image.fill(0);
    return image;
}

// A fixed pseudo-random 1-bit pattern of about 30 % ink.
QImage noisePage(int w, int h)
{
    QImage image = monoPage(w, h);
    quint32 state = 12345;
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            state = state * 1103515245u + 12345u;
            image.setPixel(x, y, ((state >> 16) % 10) < 3 ? 1u : 0u);
        }
    return image;
}

// The exact area average, straight from the definition: output (X, Y) covers the source square
// [X·w/ow, (X+1)·w/ow) × [Y·h/oh, (Y+1)·h/oh); each source pixel counts with its overlap.
double exactGrey(const QImage &src, const QRect &part, int ow, int oh, int X, int Y)
{
    const double x0 = part.left() + double(X) * part.width() / ow, x1 = part.left() + double(X + 1) * part.width() / ow;
    const double y0 = part.top() + double(Y) * part.height() / oh, y1 = part.top() + double(Y + 1) * part.height() / oh;
    double sum = 0, area = 0;
    for (int y = int(std::floor(y0)); y < int(std::ceil(y1)); ++y)
        for (int x = int(std::floor(x0)); x < int(std::ceil(x1)); ++x) {
            const double a
                = (std::min(x1, x + 1.0) - std::max(x0, double(x))) * (std::min(y1, y + 1.0) - std::max(y0, double(y)));
            sum += a * qGray(src.pixel(x, y));
            area += a;
        }
    return sum / area;
}

double worstError(const QImage &src, const QRect &part, const QImage &out)
{
    double worst = 0;
    for (int Y = 0; Y < out.height(); ++Y)
        for (int X = 0; X < out.width(); ++X)
            worst = std::max(
                worst, std::abs(qGray(out.pixel(X, Y)) - exactGrey(src, part, out.width(), out.height(), X, Y)));
    return worst;
}

TEST(PageScaler, AreaAverageOfOneBitPagesIsWithinOneGreyLevelOfTheExactAverage)
{
    const QImage page = noisePage(53, 41);
    const struct {
        QRect part;
        QSize out;
    } cases[] = {
        {QRect(0, 0, 53, 41), QSize(20, 15)}, // 1 : 2.65 and 1 : 2.73, fractional edges both ways
        {QRect(0, 0, 53, 41), QSize(53, 41)}, // 1 : 1
        {QRect(0, 0, 53, 41), QSize(7, 3)},
        {QRect(0, 0, 53, 41), QSize(1, 1)},
        {QRect(5, 3, 37, 29), QSize(12, 10)}, // a part starting inside a byte
        {QRect(13, 0, 11, 41), QSize(11, 13)}, // only one axis shrinks
    };
    PageScaler scaler;
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.part.x() << "," << c.part.y() << " " << c.part.width() << "x"
                                        << c.part.height() << " -> " << c.out.width() << "x" << c.out.height());
        for (QImage::Format format : {QImage::Format_Grayscale8, QImage::Format_RGB32}) {
            QImage out;
            scaler.scale(page, c.part, c.out, true, format, out);
            ASSERT_EQ(out.size(), c.out);
            ASSERT_EQ(out.format(), format);
            EXPECT_LE(worstError(page, c.part, out), 1.0);
        }
    }
}

// A page wider than a few 64-column blocks with ink in some blocks only: noise in one patch,
// one-pixel lines on both sides of the block edge at x = 64, a dot in the last column and a line
// along the last row, so that blank blocks, block edges and the page's last row and column all
// count.
QImage sparsePage(int w, int h)
{
    QImage image = monoPage(w, h);
    const QImage noise = noisePage(40, 30);
    for (int y = 0; y < noise.height(); ++y)
        for (int x = 0; x < noise.width(); ++x)
            image.setPixel(150 + x, 20 + y, noise.pixelIndex(x, y));
    for (int y = 0; y < h; ++y) {
        image.setPixel(63, y, 1);
        if (y % 3)
            image.setPixel(64, y, 1);
    }
    for (int x = 0; x < w; ++x)
        image.setPixel(x, h - 1, 1);
    image.setPixel(w - 1, h / 2, 1);
    return image;
}

TEST(PageScaler, AreaAverageOfWidePagesIsWithinOneGreyLevelOfTheExactAverage)
{
    const QImage pages[] = {sparsePage(301, 203), noisePage(301, 203)};
    const struct {
        QRect part;
        QSize out;
    } cases[] = {
        {QRect(0, 0, 301, 203), QSize(118, 80)}, // about 1 : 2.55 both ways
        {QRect(0, 0, 301, 203), QSize(117, 79)}, // a width that is not a multiple of 4
        {QRect(0, 0, 301, 203), QSize(299, 202)}, // just below 1 : 1
        {QRect(0, 0, 301, 203), QSize(301, 101)}, // only the rows shrink
        {QRect(0, 0, 301, 203), QSize(61, 40)}, // about 1 : 5, wider column windows
        {QRect(0, 0, 301, 203), QSize(30, 20)}, // 1 : 10
        {QRect(0, 0, 301, 203), QSize(18, 12)}, // about 1 : 17, a thumbnail of a page
        {QRect(0, 0, 301, 203), QSize(9, 6)}, // about 1 : 33, windows across three column blocks
        {QRect(0, 0, 301, 203), QSize(6, 4)}, // about 1 : 50
        {QRect(7, 2, 290, 200), QSize(13, 9)}, // about 1 : 22, a part starting inside a byte
        {QRect(5, 3, 290, 197), QSize(113, 77)}, // a part starting inside a byte
        {QRect(60, 10, 100, 100), QSize(39, 39)}, // a part whose left edge is near a block edge
    };
    PageScaler scaler;
    for (const QImage &page : pages) {
        for (const auto &c : cases) {
            SCOPED_TRACE(testing::Message()
                << (&page == &pages[0] ? "sparse " : "noise ") << c.part.x() << "," << c.part.y() << " "
                << c.part.width() << "x" << c.part.height() << " -> " << c.out.width() << "x" << c.out.height());
            for (QImage::Format format : {QImage::Format_Grayscale8, QImage::Format_RGB32}) {
                QImage out;
                scaler.scale(page, c.part, c.out, true, format, out);
                ASSERT_EQ(out.size(), c.out);
                EXPECT_LE(worstError(page, c.part, out), 1.0);
            }
        }
    }
}

TEST(PageScaler, AreaAverageStaysWithinOneGreyLevelAtEveryRatio)
{
    // Zooming in on a page asks for ratios of a little over 1 : 1 as often as fit width asks for
    // 1 : 2.5; each output pixel then covers few source pixels and every edge counts. Thumbnails
    // and large pages at fit width ask for 1 : 7 to 1 : 50, thumbnails of large pages for more.
    const QImage page = noisePage(300, 194);
    PageScaler scaler;
    // clang-format off
    const int widths[] = {299, 286, 262, 240, 226, 202, 194, 176, 150, 128, 118, 100, 86, 74, 60, 46, 38, 32, 24,
        21, 18, 16, 15, 13, 11, 10, 9, 6, 3};
    // clang-format on
    for (int ow : widths) {
        const QSize out(ow, std::max(1, int(std::lround(194.0 * ow / 300))));
        SCOPED_TRACE(testing::Message() << "300x194 -> " << out.width() << "x" << out.height());
        QImage gray;
        scaler.scale(page, page.rect(), out, true, QImage::Format_Grayscale8, gray);
        EXPECT_LE(worstError(page, page.rect(), gray), 1.0);
    }
}

TEST(PageScaler, ALoneLineInsideWideWindowsStaysVisible)
{
    // At 1 : 17 and beyond, the windows of four neighbouring output pixels can reach over three
    // 64-column blocks: a one-pixel line in the middle block, with the blocks on either side blank,
    // must not be taken for paper (at 1 : 34 it gives 255 - 255 / 34, about 247). At 1024 -> 30
    // the middle blocks of pixels 0-3, 4-7 and 8-11 hold columns 100, 220 and 350; at 1024 -> 56
    // that of pixels 24-27 holds 480, at 1024 -> 60 that of pixels 52-55 holds 900; at 1024 -> 20
    // (1 : 51) those of pixels 0-3 hold 100, those of pixels 4-7 hold 350.
    for (int line : {100, 220, 350, 480, 900}) {
        QImage page = monoPage(1024, 64);
        for (int y = 0; y < page.height(); ++y)
            page.setPixel(line, y, 1);
        for (const QSize out : {QSize(30, 2), QSize(56, 4), QSize(60, 4), QSize(20, 1)}) {
            SCOPED_TRACE(testing::Message() << "line at " << line << " -> " << out.width() << "x" << out.height());
            PageScaler scaler;
            QImage gray;
            scaler.scale(page, page.rect(), out, true, QImage::Format_Grayscale8, gray);
            EXPECT_LE(worstError(page, page.rect(), gray), 1.0);
        }
    }
}

TEST(PageScaler, WidePageWithInkAsIndexZeroIsAveragedToo)
{
    // The same sparse page with the colour table swapped: the set bits are now paper.
    QImage page = sparsePage(301, 203);
    page.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    PageScaler scaler;
    QImage out;
    scaler.scale(page, page.rect(), QSize(118, 80), true, QImage::Format_Grayscale8, out);
    EXPECT_LE(worstError(page, page.rect(), out), 1.0);
}

TEST(PageScaler, OnePixelLineStaysVisibleAsGreyAtOneToThree)
{
    // Lines at x = 3 and y = 7 on a 30 x 30 page, scaled to 10 x 10: output column 1 covers source
    // columns 3..5 and output row 2 covers rows 6..8, so both lines give 255 · 2/3 = 170.
    QImage page = monoPage(30, 30);
    for (int i = 0; i < 30; ++i) {
        page.setPixel(3, i, 1);
        page.setPixel(i, 7, 1);
    }
    PageScaler scaler;
    QImage gray;
    scaler.scale(page, page.rect(), QSize(10, 10), true, QImage::Format_Grayscale8, gray);
    for (int i = 0; i < 10; ++i) {
        if (i != 2) {
            EXPECT_NEAR(qGray(gray.pixel(1, i)), 170, 1) << "row " << i;
        }
        if (i != 1) {
            EXPECT_NEAR(qGray(gray.pixel(i, 2)), 170, 1) << "column " << i;
        }
        EXPECT_EQ(qGray(gray.pixel(5, 5 + i / 3)), 255);
    }
    EXPECT_NEAR(qGray(gray.pixel(1, 2)), 255 - 255 * 5 / 9.0, 1); // the crossing: 5 of 9 pixels ink

    // Nearest pixel samples columns 1, 4, 7 ... and rows 1, 4, 7 ...: the vertical line is lost,
    // the horizontal one is kept at full black.
    QImage nearest;
    scaler.scale(page, page.rect(), QSize(10, 10), false, QImage::Format_Grayscale8, nearest);
    for (int i = 0; i < 10; ++i) {
        EXPECT_EQ(qGray(nearest.pixel(1, i == 2 ? 0 : i)), 255);
        EXPECT_EQ(qGray(nearest.pixel(i, 2)), 0);
    }
}

TEST(PageScaler, ColourTableDecidesWhichBitIsInk)
{
    QImage page = monoPage(8, 8, true); // index 0 black
    page.fill(0);
    for (int x = 0; x < 8; ++x)
        page.setPixel(x, 0, 1); // one white row
    PageScaler scaler;
    QImage out;
    scaler.scale(page, page.rect(), QSize(2, 2), true, QImage::Format_Grayscale8, out);
    EXPECT_NEAR(qGray(out.pixel(0, 0)), 255 / 4.0, 1);
    EXPECT_EQ(qGray(out.pixel(0, 1)), 0);
}

TEST(PageScaler, GreyPagesAreAreaAveraged)
{
    QImage page(29, 23, QImage::Format_Grayscale8);
    for (int y = 0; y < 23; ++y)
        for (int x = 0; x < 29; ++x)
            page.scanLine(y)[x] = uchar((x * 37 + y * 91) % 256);
    PageScaler scaler;
    for (const QSize size : {QSize(10, 7), QSize(27, 22)}) { // about 1 : 3 and just below 1 : 1
        SCOPED_TRACE(testing::Message() << size.width() << "x" << size.height());
        QImage out;
        scaler.scale(page, page.rect(), size, true, QImage::Format_Grayscale8, out);
        EXPECT_LE(worstError(page, page.rect(), out), 1.0);
    }
}

TEST(PageScaler, WorkingBuffersAreReused)
{
    const QImage page = noisePage(64, 64);
    PageScaler scaler;
    QImage out;
    scaler.scale(page, page.rect(), QSize(20, 20), true, QImage::Format_RGB32, out);
    const uchar *bits = out.constBits();
    scaler.scale(page, QRect(8, 8, 40, 40), QSize(20, 20), true, QImage::Format_RGB32, out);
    EXPECT_EQ(out.constBits(), bits);
    EXPECT_LE(worstError(page, QRect(8, 8, 40, 40), out), 1.0);
}

// A page scaled a range of rows at a time gives the rows of the whole scale exactly, in every
// scaling path: ranges of one row, of a few rows and of many, starting anywhere (source rows that
// straddle the edge of a range are shared between two output rows).
TEST(PageScaler, RangesOfRowsAreTheRowsOfTheWholeScale)
{
    const QImage noise = noisePage(600, 900);
    QImage grey(600, 900, QImage::Format_Grayscale8);
    for (int y = 0; y < grey.height(); ++y)
        for (int x = 0; x < grey.width(); ++x)
            grey.scanLine(y)[x] = uchar((x * 37 + y * 91 + (x * y) % 13) % 256);
    struct Case {
        const char *name;
        const QImage &page;
        QRect part;
        QSize size;
        bool average;
        QImage::Format format;
    };
    const Case cases[] = {
        {"about 1 : 3, grey out", noise, noise.rect(), QSize(200, 301), true, QImage::Format_Grayscale8},
        {"about 1 : 3, RGB out", noise, noise.rect(), QSize(200, 301), true, QImage::Format_RGB32},
        {"part starting inside a byte", noise, QRect(3, 5, 590, 880), QSize(171, 263), true, QImage::Format_Grayscale8},
        {"about 1 : 10", noise, noise.rect(), QSize(61, 89), true, QImage::Format_Grayscale8},
        {"150 columns onto one", noise, noise.rect(), QSize(4, 301), true, QImage::Format_Grayscale8},
        {"about 129 source rows onto one", noise, noise.rect(), QSize(300, 7), true, QImage::Format_Grayscale8},
        {"just below 1 : 1", noise, noise.rect(), QSize(590, 887), true, QImage::Format_RGB32},
        {"nearest pixel", noise, noise.rect(), QSize(200, 301), false, QImage::Format_Grayscale8},
        {"8-bit grey page", grey, grey.rect(), QSize(200, 301), true, QImage::Format_Grayscale8},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        PageScaler scaler;
        QImage whole;
        scaler.scale(c.page, c.part, c.size, c.average, c.format, whole);
        ASSERT_TRUE(PageScaler::scalesRowRanges(c.page, c.part, c.size));
        for (const int rows : {1, 7, 50}) {
            SCOPED_TRACE(testing::Message() << rows << " rows at a time");
            for (int top = 0; top < c.size.height(); top += rows) {
                QImage part;
                scaler.scaleRows(c.page, c.part, c.size, top, rows, c.average, c.format, part);
                const int n = std::min(rows, c.size.height() - top);
                ASSERT_EQ(part.size(), QSize(c.size.width(), n));
                const bool same = part == whole.copy(0, top, whole.width(), n);
                EXPECT_TRUE(same) << "rows from " << top;
                if (!same)
                    break;
            }
        }
    }
}

} // namespace
