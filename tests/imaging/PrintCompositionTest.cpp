#include "../printing/PdfReadBack.h"
#include "ImagingFixtures.h"
#include "PdfG4Images.h"
#include "PdfPageImages.h"
#include "Prompter.h"
#include "RasterView.h"
#include "TiffDecoder.h"
#include "cErrObject.h"
#include "cLeadImageFunctions.h"
#include "cPrinter.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace scrivio;
using namespace scrivio::test;

namespace
{

// A4 portrait with 10 mm margins: 9917 x 14033 printer pixels at 1200 dpi, the printable area
// starting 467 pixels from the left and top edges (whole points in Qt's PDF layout).
constexpr double kPaperW = 9917, kPaperH = 14033, kMargin = 467;

// Returns the bytes of a one-page group 4 TIFF. With yDpi left at 0 the pixels are square; a
// different yDpi makes a fax-like page whose size on paper does not follow from its pixel counts
// alone.
QByteArray solidPage(int width, int height, int dpi, int yDpi = 0)
{
    TiffSpec s;
    s.width = width;
    s.height = height;
    s.xres = float(dpi);
    s.yres = float(yDpi > 0 ? yDpi : dpi);
    s.compression = COMPRESSION_CCITTFAX4;
    s.pixel = [](int, int, int) { return 1; }; // all ink
    return makeTiff({s});
}

// Bounding box of the dark pixels of a rendered page, in fractions of the paper.
QRectF inkBox(const QString &pdf, int page)
{
    // The rendered file lives in a temporary folder that goes away on return, so the image has to
    // be loaded before the function ends.
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("p"));
    // The exit code is not looked at: if the tool fails there is no .pgm file, the image is null
    // and the caller gets an empty box. At 60 dpi one rendered pixel stands for 1200 / 60 = 20
    // printer pixels, which limits how exact a box can be.
    QProcess::execute(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"),
            QStringLiteral("60"),
            QStringLiteral("-gray"),
            QStringLiteral("-f"),
            QString::number(page),
            QStringLiteral("-l"),
            QString::number(page),
            QStringLiteral("-singlefile"),
            pdf,
            base});
    const QImage img(base + QStringLiteral(".pgm"));
    if (img.isNull())
        return {};
    // The box starts inside out, with left and top past the image and right and bottom at -1, so
    // the first dark pixel sets all four sides. If r is still -1 after the loop, the page has no
    // ink.
    int l = img.width(), t = img.height(), r = -1, b = -1;
    for (int y = 0; y < img.height(); ++y)
        for (int x = 0; x < img.width(); ++x)
            if (qGray(img.pixel(x, y)) < 128) {
                l = std::min(l, x);
                r = std::max(r, x);
                t = std::min(t, y);
                b = std::max(b, y);
            }
    if (r < 0)
        return {};
    // r and b are the last dark column and row, hence the + 1: ink in columns 3 to 5 is 5 - 3 + 1
    // = 3 pixels wide.
    return QRectF(double(l) / img.width(),
        double(t) / img.height(),
        double(r - l + 1) / img.width(),
        double(b - t + 1) / img.height());
}

// A printed page rendered back in grey at dpi dots per inch; null when poppler fails.
QImage renderedPage(const QString &pdf, int dpi)
{
    QTemporaryDir dir;
    const QString base = dir.filePath(QStringLiteral("p"));
    QProcess::execute(QStringLiteral("pdftoppm"),
        {QStringLiteral("-r"),
            QString::number(dpi),
            QStringLiteral("-gray"),
            QStringLiteral("-singlefile"),
            pdf,
            base});
    return QImage(base + QStringLiteral(".pgm")).convertToFormat(QImage::Format_Grayscale8);
}

// 1-bit, 50 x 50 blocks of ink and paper in a pattern that differs from block to block.
bool blockInk(int x, int y)
{
    // Integer division gives the block's index, so all pixels of a block agree. Along the top row
    // the remainders run 0, 2, 4, 1, 3, which is ink, paper, paper, ink, paper; down the first
    // column they run 0, 3, 1, 4, 2. A shift by one block therefore shows up as wrong colours.
    return ((x / 50) * 7 + (y / 50) * 3) % 5 < 2;
}

class PrintCompositionTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        mPdf = mDir.filePath(QStringLiteral("job.pdf"));
        // The output path is chosen on the class before the cPrinter is built. Tests that want
        // another file call this again with a new path.
        ASSERT_TRUE(cPrinter::UsePrinterOption(QStringLiteral("pdf:") + mPdf));
        mPrinter = std::make_unique<cPrinter>();
        ASSERT_NE(mPrinter->printer(), nullptr);
        // This layout is what kPaperW, kPaperH and kMargin describe: 10 mm is 28 whole points, and
        // 28 · 1200 / 72 is 467 printer pixels. Change the margins here and the constants must
        // follow.
        mPrinter->printer()->setPageLayout(QPageLayout(
            QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
        mView.resize(400, 300);
        mLead.setImageWindow(&mView);
        mLead.setPrinterObject(mPrinter.get());
        mLead.setERRR(&mErrors);
        mLead.setPrintPrompter(&mPrompter);
    }
    // The printer was chosen through a static call, so destroying mPrinter is not enough to undo
    // the choice for the next test.
    void TearDown() override { cPrinter::ResetCurrentPrinter(); }

    QString writePage(const QString &name, const QByteArray &bytes)
    {
        const QString path = mDir.filePath(name);
        QFile f(path);
        // ASSERT_TRUE returns without a value and so does not compile in a function that returns a
        // string; EXPECT_TRUE records the failure and goes on. The file is closed, and its data
        // flushed, when f goes out of scope.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
        return path;
    }
    // Writes n different letter-size pages at 100 dpi. The names depend on the index alone, so a
    // second call in the same test overwrites page1.tif and the following files.
    QStringList textPages(int n)
    {
        QStringList paths;
        for (int i = 0; i < n; ++i)
            paths << writePage(
                QStringLiteral("page%1.tif").arg(i + 1), makeG4(makeTextPage(850, 1100, 100, 10 * i + 1), 100));
        return paths;
    }
    // The tests use size 0 for fit to page, 1 for full size and 2 for the part on screen. The
    // job's results land in mPrinted and mErrorText; the return value is 0 even when single pages
    // fail or the user declines.
    qint32 print(const QStringList &pages,
        const QStringList &labels,
        qint32 size,
        bool cover = false,
        const QString &caption = QStringLiteral("Claim 4711"),
        const QString &machine = QStringLiteral("WS-17"),
        const QString &imageDesc = QStringLiteral("Scanned mail"))
    {
        // The request is filled by position, so the values must stay in the order in which
        // PrintDocRequest declares its fields.
        const PrintDocRequest request {pages,
            0,
            labels,
            caption,
            QStringLiteral("alice"),
            machine,
            imageDesc,
            QStringLiteral("Copy fee"),
            QStringLiteral("$2.50"),
            cover,
            10,
            size};
        return mLead.imgPrintDoc(request, mPrinted, mErrorText);
    }

    // Members are destroyed in reverse order: mLead, which was handed pointers to the others, goes
    // first, and the folder holding the PDF goes last.
    QTemporaryDir mDir;
    QString mPdf;
    std::unique_ptr<cPrinter> mPrinter;
    RasterView mView;
    cErrObject mErrors;
    ScriptedPrompter mPrompter;
    cLeadImageFunctions mLead;
    // The start values of mPrinted and mErrorText cannot come from a finished job, so a test can
    // tell that a cancelled one left both alone.
    qint16 mPrinted = -1;
    QString mErrorText = QStringLiteral("untouched");
};

TEST_F(PrintCompositionTest, FailedPageIsListedAndTheOthersPrinted)
{
    QStringList pages = textPages(3);
    pages[1] = mDir.filePath(QStringLiteral("missing.tif"));
    QSignalSpy status(&mLead, &cLeadImageFunctions::StatusUpdate);
    // A page that cannot be read does not fail the job: the call still returns 0, and the loss
    // shows in the count and in the error text. The 1 at the start of that text is the error
    // number, not the page, which is the second one here.
    EXPECT_EQ(print(pages, {}, 0), 0);
    EXPECT_EQ(mPrinted, 2);
    EXPECT_EQ(mErrorText, QStringLiteral("1 Invalid image file path: '") + pages[1] + QLatin1Char('\''));
    EXPECT_EQ(pdfPageCount(mPdf), 2);
    QStringList texts;
    for (const auto &args : status)
        texts << args.at(0).toString();
    // The messages follow the position in the job and not success, so the missing second page is
    // announced as printed too.
    EXPECT_EQ(texts,
        QStringList({QStringLiteral("Printing page 1 of 3"),
            QStringLiteral("Printed page: 1"),
            QStringLiteral("Printing page 2 of 3"),
            QStringLiteral("Printed page: 2"),
            QStringLiteral("Printing page 3 of 3"),
            QStringLiteral("Printed page: 3"),
            QStringLiteral("Finished printing.")}));
}

TEST_F(PrintCompositionTest, CoverSheetLines)
{
    struct Case {
        QString machine, imageDesc;
        int lines;
    };
    for (const Case &c : {Case {QStringLiteral("WS-17"), QStringLiteral("Scanned mail"), 11}, Case {{}, {}, 9}}) {
        SCOPED_TRACE(c.lines);
        QSignalSpy status(&mLead, &cLeadImageFunctions::StatusUpdate);
        ASSERT_EQ(print(textPages(3), {}, 0, true, QStringLiteral("Claim 4711"), c.machine, c.imageDesc), 0);
        EXPECT_EQ(status.first().at(0).toString(), QStringLiteral("Printing cover sheet."));
        // The loop prints two jobs with one printer, so the path is taken from the printer after
        // each job instead of from mPdf.
        const QString file = mPrinter->outputFile();
        EXPECT_EQ(pdfPageCount(file), 4);
        QProcess p;
        p.start(QStringLiteral("pdftotext"),
            {QStringLiteral("-layout"),
                QStringLiteral("-f"),
                QStringLiteral("1"),
                QStringLiteral("-l"),
                QStringLiteral("1"),
                file,
                QStringLiteral("-")});
        ASSERT_TRUE(p.waitForFinished(60000));
        const QString text = QString::fromUtf8(p.readAllStandardOutput());
        QStringList lines;
        // Blank lines are dropped, so the indexes below count lines of text and do not depend on
        // the spacing of the sheet.
        for (const QString &line : text.split(QLatin1Char('\n')))
            if (!line.trimmed().isEmpty())
                lines << line.trimmed();
        // Stops the test before lines[2] or lines[size - 2] could reach outside the list.
        ASSERT_GE(lines.size(), 5) << text.toStdString();
        EXPECT_EQ(lines[0], QStringLiteral("Claim 4711"));
        EXPECT_EQ(lines[1], QStringLiteral("Print Job Report for User: alice"));
        EXPECT_TRUE(lines[2].startsWith(QStringLiteral("Date: "))) << lines[2].toStdString();
        // Comparing two truth values checks both directions: the line is there when the machine is
        // known and missing when it is empty.
        EXPECT_EQ(text.contains(QStringLiteral("Printed from: WS-17")), !c.machine.isEmpty());
        EXPECT_EQ(text.contains(QStringLiteral("Scanned mail")), !c.imageDesc.isEmpty());
        // The cover sheet is not counted: the PDF has 4 pages, the report says 3.
        EXPECT_EQ(lines[lines.size() - 2], QStringLiteral("PagesPrinted: 3"));
        EXPECT_EQ(lines.last(), QStringLiteral("Copy fee..................$2.50"));
        // Title bold at 16 pt, the rest regular.
        const QStringList fonts = pdfFonts(file);
        EXPECT_TRUE(fonts.join(QLatin1Char(' ')).contains(QStringLiteral("Bold")))
            << fonts.join(QLatin1Char(' ')).toStdString();
    }
}

TEST_F(PrintCompositionTest, CaptionAtTheLeftLabelAtTheRight)
{
    const QStringList pages = textPages(2);
    // 6 + 44 + 3 = 53 characters, mostly wide ones, so that the caption runs into the label on
    // page 1. The END at its tail shows whether it was cut.
    const QString longCaption = QStringLiteral("Claim ") + QString(44, QLatin1Char('W')) + QStringLiteral("END");
    ASSERT_EQ(
        print(pages, {QStringLiteral("Page 2 of 3"), QString()}, 0, false, longCaption, {}, QStringLiteral("Mail")), 0);
    EXPECT_EQ(mPrinted, 2);
    const QList<PdfWord> words = pdfWords(mPdf);
    QRectF label2, label3;
    QString captionFirst, captionOnPage2;
    double captionRight = 0;
    // pdfWords splits at spaces, so the label is found by its ends: "Page" gives its left and top
    // edge, "3" its right edge. For the caption the word with the row of W counts, as it reaches
    // furthest right.
    for (const PdfWord &w : words) {
        if (w.page == 1 && w.text == QStringLiteral("3"))
            label3 = w.box;
        if (w.page == 1 && w.text.startsWith(QStringLiteral("Claim")))
            captionFirst = w.text;
        if (w.page == 1 && w.text.contains(QStringLiteral("WWW")))
            captionRight = std::max(captionRight, w.box.right());
        if (w.page == 2 && w.text.contains(QStringLiteral("WWW")))
            captionOnPage2 = w.text;
        if (w.page == 1 && w.text == QStringLiteral("Page"))
            label2 = w.box;
    }
    const QString text = pdfText(mPdf);
    EXPECT_TRUE(text.contains(QStringLiteral("Page 2 of 3")));
    // The label ends near the right edge of the printable area (in points, 595 wide paper).
    EXPECT_GT(label3.right(), 595 - 28 - 40);
    EXPECT_LE(label3.right(), 595 - 28 + 1);
    EXPECT_GT(label2.top(), 28 + 25);
    EXPECT_LT(label2.top(), 28 + 40);
    // Shortened with "..." so that it ends before the label; on the page without a label it is whole.
    EXPECT_TRUE(text.contains(QStringLiteral("...")));
    EXPECT_LT(captionRight, label2.left());
    // pdftotext ends each page with a form feed, so section 0 is page 1 and section 1 is page 2.
    EXPECT_FALSE(text.section(QLatin1Char('\f'), 0, 0).contains(QStringLiteral("END")));
    EXPECT_TRUE(text.section(QLatin1Char('\f'), 1, 1).simplified().endsWith(QStringLiteral("WEND Mail")))
        << text.toStdString();
    EXPECT_EQ(captionFirst, QStringLiteral("Claim"));
    EXPECT_FALSE(captionOnPage2.isEmpty());
}

TEST_F(PrintCompositionTest, LabelWithoutCaptionPrintsAlone)
{
    ASSERT_EQ(print(textPages(1), {QStringLiteral("Page 1 of 1")}, 0, false, {}, {}, {}), 0);
    // The whole text of the PDF is compared, so a stray caption or separator would fail the test.
    // simplified() also strips the form feed at the end of the page.
    EXPECT_EQ(pdfText(mPdf).simplified(), QStringLiteral("Page 1 of 1"));
}

TEST_F(PrintCompositionTest, FitToPageScalesByTheTighterSideAtTheTopLeft)
{
    // 9917 - 934 = 8983 wide and 14033 - 934 = 13099 high. For the 800 x 400 page the factors are
    // 8983 / 800 = 11.2 and 13099 / 400 = 32.7; the smaller one wins and gives ink of 8983 x
    // 4491.5.
    const double printW = kPaperW - 2 * kMargin, printH = kPaperH - 2 * kMargin;
    struct Case {
        int w, h;
        double inkW, inkH; // printer pixels
    };
    const Case cases[] = {
        {800, 400, printW, printW / 2}, // landscape: width-limited
        {200, 1000, printH / 5, printH}, // tall: height-limited
        {int(printW / 10), int(printH / 10), printW, printH}, // fx == fy uses fy
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(c.w);
        const QString page = writePage(QStringLiteral("solid%1.tif").arg(++n), solidPage(c.w, c.h, 100));
        // Caption, machine and description are empty because inkBox takes in any dark pixel, and
        // text would enlarge the box.
        ASSERT_EQ(print({page}, {}, 0, false, {}, {}, {}), 0);
        const QRectF ink = inkBox(mPrinter->outputFile(), 1);
        // This is 20, so the tolerance of 2 * px is 40 printer pixels, or two pixels of the 60 dpi
        // rendering.
        const double px = 1.0 / 60 * 1200; // printer pixels per rendered pixel
        EXPECT_NEAR(ink.left() * kPaperW, kMargin, 2 * px);
        EXPECT_NEAR(ink.top() * kPaperH, kMargin, 2 * px);
        EXPECT_NEAR(ink.width() * kPaperW, c.inkW, 2 * px);
        EXPECT_NEAR(ink.height() * kPaperH, c.inkH, 2 * px);
    }
}

TEST_F(PrintCompositionTest, FullSizeOfAnOversizedPageAsksFirst)
{
    // 10 x 14 inches at 100 dpi: larger than the printable area at 100 %.
    const QString big = writePage(QStringLiteral("big.tif"), solidPage(1000, 1400, 100));
    // The answer has to be queued before the job runs, since the question comes up inside print().
    // The page needs 12000 x 16800 printer pixels and the printable area has 8983 x 13099.
    mPrompter.queue(Prompter::No);
    // Declining is not an error: the call returns 0, but the count and the text keep their start
    // values and no PDF is created.
    EXPECT_EQ(print({big}, {}, 1), 0);
    ASSERT_EQ(mPrompter.boxes().size(), 1);
    EXPECT_EQ(mPrompter.boxes().first().text,
        QStringLiteral("WARNING: Some pages must be cropped to fit the current printer's paper.  Continue anyway?"));
    EXPECT_EQ(mPrinted, -1);
    EXPECT_EQ(mErrorText, QStringLiteral("untouched"));
    EXPECT_FALSE(QFile::exists(mPdf));

    // Answered Yes: printed at 100 %, from the top-left, cut at the edges of the printable area.
    mPrompter.queue(Prompter::Yes);
    EXPECT_EQ(print({big}, {}, 1), 0);
    EXPECT_EQ(mPrinted, 1);
    const QRectF ink = inkBox(mPrinter->outputFile(), 1);
    EXPECT_NEAR(ink.left() * kPaperW, kMargin, 40);
    EXPECT_NEAR(ink.right() * kPaperW, kPaperW - kMargin, 40);
    EXPECT_NEAR(ink.bottom() * kPaperH, kPaperH - kMargin, 40);

    // A page that fits asks nothing and keeps its size: 2 x 3 inches.
    const QString small = writePage(QStringLiteral("small.tif"), solidPage(200, 300, 100));
    EXPECT_EQ(print({small}, {}, 1), 0);
    // The prompter keeps its boxes over the whole test: the two from the oversized page are still
    // there, and this job has added none.
    EXPECT_EQ(mPrompter.boxes().size(), 2);
    const QRectF ink2 = inkBox(mPrinter->outputFile(), 1);
    // 200 pixels at 100 dpi are 2 inches, or 2400 printer pixels; 300 pixels are 3 inches, or
    // 3600.
    EXPECT_NEAR(ink2.width() * kPaperW, 2400, 40);
    EXPECT_NEAR(ink2.height() * kPaperH, 3600, 40);
}

TEST_F(PrintCompositionTest, UnknownScaleCodePrintsNothing)
{
    // imgQueuePage takes no path, so the page has to be loaded before it is called, and the calls
    // have to lie between Start_Doc and End_Doc.
    ASSERT_EQ(mLead.imgDisplayEncryptedPage(textPages(1).first(), 0), 0);
    ASSERT_GT(mPrinter->Start_Doc(QString()), 0);
    EXPECT_EQ(mLead.imgQueuePage(QStringLiteral("c"), 7, QStringLiteral("l"), 10), 1);
    EXPECT_EQ(mErrors.ShortErrStr(), QStringLiteral("1 Unknown scale factor '7'"));
    EXPECT_EQ(mErrors.ProcedureName(), QStringLiteral("cLeadImageFunctions.imgQueuePage"));
    // The refused call leaves the document open and usable: a valid scale code then prints in the
    // same job, and the PDF ends up with that single page.
    EXPECT_EQ(mLead.imgQueuePage(QStringLiteral("c"), 1, QStringLiteral("l"), 10), 0);
    mPrinter->End_Doc();
    EXPECT_EQ(pdfPageCount(mPdf), 1);
}

// A 1-bit page of a large blot whose edges wander by a pixel from row to row, as a scanner's do:
// group 4 codes each edge in a few bits, Flate finds no row to repeat.
QImage blotPage(int width, int height)
{
    QImage mono(width, height, QImage::Format_Mono);
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    mono.fill(0);
    // A fixed seed gives the same page in each run.
    quint32 seed = 4711;
    // Returns -1, 0 or 1 and moves the seed on. The unsigned arithmetic wraps around by
    // definition.
    const auto jitter = [&seed] {
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 16) % 3) - 1;
    };
    for (int y = height / 8; y < height * 7 / 8; ++y) {
        // The left and right edges draw their own jitter. At a width of 1700 the row starts at 283
        // ± 1 and ends before 1416 ± 1, well inside the image.
        const int from = width / 6 + jitter(), to = width * 5 / 6 + jitter();
        for (int x = from; x < to; ++x)
            mono.setPixel(x, y, 1);
    }
    return mono;
}

// One row of pdfimages -list: the embedded image's size, colour space, bits and encoding.
struct PdfImage {
    int width = 0, height = 0;
    QString color, encoding;
    int bits = 0;
};

QList<PdfImage> pdfImages(const QString &pdf)
{
    QProcess list;
    list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), pdf});
    list.waitForFinished(60000);
    QList<PdfImage> images;
    const QStringList lines = QString::fromUtf8(list.readAllStandardOutput()).split(QLatin1Char('\n'));
    // The first two lines are the heading and its rule. If the tool gives no output, the list
    // comes back empty.
    for (const QString &line : lines.mid(2)) {
        const QStringList f = line.simplified().split(QLatin1Char(' '));
        // The columns are page, num, type, width, height, color, comp, bpc, enc. Rows of another
        // type, such as masks, are passed over, as are short lines. The values follow the order of
        // PdfImage, where the encoding comes before the bits.
        if (f.size() >= 9 && f.at(2) == QLatin1String("image"))
            images.append({f.at(3).toInt(), f.at(4).toInt(), f.at(5), f.at(8), f.at(7).toInt()});
    }
    return images;
}

// A 1-bit page as a TIFF file of the given compression, in strips of rowsPerStrip rows (0: one).
QByteArray monoTiff(const QImage &mono, int compression, int rowsPerStrip = 0)
{
    TiffSpec s;
    s.width = mono.width();
    s.height = mono.height();
    s.compression = compression;
    s.rowsPerStrip = rowsPerStrip;
    s.xres = s.yres = 200;
    s.pixel = [&mono](int x, int y, int) { return (mono.constScanLine(y)[x >> 3] >> (7 - (x & 7))) & 1; };
    return makeTiff({s});
}

// A 1-bit page is printed as a 1-bit image and comes back pixel for pixel, in group 4 where that
// is smaller than Flate: a file's own group 4 data as it is (whole page, one strip), any other
// page encoded afresh. The PDF is about as big as the page file, or smaller.
TEST_F(PrintCompositionTest, OneBitPageStaysOneBitAndExact)
{
    const QImage text = makeTextPage(1700, 2200, 200);
    const QImage blot = blotPage(1700, 2200);
    const struct {
        const char *name;
        QImage mono;
        QByteArray file;
        const char *encoding;
        bool kept; // the file's group 4 data is in the PDF as it is
    } cases[] = {
        {"blot, group 4 file", blot, monoTiff(blot, COMPRESSION_CCITTFAX4), "ccitt", true},
        // Synthetic text, whose glyphs repeat to the pixel: Flate beats group 4 by far.
        {"text, group 4 file", text, monoTiff(text, COMPRESSION_CCITTFAX4), "image", false},
        {"text, uncompressed file", text, monoTiff(text, COMPRESSION_NONE), "image", false},
        {"blot, uncompressed file", blot, monoTiff(blot, COMPRESSION_NONE), "ccitt", false},
        {"blot, group 4 in strips", blot, monoTiff(blot, COMPRESSION_CCITTFAX4, 512), "ccitt", false},
    };
    int n = 0;
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        mPdf = mDir.filePath(QStringLiteral("one-bit%1.pdf").arg(++n));
        ASSERT_TRUE(cPrinter::UsePrinterOption(QStringLiteral("pdf:") + mPdf));
        const QString page = writePage(QStringLiteral("one-bit%1.tif").arg(n), c.file);
        ASSERT_EQ(print({page}, {}, 0, false, {}, {}, {}), 0);
        ASSERT_EQ(mPrinted, 1);
        EXPECT_LT(QFileInfo(mPdf).size(), c.file.size() * 13 / 10 + 20000)
            << QFileInfo(mPdf).size() << " vs " << c.file.size();
        QFile pdf(mPdf);
        ASSERT_TRUE(pdf.open(QIODevice::ReadOnly));
        QSize stored;
        const QByteArray strip = TiffDecoder::groupFourData(c.file, stored);
        EXPECT_EQ(c.kept, !strip.isEmpty() && pdf.readAll().contains(strip));

        QProcess list;
        list.start(QStringLiteral("pdfimages"), {QStringLiteral("-list"), mPdf});
        ASSERT_TRUE(list.waitForFinished(60000));
        const QString listing = QString::fromUtf8(list.readAllStandardOutput());
        EXPECT_TRUE(listing.contains(QStringLiteral("1700  2200  gray    1   1  ") + QLatin1String(c.encoding)))
            << listing.toStdString();

        // The image drawn back at its own resolution equals the page pixel for pixel.
        const QString base = mDir.filePath(QStringLiteral("back%1").arg(n));
        ASSERT_EQ(QProcess::execute(QStringLiteral("pdfimages"), {QStringLiteral("-png"), mPdf, base}), 0);
        QImage back(base + QStringLiteral("-000.png"));
        ASSERT_FALSE(back.isNull());
        back = back.convertToFormat(QImage::Format_Grayscale8);
        const QImage expected = c.mono.convertToFormat(QImage::Format_Grayscale8);
        ASSERT_EQ(back.size(), expected.size());
        int differing = 0;
        for (int y = 0; y < back.height(); ++y)
            differing += std::memcmp(back.constScanLine(y), expected.constScanLine(y), size_t(back.width())) != 0;
        EXPECT_EQ(differing, 0);
    }
}

// Group 4 data is kept for a page only when it decodes, without a complaint, to exactly the
// page's pixels, whichever of its two colours comes first in the page's colour table.
TEST(PdfG4ImagesTest, GroupFourDataIsKeptOnlyWhereItDecodesToThePixels)
{
    const QImage blot = blotPage(301, 200); // a width that is no whole number of bytes
    QSize stored;
    const QByteArray data = TiffDecoder::groupFourData(makeG4(blot, 200), stored);
    ASSERT_EQ(stored, blot.size());
    ASSERT_FALSE(data.isEmpty());
    QImage blackFirst = blot.copy();
    blackFirst.invertPixels();
    blackFirst.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    QImage flipped = blot.copy();
    flipped.setPixel(150, 100, flipped.pixelIndex(150, 100) ^ 1);
    const struct {
        const char *name;
        QByteArray data;
        QImage mono;
        bool kept;
    } cases[] = {
        {"its own pixels", data, blot, true},
        {"the same pixels, black first", data, blackFirst, true},
        {"one pixel differs", data, flipped, false},
        {"another page's data",
            TiffDecoder::groupFourData(makeG4(makeTextPage(301, 200, 100), 100), stored),
            blot,
            false},
        {"data cut short", data.left(data.size() / 2), blot, false},
        {"not group 4", QByteArray(400, '\x55'), blot, false},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(PdfG4Images::decodesTo(c.data, c.mono), c.kept);
        const PdfPageImages::Encoded encoded = PdfPageImages::encode(c.mono, c.data);
        EXPECT_TRUE(encoded.groupFour); // a blot: group 4 is smaller than Flate
        EXPECT_EQ(encoded.data == c.data, c.kept);
        EXPECT_EQ(PdfG4Images::decodesTo(encoded.data, c.mono), true);
    }
}

// The placed images of a document take their stand-ins' places; a stand-in of another document
// is left alone, and a placed image without its stand-in in the file (or a file cut short)
// leaves nothing to use.
TEST(PdfG4ImagesTest, PlacedImagesTakeTheirStandInsPlacesOrTheRewriteFails)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("placed.pdf"));
    const QImage blot = blotPage(400, 300);
    const QImage text = makeTextPage(400, 300, 100);
    PdfPageImages placed, other, missing;
    {
        QPrinter printer(QPrinter::HighResolution);
        printer.setOutputFormat(QPrinter::PdfFormat);
        printer.setOutputFileName(path);
        QPainter painter(&printer);
        painter.drawImage(QRectF(0, 0, 800, 600), placed.add(blot, {}));
        painter.drawImage(QRectF(0, 700, 800, 600), other.add(blot, {}));
        printer.newPage();
        painter.drawImage(QRectF(0, 0, 800, 600), placed.add(text, {}));
        missing.add(blot, {});
    }
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    EXPECT_TRUE(PdfG4Images::rewrite(written, &missing).isEmpty());
    EXPECT_TRUE(PdfG4Images::rewrite(written.left(written.size() - 30), &placed).isEmpty());
    const QByteArray rewritten = PdfG4Images::rewrite(written, &placed);
    ASSERT_FALSE(rewritten.isEmpty());
    const QString out = dir.filePath(QStringLiteral("out.pdf"));
    QFile outFile(out);
    ASSERT_TRUE(outFile.open(QIODevice::WriteOnly));
    outFile.write(rewritten);
    outFile.close();

    const QList<PdfImage> images = pdfImages(out);
    ASSERT_EQ(images.size(), 3);
    EXPECT_EQ(QStringLiteral("%1 %2 %3").arg(images[0].width).arg(images[0].height).arg(images[0].encoding),
        QStringLiteral("400 300 ccitt"));
    EXPECT_EQ(images[1].width, PdfPageImages::kStandInWidth); // the other document's
    EXPECT_EQ(QStringLiteral("%1 %2 %3").arg(images[2].width).arg(images[2].height).arg(images[2].encoding),
        QStringLiteral("400 300 image"));
    const QString base = dir.filePath(QStringLiteral("back"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("pdfimages"), {QStringLiteral("-png"), out, base}), 0);
    for (const auto &[name, expected] : {std::pair {"-000.png", blot}, std::pair {"-002.png", text}}) {
        SCOPED_TRACE(name);
        const QImage back = QImage(base + QLatin1String(name)).convertToFormat(QImage::Format_Grayscale8);
        EXPECT_EQ(back, expected.convertToFormat(QImage::Format_Grayscale8));
    }
}

// The group 4 rewrite leaves alone what it does not recognise, and a PDF cut short anywhere.
TEST_F(PrintCompositionTest, GroupFourRewriteRefusesWhatIsNotQtsLayout)
{
    const QString page = writePage(QStringLiteral("blot.tif"), makeG4(blotPage(850, 1100), 100));
    ASSERT_EQ(print({page}, {}, 0, false, {}, {}, {}), 0);
    QFile file(mPdf);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray written = file.readAll();
    ASSERT_TRUE(written.contains("/CCITTFaxDecode"));
    // Already group 4: nothing left to rewrite.
    EXPECT_TRUE(PdfG4Images::rewrite(written).isEmpty());
    // An empty result means that nothing was rewritten. The inputs are no data, a startxref that
    // points far past the end of the file, half a PDF, and a PDF that has lost its closing lines.
    for (const QByteArray &bytes : {QByteArray(),
             QByteArray("%PDF-1.4\nstartxref\n99999\n%%EOF\n"),
             written.left(written.size() / 2),
             written.left(written.size() - 30)}) {
        SCOPED_TRACE(bytes.size());
        EXPECT_TRUE(PdfG4Images::rewrite(bytes).isEmpty());
    }
}

TEST_F(PrintCompositionTest, FullSizePageRendersBackPixelForPixel)
{
    // At the printer's own resolution and without margins, full size puts image pixel (x, y) on
    // printer pixel (x, y + 1).
    mPrinter->printer()->setPageLayout(
        QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0), QPageLayout::Millimeter));
    const QImage mono = makeTextPage(1200, 900, 1200);
    const QString page = writePage(QStringLiteral("fine.tif"), makeG4(mono, 1200));
    ASSERT_EQ(print({page}, {}, 1, false, {}, {}, {}), 0);
    const QString base = mDir.filePath(QStringLiteral("cairo"));
    // Renders at 1200 dpi, one rendered pixel per printer pixel, and cuts out 1200 x 900 pixels
    // from (0, 1). The start at row 1 takes up the one-row offset, so the cutout lines up with the
    // source page.
    ASSERT_EQ(QProcess::execute(QStringLiteral("pdftocairo"),
                  {QStringLiteral("-png"),
                      QStringLiteral("-gray"),
                      QStringLiteral("-r"),
                      QStringLiteral("1200"),
                      QStringLiteral("-x"),
                      QStringLiteral("0"),
                      QStringLiteral("-y"),
                      QStringLiteral("1"),
                      QStringLiteral("-W"),
                      QStringLiteral("1200"),
                      QStringLiteral("-H"),
                      QStringLiteral("900"),
                      QStringLiteral("-singlefile"),
                      mPdf,
                      base}),
        0);
    const QImage back = QImage(base + QStringLiteral(".png")).convertToFormat(QImage::Format_Grayscale8);
    ASSERT_EQ(back.size(), mono.size());
    const QImage expected = mono.convertToFormat(QImage::Format_Grayscale8);
    int differing = 0;
    for (int y = 0; y < back.height(); ++y)
        for (int x = 0; x < back.width(); ++x)
            differing += (back.constScanLine(y)[x] < 128) != (expected.constScanLine(y)[x] < 128);
    EXPECT_EQ(differing, 0);
}

TEST_F(PrintCompositionTest, CurrentViewPrintsThePartOnScreen)
{
    TiffSpec spec;
    spec.width = 1000;
    spec.height = 1200;
    spec.xres = spec.yres = 100;
    spec.compression = COMPRESSION_CCITTFAX4;
    spec.pixel = [](int x, int y, int) { return blockInk(x, y) ? 1 : 0; };
    const QString page = writePage(QStringLiteral("blocks.tif"), makeTiff({spec}));
    // The user's view: zoom 100, scrolled to (325, 610).
    mView.show();
    ASSERT_EQ(mLead.imgDisplayEncryptedPage(page, 0), 0);
    mView.setSizeMode(ViewGeometry::kZoom);
    mView.setZoom(100);
    mView.setHorizontalScrollPosition(325);
    mView.setVerticalScrollPosition(610);
    // Read before the job runs, so that the expected part does not depend on how printing leaves
    // the view.
    const QRectF seen = mView.srcClipRect();
    ASSERT_EQ(seen.topLeft(), QPointF(325, 610));

    ASSERT_EQ(print({page}, {}, 2, false, {}, {}, {}), 0);
    ASSERT_EQ(mPrinted, 1);
    // The seen part fills the printable area at the tighter side, from its top-left corner.
    const double printW = kPaperW - 2 * kMargin, printH = kPaperH - 2 * kMargin;
    // A visible part of 400 x 300, for example, gives 8983 / 400 = 22.5 and 13099 / 300 = 43.7, so
    // the width decides.
    const double factor = std::min(printW / seen.width(), printH / seen.height());
    const int dpi = 60;
    const QImage back = renderedPage(mPdf, dpi);
    ASSERT_FALSE(back.isNull());
    int checked = 0, wrong = 0;
    for (int by = 0; by < 1200; by += 50) {
        for (int bx = 0; bx < 1000; bx += 50) {
            const QPointF centre(bx + 25, by + 25);
            // Skips blocks whose centre is outside the visible part or within 10 page pixels of
            // its edge, where rounding could sample the wrong side.
            if (!seen.adjusted(10, 10, -10, -10).contains(centre))
                continue;
            // From page pixels to printer pixels: the centre (375, 675) lies (50, 65) into the
            // visible part; times the factor, plus the margin and the same one-row offset as at
            // full size. The next line divides by 20 to reach the 60 dpi rendering.
            const QPointF device = (centre - seen.topLeft()) * factor + QPointF(kMargin, kMargin + 1);
            const QPoint at = (device * dpi / 1200).toPoint();
            ++checked;
            wrong += (back.pixelColor(at).value() < 128) != blockInk(bx, by);
        }
    }
    // Without a minimum of sampled blocks, zero wrong ones would prove nothing.
    EXPECT_GT(checked, 10);
    EXPECT_EQ(wrong, 0);
}

// A page of 408 x 196 pixels at 204 x 98 dpi is 2 x 2 inches on paper: it prints square.
TEST_F(PrintCompositionTest, NonSquarePixelsPrintAtTheirSizeOnPaper)
{
    const QString page = writePage(QStringLiteral("fax.tif"), solidPage(408, 196, 204, 98));
    // The fitted page is as wide as the printable area and just as high. Scaling by pixel counts
    // would give 408 : 196 instead, about twice as wide as high.
    const double printW = kPaperW - 2 * kMargin;
    struct Case {
        const char *name;
        qint32 size;
        double inkW, inkH; // printer pixels at 1200 dpi
    } cases[] = {{"full size", 1, 2400, 2400}, {"fit to page", 0, printW, printW}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(print({page}, {}, c.size, false, {}, {}, {}), 0);
        ASSERT_EQ(mPrinted, 1);
        const QRectF ink = inkBox(mPrinter->outputFile(), 1);
        EXPECT_NEAR(ink.width() * kPaperW, c.inkW, 40);
        EXPECT_NEAR(ink.height() * kPaperH, c.inkH, 40);
    }
}

// Each kind of page lands in the PDF in its own depth and without loss: pages with fewer pixels
// than the printer gives them as they are (pixel for pixel), larger ones scaled to the printer's
// pixels (here a 50 mm square paper without margins: 2362 pixels at 1200 dpi) in the same depth.
TEST_F(PrintCompositionTest, PagesLandInThePdfInTheirOwnDepthWithoutLoss)
{
    mPrinter->printer()->setPageLayout(QPageLayout(QPageSize(QSizeF(50, 50), QPageSize::Millimeter),
        QPageLayout::Portrait,
        QMarginsF(0, 0, 0, 0),
        QPageLayout::Millimeter));
    const int device = mPrinter->Horz_Res();
    ASSERT_NEAR(device, 2362, 10); // the paper is rounded to whole points
    // Shades that differ from block to block: a lossy encoding would blur their edges.
    auto grey = [](int x, int y) { return blockInk(x, y) ? 40 : 220 - (x / 50 + y / 50) % 7 * 9; };
    auto colour = [](int x, int y) {
        // The remainder is taken before 200 is added, so blue stays between 200 and 249 and fits a
        // byte.
        return blockInk(x, y) ? qRgb(200, 30, 40) : qRgb(250, 250, 200 + (x / 50) * (y / 50) % 50);
    };
    auto makePage = [&](const char *kind, int size) {
        QImage img;
        if (qstrcmp(kind, "1-bit") == 0) {
            img = QImage(size, size, QImage::Format_Mono);
            img.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        } else if (qstrcmp(kind, "palette black and white") == 0) {
            img = QImage(size, size, QImage::Format_Indexed8);
            // The palette is the reverse of the 1-bit one: index 0 is black here, so ink is
            // written as 0 below.
            img.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
        } else {
            img = QImage(size, size, qstrcmp(kind, "grey") == 0 ? QImage::Format_Grayscale8 : QImage::Format_RGB32);
        }
        for (int y = 0; y < size; ++y)
            for (int x = 0; x < size; ++x) {
                if (img.format() == QImage::Format_Mono)
                    img.setPixel(x, y, blockInk(x, y) ? 1 : 0);
                else if (img.format() == QImage::Format_Indexed8)
                    img.setPixel(x, y, blockInk(x, y) ? 0 : 1);
                else if (img.format() == QImage::Format_Grayscale8)
                    img.scanLine(y)[x] = uchar(grey(x, y));
                else
                    img.setPixel(x, y, colour(x, y));
            }
        // 3937 dots per metre are 100 dpi.
        img.setDotsPerMeterX(3937);
        img.setDotsPerMeterY(3937);
        return img;
    };
    struct Case {
        const char *kind;
        int size;
        const char *color;
        int bits;
    } cases[] = {
        {"1-bit", 300, "gray", 1},
        {"grey", 300, "gray", 8},
        {"colour", 300, "rgb", 8},
        {"palette black and white", 300, "gray", 8},
        {"1-bit", 3000, "gray", 1},
        {"grey", 3000, "gray", 8},
        {"colour", 3000, "rgb", 8},
    };
    int n = 0;
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.kind) + " " + std::to_string(c.size));
        const QImage source = makePage(c.kind, c.size);
        const QString path = mDir.filePath(QStringLiteral("kind%1.png").arg(++n));
        ASSERT_TRUE(source.save(path, "PNG"));
        ASSERT_EQ(print({path}, {}, 0, false, {}, {}, {}), 0);
        ASSERT_EQ(mPrinted, 1);
        const QList<PdfImage> images = pdfImages(mPrinter->outputFile());
        ASSERT_EQ(images.size(), 1);
        const PdfImage &image = images.first();
        EXPECT_EQ(image.color, QLatin1String(c.color));
        EXPECT_EQ(image.bits, c.bits);
        EXPECT_NE(image.encoding, QLatin1String("jpeg"));
        // Pages of 300 pixels have fewer than the printer's 2362 or so and must come back
        // unchanged; pages of 3000 are reduced to the printer's width.
        const bool scaled = c.size > device;
        EXPECT_EQ(image.width, scaled ? device : c.size);

        const QString base = mDir.filePath(QStringLiteral("back%1").arg(n));
        ASSERT_EQ(
            QProcess::execute(QStringLiteral("pdfimages"), {QStringLiteral("-png"), mPrinter->outputFile(), base}), 0);
        const QImage back = QImage(base + QStringLiteral("-000.png")).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(back.isNull());
        const QImage expected = source.convertToFormat(QImage::Format_RGB32);
        int wrong = 0;
        if (!scaled) {
            ASSERT_EQ(back.size(), expected.size());
            for (int y = 0; y < back.height(); ++y)
                wrong += std::memcmp(back.constScanLine(y), expected.constScanLine(y), size_t(back.width()) * 4) != 0;
        } else {
            // The centre of every block has the block's colour.
            const double k = double(back.width()) / c.size;
            // Samples block centres only, because reduction mixes colours at the edges. With k
            // about 0.79 a block is some 39 pixels wide and the first centre moves from 25 to 19.
            // Each channel may be off by 12.
            for (int by = 25; by < c.size; by += 50)
                for (int bx = 25; bx < c.size; bx += 50) {
                    const QRgb want = expected.pixel(bx, by), got = back.pixel(int(bx * k), int(by * k));
                    wrong += std::abs(qRed(want) - qRed(got)) > 12 || std::abs(qGreen(want) - qGreen(got)) > 12
                        || std::abs(qBlue(want) - qBlue(got)) > 12;
                }
        }
        EXPECT_EQ(wrong, 0);
    }
}

// More 1-bit pages than are worked on at once, half of them from group 4 files whose data is kept
// and half from files whose pixels are encoded afresh: each page's image lands on its own page.
TEST_F(PrintCompositionTest, ManyOneBitPagesComeBackEachOnItsOwnPage)
{
    constexpr int kCount = 40;
    QStringList paths;
    std::vector<QImage> pages;
    for (int i = 0; i < kCount; ++i) {
        pages.push_back(i % 2 ? blotPage(400 + i, 300) : makeTextPage(400 + i, 300, 100, i + 1));
        paths << writePage(QStringLiteral("many%1.tif").arg(i),
            monoTiff(pages.back(), i % 4 < 2 ? COMPRESSION_CCITTFAX4 : COMPRESSION_NONE));
    }
    ASSERT_EQ(print(paths, {}, 0, false, {}, {}, {}), 0);
    ASSERT_EQ(mPrinted, kCount);
    ASSERT_EQ(pdfPageCount(mPdf), kCount);
    const QString base = mDir.filePath(QStringLiteral("many"));
    ASSERT_EQ(QProcess::execute(QStringLiteral("pdfimages"), {QStringLiteral("-png"), mPdf, base}), 0);
    for (int i = 0; i < kCount; ++i) {
        SCOPED_TRACE(i);
        const QImage back = QImage(base + QStringLiteral("-%1.png").arg(i, 3, 10, QLatin1Char('0')))
                                .convertToFormat(QImage::Format_Grayscale8);
        EXPECT_EQ(back, pages[size_t(i)].convertToFormat(QImage::Format_Grayscale8));
    }
}

// A PDF file whose folder has gone since it was chosen: every page fails with an error that
// names the file.
TEST_F(PrintCompositionTest, UnwritablePdfIsNamedInTheError)
{
    QTemporaryDir gone;
    const QString pdf = gone.filePath(QStringLiteral("lost.pdf"));
    // The order matters: the path is accepted while its folder exists, and the folder is removed
    // before the printer is built and the job runs.
    ASSERT_TRUE(cPrinter::UsePrinterOption(QStringLiteral("pdf:") + pdf));
    ASSERT_TRUE(gone.remove());
    cPrinter printer;
    mLead.setPrinterObject(&printer);
    ASSERT_EQ(print(textPages(2), {}, 0, false, {}, {}, {}), 0);
    EXPECT_EQ(mPrinted, 0);
    const QString line = QStringLiteral("482 Printer error: The PDF file \"") + QDir::toNativeSeparators(pdf)
        + QStringLiteral("\" cannot be written.");
    // Both pages fail with the same text, and the job joins its errors with a line break, one line
    // for each failed page.
    EXPECT_EQ(mErrorText, line + QStringLiteral("\r\n") + line);
}

} // namespace
