#include "PngSnapshot.h"

#include <QFile>
#include <QImage>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace scrivio
{
namespace
{

    // Pictures of a few pixels whose colours must come back exactly from the file as Qt reads it.
    struct Case {
        const char *name;
        QImage::Format format;
        QList<QRgb> pixels; // 3 x 2, row by row
        bool expectAlpha;
    };

    void PrintTo(const Case &c, std::ostream *os)
    {
        *os << c.name;
    }

    class PngSnapshotTest : public ::testing::TestWithParam<Case>
    {
    };

    TEST_P(PngSnapshotTest, PixelsComeBackExactly)
    {
        const Case &c = GetParam();
        QImage image(3, 2, c.format);
        for (int i = 0; i < c.pixels.size(); ++i)
            image.setPixel(i % 3, i / 3, c.pixels.at(i));
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("shot.png"));
        QString why;
        ASSERT_TRUE(PngSnapshot::write(image, path, &why)) << why.toStdString();
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::ReadOnly));
        EXPECT_TRUE(file.read(8) == QByteArray("\x89PNG\r\n\x1a\n", 8));
        const QImage back(path, "PNG");
        ASSERT_FALSE(back.isNull());
        EXPECT_EQ(back.size(), image.size());
        EXPECT_EQ(back.hasAlphaChannel(), c.expectAlpha);
        for (int i = 0; i < c.pixels.size(); ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(back.pixel(i % 3, i / 3), c.pixels.at(i));
        }
    }

    INSTANTIATE_TEST_SUITE_P(Pictures,
        PngSnapshotTest,
        ::testing::Values(
            // Opaque: written as RGB, channels in order (a swap of red and blue shows at once).
            Case {"Opaque",
                QImage::Format_RGB32,
                {0xffff0000, 0xff00ff00, 0xff0000ff, 0xff000000, 0xffffffff, 0xff123456},
                false},
            // A grab's format with every pixel opaque is RGB as well.
            Case {"OpaquePremultiplied",
                QImage::Format_ARGB32_Premultiplied,
                {0xffff0000, 0xff00ff00, 0xff0000ff, 0xff808080, 0xffffffff, 0xff000000},
                false},
            // One pixel not opaque: the file keeps the alpha channel, unpremultiplied.
            Case {"Transparent",
                QImage::Format_ARGB32,
                {0xffff0000, 0x00000000, 0x800000ff, 0xff000000, 0xffffffff, 0xff123456},
                true}),
        [](const ::testing::TestParamInfo<Case> &row) { return std::string(row.param.name); });

    // A picture large enough to be deflated in strips side by side: the joined stream must read
    // back as the one picture, pixel for pixel.
    TEST(PngSnapshot, ALargePictureComesBackExactly)
    {
        for (const QImage::Format format : {QImage::Format_RGB32, QImage::Format_ARGB32}) {
            SCOPED_TRACE(int(format));
            QImage image(1200, 900, format);
            for (int y = 0; y < image.height(); ++y) {
                for (int x = 0; x < image.width(); ++x) {
                    const int alpha = format == QImage::Format_RGB32 ? 255 : (x * 7 + y) % 256;
                    image.setPixel(x, y, qRgba((x * 13) % 256, (y * 5) % 256, (x ^ y) % 256, alpha));
                }
            }
            QTemporaryDir dir;
            const QString path = dir.filePath(QStringLiteral("large.png"));
            ASSERT_TRUE(PngSnapshot::write(image, path));
            const QImage back = QImage(path, "PNG").convertToFormat(format);
            ASSERT_EQ(back.size(), image.size());
            EXPECT_TRUE(back == image);
        }
    }

    TEST(PngSnapshot, AWriteThatCannotBeDoneIsAnErrorAndLeavesNoFile)
    {
        QImage image(2, 2, QImage::Format_RGB32);
        image.fill(Qt::white);
        QString why;
        EXPECT_FALSE(PngSnapshot::write(image, QStringLiteral("/nonexistent-folder/shot.png"), &why));
        EXPECT_FALSE(why.isEmpty());
        EXPECT_FALSE(PngSnapshot::write(QImage(), QStringLiteral("/tmp/never-written.png"), &why));
        EXPECT_FALSE(QFile::exists(QStringLiteral("/tmp/never-written.png")));
        // A device that refuses the bytes is an error, and it is not the writer's to remove.
        if (QFile::exists(QStringLiteral("/dev/full"))) {
            why.clear();
            EXPECT_FALSE(PngSnapshot::write(image, QStringLiteral("/dev/full"), &why));
            EXPECT_FALSE(why.isEmpty());
            EXPECT_TRUE(QFile::exists(QStringLiteral("/dev/full")));
        }
    }

} // namespace
} // namespace scrivio
