/*
 * Exercises cLeadImageFunctions with real files in a temporary folder: small pages are stored
 * scrambled, then descrambled and decoded into a view, or returned as bytes, a file or a raster.
 * The fixture hands one error object and one view to the object under test, so a case can compare
 * the returned status with the recorded error and with the page still on show. Output arguments
 * are prefilled before calls that must fail, which shows that a failure leaves them as they were.
 */
#include "cLeadImageFunctions.h"

#include "ImagingFixtures.h"
#include "RasterView.h"
#include "cErrObject.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <algorithm>

using namespace scrivio;

namespace
{

// A 12 x 8 PNG, white with one black pixel at (3, 2).
QByteArray pagePng()
{
    // The width of 12 matters: showPrevious puts up a page 5 wide, so the width alone tells which
    // of the two is in the view.
    QImage image(12, 8, QImage::Format_RGB32);
    image.fill(Qt::white);
    image.setPixel(3, 2, qRgb(0, 0, 0));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "png");
    return bytes;
}

// The payload rule, written out here on its own: the first n bytes stored in reverse order.
QByteArray scramble(QByteArray bytes, qsizetype n)
{
    // The clamp turns a negative n into 0 and an n past the end into the whole array. Reversing is
    // its own inverse, so the same n that scrambles a page also restores it: "abcd" with n = 2
    // gives "bacd", and again "abcd".
    n = std::clamp<qsizetype>(n, 0, bytes.size());
    std::reverse(bytes.begin(), bytes.begin() + n);
    return bytes;
}

QByteArray readAll(const QString &path)
{
    QFile f(path);
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// The error object and the view are declared before the object that is given their addresses.
// Members are destroyed in reverse order, so both outlive it.
struct LeadFixture : ::testing::Test {
    QTemporaryDir dir;
    cErrObject errors;
    RasterView view;
    cLeadImageFunctions imaging;
    void SetUp() override
    {
        imaging.setERRR(&errors);
        imaging.setImageWindow(&view);
        view.resize(200, 200);
    }
    QString write(const QString &name, const QByteArray &bytes)
    {
        // The local QFile closes the file on return, so the bytes are flushed before a test reads
        // the path.
        const QString path = dir.filePath(name);
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(bytes);
        return path;
    }
    // Puts a different page (5 x 5, 1-bit) in the view, to see whether a failed load keeps it.
    void showPrevious()
    {
        Raster r;
        r.createBitmap(5, 5);
        view.setRaster(std::move(r));
    }
};

TEST_F(LeadFixture, PayloadRuleTable)
{
    // Each row pairs the count passed to the call with the number of bytes that count really
    // covers; the stored file is built from the second number, independently of the code under
    // test.
    const QByteArray png = pagePng();
    const qsizetype n = png.size();
    const struct {
        qint32 encBytes;
        qsizetype reversed;
    } cases[] = {
        {-1, n}, // the whole file
        {0, 0}, // none
        {-5, 0}, // below -1: none
        {2, 2}, // the first two bytes swapped, the rest as stored
        {qint32(n), n},
        {qint32(n + 1000), n}, // beyond the file: the whole file, as with -1
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.encBytes);
        const QByteArray stored = scramble(png, c.reversed);
        const QString path = write(QStringLiteral("page%1").arg(c.encBytes), stored);
        // Resets the view to the page 5 wide, so the width of 12 checked below cannot be left over
        // from the row before.
        showPrevious();
        ASSERT_EQ(imaging.imgDisplayEncryptedPage(path, c.encBytes), 0) << errors.Description().toStdString();
        EXPECT_TRUE(imaging.imgDisplayed());
        EXPECT_EQ(view.raster().width(), 12);
        // One black pixel and its white neighbour pin the position as well as the decoding: a
        // shifted or mirrored page would fail.
        EXPECT_EQ(qGray(view.raster().image().pixel(3, 2)), 0);
        EXPECT_EQ(qGray(view.raster().image().pixel(4, 2)), 255);
        EXPECT_EQ(readAll(path), stored); // the page file is never changed

        QByteArray bytes;
        ASSERT_EQ(imaging.imgDecryptToArray(path, bytes, c.encBytes), 0);
        EXPECT_EQ(bytes, png);
    }
}

TEST_F(LeadFixture, WrongRuleFailsWithTheComponentErrorAndKeepsTheView)
{
    // The start of the file is reversed here, but the load is told 0, so nothing is turned back
    // and the decoder meets bytes without the PNG signature.
    const QString path = write(QStringLiteral("page"), scramble(pagePng(), 1640));
    showPrevious();
    const qint32 status = imaging.imgDisplayEncryptedPage(path, 0);
    EXPECT_EQ(status, rasterr::kInvalidFormat);
    EXPECT_EQ(errors.Number(), status);
    EXPECT_EQ(errors.ProcedureName(), QStringLiteral("cLeadImageFunctions.LoadImageFromArray"));
    EXPECT_EQ(view.raster().width(), 5);

    // A truncated page: the file is the first half of a G4 page.
    const QByteArray g4 = scrivio::test::makeG4(scrivio::test::makeTextPage(200, 100, 100), 100);
    const QString cut = write(QStringLiteral("cut"), g4.left(g4.size() / 2));
    // Only a status other than 0 is required for the cut page; the exact code is left open, while
    // the old page must stay.
    EXPECT_NE(imaging.imgDisplayEncryptedPage(cut, 0), 0);
    EXPECT_EQ(view.raster().width(), 5);
}

TEST_F(LeadFixture, EmptyMissingAndInvalidPaths)
{
    showPrevious();
    const QString empty = write(QStringLiteral("empty"), QByteArray());
    // The procedure name recorded is imgFileToArray although imgDisplayEncryptedPage was called:
    // the error carries the name of the step that found it. An empty path, below, is caught one
    // level higher and carries the display method's name.
    EXPECT_EQ(imaging.imgDisplayEncryptedPage(empty, 1640), 1);
    EXPECT_EQ(errors.Description(), QStringLiteral("File '") + empty + QStringLiteral("' was empty."));
    EXPECT_EQ(errors.ProcedureName(), QStringLiteral("cLeadImageFunctions.imgFileToArray"));
    EXPECT_EQ(view.raster().width(), 5);

    QByteArray untouched("keep");
    EXPECT_EQ(imaging.imgFileToArray(empty, untouched), 1);
    EXPECT_EQ(untouched, QByteArray("keep"));

    EXPECT_EQ(imaging.imgDisplayEncryptedPage(QString(), 1640), 1);
    EXPECT_EQ(errors.Description(), QStringLiteral("Invalid image file path: ''"));
    EXPECT_EQ(errors.ProcedureName(), QStringLiteral("cLeadImageFunctions.imgDisplayEncryptedPage"));

    const QString missing = dir.filePath(QStringLiteral("missing"));
    EXPECT_EQ(imaging.imgDisplayEncryptedPage(missing, 1640), 1);
    EXPECT_EQ(errors.Description(), QStringLiteral("Invalid image file path: '") + missing + QLatin1Char('\''));
    EXPECT_EQ(imaging.imgDisplayEncryptedPage(dir.path(), 1640), 1); // a folder is no page file
    EXPECT_EQ(view.raster().width(), 5);

    // The same missing path gives kFileNotFound here, but 1 from imgDisplayEncryptedPage, so
    // callers cannot treat the two methods' status values alike.
    EXPECT_EQ(imaging.imgDecryptToArray(missing, untouched, -1), err::kFileNotFound);
    EXPECT_EQ(untouched, QByteArray("keep"));

    // An empty array cannot be descrambled (the descrambler's subscript error).
    QByteArray none;
    EXPECT_EQ(imaging.imgDisplayEncryptedPageArray(none, -1), err::kSubscript);
}

TEST_F(LeadFixture, DisplayedAndClearing)
{
    EXPECT_FALSE(imaging.imgDisplayed());
    const QString path = write(QStringLiteral("plain.png"), pagePng());
    EXPECT_EQ(imaging.LoadImageInViewer(path), 0);
    EXPECT_TRUE(imaging.imgDisplayed());
    // An empty path is a request to clear the view and succeeds, unlike a path to a file that does
    // not exist.
    EXPECT_EQ(imaging.LoadImageInViewer(QString()), 0);
    EXPECT_FALSE(imaging.imgDisplayed());
    EXPECT_EQ(imaging.LoadImageInViewer(dir.filePath(QStringLiteral("nothing.png"))), err::kFileNotFound);

    imaging.setGrayScale(true);
    EXPECT_EQ(view.grayscale(), 1);
    EXPECT_TRUE(imaging.GrayScale());
    // The getter reads the view's own number, where any value tested other than 0 counts as true;
    // the setter writes just 1 or 0.
    view.setGrayscale(7);
    EXPECT_TRUE(imaging.GrayScale());
    imaging.setGrayScale(false);
    EXPECT_EQ(view.grayscale(), 0);

    // With nothing attached, ERRR() supplies an error object of its own and returns the same one
    // on the next call. Loading gives 91, while the queries answer with plain values instead of
    // failing.
    cLeadImageFunctions detached;
    cErrObject *own = detached.ERRR();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(detached.ERRR(), own);
    EXPECT_EQ(detached.LoadImageFromArray(pagePng()), 91);
    EXPECT_FALSE(detached.imgDisplayed());
    EXPECT_FALSE(detached.GrayScale());
    EXPECT_TRUE(detached.FastPanning());
    EXPECT_TRUE(detached.PrinterStats().isEmpty());
}

TEST_F(LeadFixture, DecryptToFileAndArrayToFile)
{
    const QByteArray png = pagePng();
    const QString path = write(QStringLiteral("page7.tif"), scramble(png, 40));
    QString out;
    // The output path is the page's path without its extension, so page7.tif becomes page7 in the
    // same folder and the stored page is not overwritten.
    ASSERT_EQ(imaging.imgDecryptToFile(path, out, 40), 0);
    EXPECT_EQ(out, dir.filePath(QStringLiteral("page7")));
    EXPECT_EQ(readAll(out), png);
    EXPECT_EQ(readAll(path), scramble(png, 40));
    EXPECT_EQ(QFile(out).permissions() & (QFileDevice::ReadOther | QFileDevice::ReadGroup), 0);

    // No extension in the file name, even with a dot in a folder name: error 5, nothing written.
    QDir(dir.path()).mkdir(QStringLiteral("docs.1"));
    // Cutting at the last dot of the whole path would turn docs.1/page8 into docs, which is the
    // file looked for below.
    const QString bare = write(QStringLiteral("docs.1/page8"), png);
    out = QStringLiteral("unchanged");
    EXPECT_EQ(imaging.imgDecryptToFile(bare, out, 0), err::kInvalidArgument);
    EXPECT_EQ(out, QStringLiteral("unchanged"));
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("docs"))));

    // Writing over a longer file leaves exactly the bytes written.
    const QString longer = write(QStringLiteral("longer"), QByteArray(5000, 'x'));
    // The old file holds 5000 bytes; writing without truncating would leave the tail of x
    // characters behind the PNG.
    EXPECT_EQ(imaging.imgArrayToFile(png, longer), 0);
    EXPECT_EQ(readAll(longer), png);
    EXPECT_NE(imaging.imgArrayToFile(png, dir.filePath(QStringLiteral("no/such/folder/file"))), 0);
}

TEST_F(LeadFixture, LoadArrayToRasterGivesANewRaster)
{
    Raster raster;
    EXPECT_EQ(imaging.LoadArrayToRaster(pagePng(), raster), 0);
    EXPECT_EQ(raster.width(), 12);
    EXPECT_FALSE(imaging.imgDisplayed()); // the view is not involved
    // The raster still holds the page from the first load, so a failed decode must not touch the
    // caller's object.
    EXPECT_EQ(imaging.LoadArrayToRaster(QByteArray("garbage bytes"), raster), rasterr::kInvalidFormat);
    EXPECT_EQ(raster.width(), 12);
}

} // namespace
