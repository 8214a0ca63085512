// The sample documents: what they hold, and that every run writes the same bytes.
#include "SampleMaker.h"

#include "DocumentStore.h"
#include "TestFixtures.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QImage>

#include <gtest/gtest.h>

#include <bit>

namespace scrivio::test
{
namespace
{

    // A file that cannot be opened reads as empty, so a missing file shows up in the caller's
    // check rather than here.
    QByteArray readAll(const QString &path)
    {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    }

    // Share of black pixels of a 1-bit page (1 = black).
    double ink(const TiffPageInfo &page)
    {
        // Every set bit is counted, including any in the padding at the end of a row: 2550 pixels
        // take 319 bytes, or 2552 bits. The divisor is the true pixel count, multiplied as double
        // so that it cannot overflow 32 bits.
        qint64 black = 0;
        for (char byte : page.pixels)
            black += std::popcount(uchar(byte));
        return double(black) / (double(page.width) * page.height);
    }

    TEST(SampleMaker, WritesTheScannedLookingDocuments)
    {
        QTemporaryDir temp;
        QString error;
        ASSERT_TRUE(SampleMaker::make(temp.path(), &error)) << error.toStdString();

        const DocumentStore store(temp.path());
        // 4711 to 4713 are folders with one file per page, while 4714 is a single TIFF holding
        // several pages, so both layouts must give the right number.
        EXPECT_EQ(store.pageCount(4711), 5);
        EXPECT_EQ(store.pageCount(4712), 4);
        EXPECT_EQ(store.pageCount(4713), 120);
        EXPECT_EQ(store.pageCount(4714), 4);

        // Letter pages at 300 dpi, 1-bit CCITT G4, with text on them but mostly white.
        for (const char *name : {"4711/1.tif", "4711/5.tif", "4712/1.tif", "4713/120.tif"}) {
            SCOPED_TRACE(name);
            const auto page = readTiffPage(readAll(temp.filePath(QString::fromLatin1(name))), 1);
            ASSERT_TRUE(page);
            EXPECT_EQ(page->pages, 1);
            EXPECT_EQ(page->compression, 4);
            EXPECT_EQ(page->bitsPerSample, 1);
            EXPECT_EQ(page->width, 2550u);
            EXPECT_EQ(page->height, 3300u);
            EXPECT_EQ(page->xResolution, 300.0f);
            // A page has 2550 x 3300 = 8,415,000 pixels, so the limits ask for more than 84,150
            // black ones and fewer than 2,103,750. A blank page fails the first and an inverted
            // one the second.
            EXPECT_GT(ink(*page), 0.01);
            EXPECT_LT(ink(*page), 0.25);
        }
        const auto landscape = readTiffPage(readAll(temp.filePath(QStringLiteral("4712/4.tif"))), 1);
        ASSERT_TRUE(landscape);
        EXPECT_EQ(landscape->width, 3300u);
        EXPECT_EQ(landscape->height, 2550u);

        const QImage letterhead(temp.filePath(QStringLiteral("4712/2.jpg")), "JPEG");
        EXPECT_EQ(letterhead.size(), QSize(2550, 3300));
        EXPECT_FALSE(letterhead.allGray());
        // 300 dpi in dots per metre: 300 / 0.0254 = 11811.02, stored as a whole number.
        EXPECT_EQ(letterhead.dotsPerMeterX(), 11811);
        const QImage form(temp.filePath(QStringLiteral("4712/3.png")), "PNG");
        EXPECT_EQ(form.size(), QSize(2550, 3300));

        // The multi-page TIFF mixes compressions: G4, LZW (8-bit gray), PackBits (landscape), G4.
        const QByteArray multi = readAll(temp.filePath(QStringLiteral("4714.tif")));
        // Each pair holds the compression tag and the bits per sample; page n is at index n - 1.
        // Only page 3 is landscape, hence the width test below.
        const std::pair<quint16, quint16> pages[] = {{4, 1}, {5, 8}, {32773, 1}, {4, 1}};
        for (int n = 1; n <= 4; ++n) {
            SCOPED_TRACE(n);
            const auto page = readTiffPage(multi, n);
            ASSERT_TRUE(page);
            EXPECT_EQ(page->pages, 4);
            EXPECT_EQ(page->compression, pages[n - 1].first);
            EXPECT_EQ(page->bitsPerSample, pages[n - 1].second);
            EXPECT_EQ(page->width, n == 3 ? 3300u : 2550u);
        }

        // Every page is large enough for the viewer to take it as a page, not as a text answer.
        QDirIterator files(temp.path(),
            {QStringLiteral("*.tif"), QStringLiteral("*.jpg"), QStringLiteral("*.png")},
            QDir::Files,
            QDirIterator::Subdirectories);
        while (files.hasNext()) {
            const QString path = files.next();
            EXPECT_GE(QFileInfo(path).size(), 3072) << path.toStdString();
        }
    }

    TEST(SampleMaker, SameBytesOnEveryRunWhateverTheThreads)
    {
        QTemporaryDir first, second;
        QString error;
        // The first number cuts 4713 to 3 pages instead of the 120 of the plain call, which keeps
        // the two runs short; the second is the thread count, 1 against 6.
        ASSERT_TRUE(SampleMaker::make(first.path(), {3, 1}, &error)) << error.toStdString();
        ASSERT_TRUE(SampleMaker::make(second.path(), {3, 6}, &error)) << error.toStdString();
        QDirIterator files(first.path(), QDir::Files, QDirIterator::Subdirectories);
        // The count guards the loop: without it, an empty folder would compare nothing and pass.
        // The sum is 14 files.
        int compared = 0;
        while (files.hasNext()) {
            const QString path = files.next();
            const QString relative = QDir(first.path()).relativeFilePath(path);
            SCOPED_TRACE(relative.toStdString());
            EXPECT_EQ(readAll(path), readAll(second.filePath(relative)));
            ++compared;
        }
        EXPECT_EQ(compared, 5 + 4 + 3 + 1 + 1); // pages of 4711, 4712, 4713, 4714.tif, README.txt
    }

} // namespace
} // namespace scrivio::test
