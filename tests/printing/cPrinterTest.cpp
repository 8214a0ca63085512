/*
 * Prints small documents through cPrinter and checks both its return values and the PDF files it
 * leaves. A document runs from Start_Doc through pairs of Start_Page and End_Page to End_Doc;
 * pdfWritten then names the finished file, which the tests read back for pages, fonts and word
 * positions. The fixture makes a PDF file in a temporary folder the current printer, a static
 * setting from which each new cPrinter opens its device context. Other tests cover the lost device
 * context, the file names of later documents, the printer dialog and the printer option.
 */
#include "cPrinter.h"

#include "DialogRunner.h"
#include "PdfReadBack.h"
#include "PlatformError.h"

#include <QFile>
#include <QFileInfo>
#include <QPageLayout>
#include <QPainter>
#include <QPrinter>
#include <QSignalSpy>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace scrivio;
using namespace scrivio::test;

namespace
{

class cPrinterTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        mFile = mDir.filePath(QStringLiteral("out.pdf"));
        ASSERT_TRUE(cPrinter::UsePrinterOption(QStringLiteral("pdf:") + mFile));
    }
    // The current printer outlives the cPrinter objects, so it has to be reset or the next test
    // would start with a file in a deleted folder.
    void TearDown() override { cPrinter::ResetCurrentPrinter(); }

    // A4 with 10 mm margins. Qt's PDF pages are laid out in whole points: A4 is 595 x 842 points
    // and the margins are 28 points, so at 1200 dpi the paper is 9917 x 14033 pixels and the
    // printable area starts 467 pixels from the left and top edges.
    static void useA4(cPrinter &printer)
    {
        // A failed ASSERT returns from the function it stands in, which is why this helper returns
        // void; the calling test goes on.
        ASSERT_NE(printer.printer(), nullptr);
        printer.printer()->setPageLayout(QPageLayout(
            QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(10, 10, 10, 10), QPageLayout::Millimeter));
    }

    QTemporaryDir mDir;
    QString mFile;
};

TEST_F(cPrinterTest, OpensTheCurrentPrinterWithItsPageLayout)
{
    cPrinter printer;
    // The constructor has already opened the current printer, so there is a device context before
    // the first Start_Doc.
    EXPECT_NE(printer.hDC(), 0);
    EXPECT_FALSE(printer.PrinterAvailable());
    EXPECT_EQ(printer.DeviceName(), QString());
    useA4(printer);

    EXPECT_EQ(printer.LogPixels_X(), 1200);
    EXPECT_EQ(printer.LogPixels_Y(), 1200);
    EXPECT_NEAR(printer.Physical_Width(), 9917, 1); // 595 pt
    EXPECT_NEAR(printer.Physical_Height(), 14033, 1); // 842 pt
    EXPECT_NEAR(printer.PhysicalOffset_X(), 467, 1); // 28 pt
    EXPECT_NEAR(printer.PhysicalOffset_Y(), 467, 1);
    EXPECT_NEAR(printer.Horz_Res(), 8983, 1); // 539 pt
    EXPECT_NEAR(printer.Vert_Res(), 13099, 1); // 786 pt
    // The printable area in millimetres: 210 - 2 * 10 = 190 wide and 297 - 2 * 10 = 277 high.
    EXPECT_EQ(printer.Horz_Size(), 190);
    EXPECT_EQ(printer.Vert_Size(), 277);
    // Computed from the reported resolution, not from 8983, so that the pixel of tolerance above
    // does not upset an exact comparison. The result is close to 1.2.
    EXPECT_DOUBLE_EQ(printer.TwipsPerPixelX(), 190 * 56.7 / printer.Horz_Res());
    EXPECT_DOUBLE_EQ(printer.TwipsPerPixelY(), 277 * 56.7 / printer.Vert_Res());

    const QString caps = printer.GetCaps();
    EXPECT_TRUE(caps.startsWith(QStringLiteral("Caps for Printer-> \r\nLogPixels_X = 1200\r\nLogPixels_Y = 1200\r\n")));
    EXPECT_TRUE(caps.contains(QStringLiteral("\r\nHorz_Size = 190\r\nVert_Size = 277\r\n")));
    EXPECT_TRUE(caps.contains(QStringLiteral("\r\nTwipsPerPixelY = ")));
    // The heading, ten capabilities and two ratios, each ended by a line break.
    EXPECT_EQ(caps.count(QStringLiteral("\r\n")), 13);

    // Landscape swaps the printable area.
    printer.printer()->setPageOrientation(QPageLayout::Landscape);
    // The same device context answers with the new values, so capabilities follow the layout and
    // are not fixed when the printer is opened.
    EXPECT_NEAR(printer.Horz_Res(), 13099, 1);
    EXPECT_EQ(printer.Horz_Size(), 277);
}

TEST_F(cPrinterTest, TextOutWritesLinesAtTheCurrentLine)
{
    cPrinter printer;
    useA4(printer);
    QSignalSpy written(&printer, &cPrinter::pdfWritten);
    EXPECT_GT(printer.Start_Doc(QString()), 0);
    // 12 points = 240 twips over about 1.2 twips per pixel: 200 pixels, i.e. 12 points again.
    EXPECT_EQ(printer.SetFont(12, QStringLiteral("Times New Roman"), 400, 0), 0);
    EXPECT_EQ(printer.lineHeight(), 200);
    EXPECT_GT(printer.Start_Page(), 0);
    // A y of -1 places the text one pixel below the current line, and each call then moves that
    // line down by the line height of 200.
    EXPECT_EQ(printer.Text_Out(QStringLiteral("Alpha"), 1, -1), 1); // y = 1
    EXPECT_EQ(printer.Text_Out(QStringLiteral("Bravo"), 1, -1), 1); // y = 201
    EXPECT_EQ(printer.Text_Out(QStringLiteral("Charlie"), 3000, 50), 1); // explicit y still advances
    // Three texts at 200 pixels each. "Charlie" was placed at 50, but it moved the current line
    // like the others.
    EXPECT_EQ(printer.currentLine(), 600);
    EXPECT_EQ(printer.Text_Out(QStringLiteral("Delta"), 1, -1), 1); // y = 601
    EXPECT_GT(printer.End_Page(), 0);
    EXPECT_GT(printer.Start_Page(), 0);
    // A new page starts again at the top.
    EXPECT_EQ(printer.currentLine(), 0);
    EXPECT_EQ(printer.Text_Out(QStringLiteral("Echo"), 1, -1), 1);
    EXPECT_GT(printer.End_Page(), 0);
    EXPECT_GT(printer.End_Doc(), 0);

    ASSERT_EQ(written.count(), 1);
    EXPECT_EQ(written.at(0).at(0).toString(), mFile);
    EXPECT_EQ(printer.outputFile(), mFile);
    EXPECT_EQ(pdfPageCount(mFile), 2);
    // An empty document name is replaced by this title; a name that is given is used as it is.
    EXPECT_EQ(pdfInfo(mFile, QStringLiteral("Title")), QStringLiteral("ScrivioInet2"));
    // The font asked for is Times New Roman, so this holds where the system substitutes Liberation
    // Serif for it.
    EXPECT_TRUE(pdfFonts(mFile).contains(QStringLiteral("LiberationSerif")));

    // Device pixel (x, y) lies at ((467 + x) / 1200 * 72, (467 + y) / 1200 * 72) points on the paper.
    const auto top = [](double pixels) { return (467 + pixels) / 1200 * 72; };
    QMap<QString, PdfWord> words;
    for (const PdfWord &word : pdfWords(mFile))
        words.insert(word.text, word);
    // Stops here if a word is missing, as operator[] below would quietly insert an empty one. The
    // map is keyed by text, so the five words have to differ.
    ASSERT_EQ(words.size(), 5);
    EXPECT_EQ(words[QStringLiteral("Echo")].page, 2);
    EXPECT_NEAR(words[QStringLiteral("Alpha")].box.top(), top(1), 1.0);
    EXPECT_NEAR(words[QStringLiteral("Alpha")].box.left(), top(1), 1.0);
    EXPECT_NEAR(words[QStringLiteral("Bravo")].box.top(), top(201), 1.0);
    EXPECT_NEAR(words[QStringLiteral("Charlie")].box.top(), top(50), 1.0);
    EXPECT_NEAR(words[QStringLiteral("Charlie")].box.left(), (467 + 3000) / 1200.0 * 72, 1.0);
    EXPECT_NEAR(words[QStringLiteral("Delta")].box.top(), top(601), 1.0);
    EXPECT_NEAR(words[QStringLiteral("Echo")].box.top(), top(1), 1.0);
    EXPECT_NEAR(words[QStringLiteral("Alpha")].box.height(), 12 * 1.15, 1.5);
}

TEST_F(cPrinterTest, FontWeightAndStyleReachThePdf)
{
    cPrinter printer;
    printer.Start_Doc(QStringLiteral("Fonts"));
    printer.Start_Page();
    // Weight 700 selects the bold face. Flag 4 underlines, which does not show among the font
    // names.
    printer.SetFont(16, QStringLiteral("Times New Roman"), 700, 4);
    const qint16 bigLine = printer.lineHeight();
    printer.Text_Out(QStringLiteral("Bold"), 1, -1);
    printer.SetFont(12, QStringLiteral("Times New Roman"), 400, 1);
    // The current line moved when "Bold" was written, so choosing the smaller font afterwards does
    // not pull it back up.
    EXPECT_EQ(printer.currentLine(), bigLine); // the line below follows the font it was written in
    printer.Text_Out(QStringLiteral("Italic"), 1, -1);
    printer.End_Page();
    printer.End_Doc();

    const QStringList fonts = pdfFonts(mFile);
    EXPECT_TRUE(fonts.contains(QStringLiteral("LiberationSerif-Bold"))) << fonts.join(QLatin1Char(' ')).toStdString();
    EXPECT_TRUE(fonts.contains(QStringLiteral("LiberationSerif-Italic"))) << fonts.join(QLatin1Char(' ')).toStdString();
    EXPECT_EQ(pdfInfo(mFile, QStringLiteral("Title")), QStringLiteral("Fonts"));
}

TEST_F(cPrinterTest, TextExtentFollowsTheCurrentFont)
{
    cPrinter printer;
    useA4(printer);
    printer.SetFont(12, QStringLiteral("Times New Roman"), 400, 0);
    qint32 width = 0;
    qint32 height = 0;
    // Returns 1 and fills in both sizes in device pixels; without a device context it returns 0.
    EXPECT_EQ(printer.GetTextExtentPoint_32(QStringLiteral("Page 2 of 3"), width, height), 1);
    // Liberation Serif: ascent 0.891 em + descent 0.216 em; "Page 2 of 3" is about 4.9 em wide.
    EXPECT_NEAR(height, 221, 2);
    EXPECT_GT(width, 4 * 200);
    EXPECT_LT(width, 6 * 200);
    qint32 doubled = 0;
    printer.GetTextExtentPoint_32(QStringLiteral("Page 2 of 3Page 2 of 3"), doubled, height);
    // Twice the text is twice the width, with 2 pixels left for rounding.
    EXPECT_NEAR(doubled, 2 * width, 2);

    printer.SetFont(24, QStringLiteral("Times New Roman"), 400, 0);
    qint32 larger = 0;
    printer.GetTextExtentPoint_32(QStringLiteral("Page 2 of 3"), larger, height);
    // At 24 points an em is 400 pixels, so the same text is twice as wide.
    EXPECT_NEAR(larger, 2 * width, 4);
}

TEST_F(cPrinterTest, SetFontPassesOverflowAndMissingDeviceToTheCaller)
{
    cPrinter printer;
    const auto errorOf = [&](qint16 points) {
        try {
            printer.SetFont(points, QStringLiteral("Times New Roman"), 400, 0);
        } catch (const PlatformError &e) {
            return e.number();
        }
        return 0;
    };
    // The largest size that works is 1638, as 1639 * 20 = 32780 no longer fits in 16 bits.
    EXPECT_EQ(errorOf(1639), 6);
    EXPECT_EQ(errorOf(1638), 0);

    // Writing 0 to hDC drops the device context: capabilities read 0 and the font has no height.
    const qint32 handle = printer.hDC();
    // A handle other than the printer's own is refused with an exception, and the open device
    // context stays in place.
    EXPECT_THROW(printer.sethDC(handle + 1), PlatformError);
    EXPECT_EQ(printer.hDC(), handle);
    printer.sethDC(0);
    EXPECT_EQ(printer.hDC(), 0);
    EXPECT_EQ(printer.Horz_Res(), 0);
    EXPECT_FALSE(printer.GetCaps().contains(QStringLiteral("Twips")));
    // Twips per pixel now divides by a resolution of 0, and SetFont hands that error on instead of
    // choosing some height.
    EXPECT_EQ(errorOf(12), 11);
    qint32 width = -1;
    qint32 height = -1;
    EXPECT_EQ(printer.GetTextExtentPoint_32(QStringLiteral("x"), width, height), 0);
    EXPECT_EQ(printer.Start_Page(), -1);
    // There is nothing left to delete, which is reported as 0 and not thrown.
    EXPECT_EQ(printer.Delete_DC(), 0);

    // Start_Doc opens the current printer again.
    EXPECT_GT(printer.Start_Doc(QString()), 0);
    EXPECT_NE(printer.hDC(), 0);
    EXPECT_GT(printer.End_Doc(), 0);
}

TEST_F(cPrinterTest, EveryDocumentGetsAFileOfItsOwn)
{
    cPrinter printer;
    QSignalSpy written(&printer, &cPrinter::pdfWritten);
    // Prints one document with the given number of pages, each carrying its own number, on the
    // same cPrinter throughout, so that the file names depend on what was printed before.
    const auto printDocument = [&](int pages) {
        printer.Start_Doc(QString());
        for (int i = 0; i < pages; ++i) {
            printer.Start_Page();
            printer.SetFont(12, QStringLiteral("Times New Roman"), 400, 0);
            printer.Text_Out(QStringLiteral("Page%1").arg(i + 1), 1, -1);
            printer.End_Page();
        }
        printer.End_Doc();
    };
    printDocument(2);
    printDocument(3);
    ASSERT_EQ(written.count(), 2);
    // The second document keeps the first one's file and takes the next number.
    EXPECT_EQ(written.at(1).at(0).toString(), mDir.filePath(QStringLiteral("out-2.pdf")));
    EXPECT_EQ(pdfPageCount(mFile), 2);
    EXPECT_EQ(pdfPageCount(mDir.filePath(QStringLiteral("out-2.pdf"))), 3);
    EXPECT_TRUE(pdfText(mDir.filePath(QStringLiteral("out-2.pdf"))).contains(QStringLiteral("Page3")));

    // A document without pages writes nothing.
    printDocument(0);
    EXPECT_EQ(written.count(), 2);
    EXPECT_FALSE(QFileInfo::exists(mDir.filePath(QStringLiteral("out-3.pdf"))));

    // The container names another file: the open device context writes the next document there.
    const QString renamed = mDir.filePath(QStringLiteral("job.pdf"));
    // The printer object is not opened again. It picks up the new name at its next document, and
    // the numbering starts over with job.pdf.
    ASSERT_TRUE(cPrinter::UsePrinterOption(QStringLiteral("pdf:") + renamed));
    printDocument(1);
    ASSERT_EQ(written.count(), 3);
    EXPECT_EQ(written.at(2).at(0).toString(), renamed);
    EXPECT_EQ(pdfPageCount(renamed), 1);
    EXPECT_EQ(cPrinter::pdfWrittenText(renamed), QStringLiteral("Printed to PDF file: ") + renamed);

    // A document left unfinished is ended, with the page it has, by the next Start_Doc.
    printer.Start_Doc(QString());
    printer.Start_Page();
    printer.End_Page();
    printDocument(2);
    ASSERT_EQ(written.count(), 5);
    EXPECT_EQ(written.at(3).at(0).toString(), mDir.filePath(QStringLiteral("job-2.pdf")));
    EXPECT_EQ(pdfPageCount(mDir.filePath(QStringLiteral("job-2.pdf"))), 1);
    EXPECT_EQ(pdfPageCount(mDir.filePath(QStringLiteral("job-3.pdf"))), 2);
}

TEST_F(cPrinterTest, WithNoPrinterNamedTheDefaultFileIsNeverOverwritten)
{
    // With a print queue installed, the default need not be a PDF file.
    if (!cPrinter::InstalledPrinters().isEmpty())
        GTEST_SKIP() << "a print queue is installed";
    const QByteArray oldHome = qgetenv("HOME");
    const QByteArray oldConfig = qgetenv("XDG_CONFIG_HOME");
    qputenv("HOME", mDir.path().toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", mDir.filePath(QStringLiteral("config")).toLocal8Bit());
    // Drops the file named in SetUp, so that the default is worked out from the changed HOME.
    cPrinter::ResetCurrentPrinter();

    const PrinterTarget current = cPrinter::CurrentPrinter();
    const QString expected = mDir.filePath(QStringLiteral("ScrivioInet2.pdf"));
    EXPECT_TRUE(current.isPdf());
    EXPECT_EQ(current.pdfFile, expected);
    {
        // The block closes the file before printing starts, so its content is on disk by then.
        QFile earlier(expected);
        ASSERT_TRUE(earlier.open(QIODevice::WriteOnly));
        earlier.write("earlier document");
    }
    cPrinter printer;
    QSignalSpy written(&printer, &cPrinter::pdfWritten);
    printer.Start_Doc(QString());
    printer.Start_Page();
    printer.End_Page();
    printer.End_Doc();

    // The environment is put back before the assertions that follow, since a failed ASSERT would
    // leave the test at once.
    qputenv("HOME", oldHome);
    // A null value means that the variable was not set at all, so it is removed again instead of
    // being set to an empty string.
    if (oldConfig.isNull())
        qunsetenv("XDG_CONFIG_HOME");
    else
        qputenv("XDG_CONFIG_HOME", oldConfig);

    ASSERT_EQ(written.count(), 1);
    EXPECT_EQ(written.at(0).at(0).toString(), mDir.filePath(QStringLiteral("ScrivioInet2-2.pdf")));
    QFile earlier(expected);
    ASSERT_TRUE(earlier.open(QIODevice::ReadOnly));
    EXPECT_EQ(earlier.readAll(), QByteArray("earlier document"));
}

TEST_F(cPrinterTest, PrinterDialogConfirmedOrCancelled)
{
    ScriptedDialogRunner runner;
    cPrinter printer;
    printer.setDialogRunner(&runner);
    const qint32 handle = printer.hDC();

    runner.queue(QStringLiteral("dlgPrintSetup"), {}, QStringLiteral("cmdCancel"));
    // A cancelled dialog returns 2 and a confirmed one 1. Cancelling leaves the device context,
    // the device name and the current printer as they were.
    EXPECT_EQ(printer.ShowPrinter(nullptr, 320), 2);
    EXPECT_EQ(printer.hDC(), handle);
    EXPECT_EQ(printer.DeviceName(), QString());
    EXPECT_EQ(cPrinter::CurrentPrinter().pdfFile, mFile);

    const QString chosen = mDir.filePath(QStringLiteral("chosen.pdf"));
    runner.queue(QStringLiteral("dlgPrintSetup"), {{QStringLiteral("filename"), chosen}}, QStringLiteral("cmdOK"));
    EXPECT_EQ(printer.ShowPrinter(nullptr, 320), 1);
    ASSERT_EQ(runner.shown().size(), 2);
    EXPECT_TRUE(runner.shown().at(1).problems.isEmpty())
        << runner.shown().at(1).problems.join(QLatin1Char(';')).toStdString();
    EXPECT_EQ(runner.unexpected(), 0);
    EXPECT_NE(printer.hDC(), 0);
    // Confirming replaces the device context, so a handle read before the dialog is out of date.
    EXPECT_NE(printer.hDC(), handle);
    EXPECT_EQ(printer.DeviceName(), QStringLiteral("PRINT TO PDF"));
    // No installed printer carries that name, so the application's printer stays as it was.
    EXPECT_EQ(cPrinter::CurrentPrinter().pdfFile, mFile);

    QSignalSpy written(&printer, &cPrinter::pdfWritten);
    printer.Start_Doc(QString());
    printer.Start_Page();
    printer.End_Page();
    printer.End_Doc();
    ASSERT_EQ(written.count(), 1);
    // This cPrinter writes to the chosen file even though the application's current printer still
    // names the old one, which is never created.
    EXPECT_EQ(written.at(0).at(0).toString(), chosen);
    EXPECT_EQ(pdfPageCount(chosen), 1);
    EXPECT_FALSE(QFileInfo::exists(mFile));
}

TEST_F(cPrinterTest, PrinterDialogOffersAFileThatDoesNotExistYet)
{
    ScriptedDialogRunner runner;
    cPrinter printer;
    printer.setDialogRunner(&runner);
    printer.Start_Doc(QString());
    printer.Start_Page();
    printer.End_Page();
    printer.End_Doc();
    // The file has to exist already for the dialog to propose the next number.
    ASSERT_EQ(pdfPageCount(mFile), 1);

    // Confirmed unchanged, the dialog's file is the next one of the series.
    const QString next = mDir.filePath(QStringLiteral("out-2.pdf"));
    runner.queue(QStringLiteral("dlgPrintSetup"), {}, QStringLiteral("cmdOK"));
    EXPECT_EQ(printer.ShowPrinter(nullptr, 320), 1);
    ASSERT_EQ(runner.shown().size(), 1);
    EXPECT_EQ(runner.shown().at(0).texts.value(QStringLiteral("filename")), next);
    QSignalSpy written(&printer, &cPrinter::pdfWritten);
    // The confirmed file is the start of a series of its own, so the second document is
    // out-2-2.pdf and not out-3.pdf.
    for (int copy = 0; copy < 2; ++copy) {
        printer.Start_Doc(QString());
        printer.Start_Page();
        printer.Start_Page(); // a page already open is not started twice
        printer.End_Page();
        printer.Start_Page();
        printer.End_Page();
        printer.End_Doc();
    }
    ASSERT_EQ(written.count(), 2);
    EXPECT_EQ(written.at(0).at(0).toString(), next);
    EXPECT_EQ(written.at(1).at(0).toString(), mDir.filePath(QStringLiteral("out-2-2.pdf")));
    // Start_Page was called three times, but the repeated call added no page.
    EXPECT_EQ(pdfPageCount(next), 2);
    EXPECT_EQ(pdfPageCount(mFile), 1);
}

TEST_F(cPrinterTest, PrinterOptionNamesAPdfFileOrAnInstalledQueue)
{
    QString reason;
    // An option fails when it has no file name, when the file's folder does not exist or when no
    // queue has that name. Each time the reason is filled in for the caller to show.
    EXPECT_FALSE(cPrinter::UsePrinterOption(QStringLiteral("pdf:"), &reason));
    EXPECT_FALSE(reason.isEmpty());
    EXPECT_FALSE(
        cPrinter::UsePrinterOption(QStringLiteral("pdf:") + mDir.filePath(QStringLiteral("missing/out.pdf")), &reason));
    EXPECT_TRUE(reason.contains(QStringLiteral("missing"))) << reason.toStdString();
    EXPECT_FALSE(cPrinter::UsePrinterOption(QStringLiteral("no-such-queue-here"), &reason));
    EXPECT_TRUE(reason.contains(QStringLiteral("no-such-queue-here")));
    // An option is checked before it takes effect, so a bad one does not cost the printer that was
    // set.
    EXPECT_EQ(cPrinter::CurrentPrinter().pdfFile, mFile); // unchanged by the failures
    EXPECT_EQ(cPrinter::CurrentPrinter().deviceName, PrinterTarget::pdfDeviceName());
}

} // namespace
