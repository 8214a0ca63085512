#include "ThumbnailDecoder.h"

#include <QBuffer>
#include <QImage>

#include <gtest/gtest.h>

#include <cmath>

namespace scrivio
{
namespace
{

    // A colour page, red on its left half and blue on its right, as JPEG bytes at the given
    // resolution.
    QByteArray halvesJpeg(QSize size, int dpiX, int dpiY)
    {
        QImage page(size, QImage::Format_RGB32);
        page.fill(Qt::blue);
        for (int y = 0; y < size.height(); ++y)
            for (int x = 0; x < size.width() / 2; ++x)
                page.setPixel(x, y, qRgb(255, 0, 0));
        page.setDotsPerMeterX(int(std::lround(dpiX / 0.0254)));
        page.setDotsPerMeterY(int(std::lround(dpiY / 0.0254)));
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        page.save(&buffer, "jpeg", 90);
        return bytes;
    }

    // A JPEG page much larger than the box is decoded reduced; the thumbnail still has the page's
    // shape on paper and its colours. The first two pages are 8 x 10 inches, so each fits the
    // 149 x 194 box as 149 x 186 (194 would need 155 across); the third, 8 x 5 inches, as 149 x 93.
    TEST(ThumbnailDecoder, LargeJpegPagesKeepTheirShapeOnPaperAndTheirColours)
    {
        const struct {
            const char *name;
            QSize size;
            int dpiX, dpiY;
            QSize thumb;
        } cases[] = {{"1600 x 2000 at 200 dpi", {1600, 2000}, 200, 200, {149, 186}},
            {"1600 x 1000 at 200 x 100 dpi", {1600, 1000}, 200, 100, {149, 186}},
            {"1600 x 1000 at 200 dpi", {1600, 1000}, 200, 200, {149, 93}}};
        for (const auto &c : cases) {
            SCOPED_TRACE(c.name);
            const ThumbnailDecoder::Result r = ThumbnailDecoder::decode(halvesJpeg(c.size, c.dpiX, c.dpiY), {149, 194});
            ASSERT_FALSE(r.error.has_value());
            ASSERT_EQ(r.image.size(), c.thumb);
            const int h = c.thumb.height();
            for (const QPoint at : {QPoint(10, 5), QPoint(60, h / 2), QPoint(10, h - 6)}) {
                const QColor red = r.image.pixelColor(at);
                EXPECT_GE(red.red(), 235) << at.x() << "," << at.y();
                EXPECT_LE(red.blue(), 20) << at.x() << "," << at.y();
                const QColor blue = r.image.pixelColor(148 - at.x(), at.y());
                EXPECT_GE(blue.blue(), 235) << 148 - at.x() << "," << at.y();
                EXPECT_LE(blue.red(), 20) << 148 - at.x() << "," << at.y();
            }
        }
    }

} // namespace
} // namespace scrivio
