/*
 * Drives PrintJob from its entry points to finished PDF files and checks what the host saw on the
 * way. Host implements the callbacks a job needs: it records events, status lines, toolbar changes
 * and fetched pages, and hands the drawing to a real cLeadImageFunctions. The fixture makes a PDF
 * file the current printer, caches ten pages and joins job and host. A test queues its dialog and
 * message box answers before it starts the job, because the job asks for them while it runs, and
 * then compares the records and reads the PDFs back.
 */
#include "PrintJob.h"

#include "../imaging/ImagingFixtures.h"
#include "DialogRunner.h"
#include "PdfReadBack.h"
#include "Prompter.h"
#include "RasterView.h"
#include "SettingsStore.h"
#include "WaitUntil.h"
#include "cErrObject.h"
#include "cLeadImageFunctions.h"
#include "cPrinter.h"

#include <QDir>
#include <QFile>
#include <QMap>
#include <QSet>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

using namespace scrivio;
using namespace scrivio::test;

namespace
{

// The control's side of a print job, built from the real imaging object and raster view; a
// page download is a file that appears on the next turn of the event loop.
class Host : public PrintJobHost
{
public:
    Host(const QString &folder, int pageCount)
        : mFolder(folder)
        , mPageCount(pageCount)
    {
        mView.resize(400, 300);
        mLead.setImageWindow(&mView);
        mLead.setERRR(&mErrors);
        mLead.setPrintPrompter(&prompter);
        // The job is built after the host, so until the fixture sets the pointer a status text has
        // nowhere to go and is dropped.
        QObject::connect(&mLead, &cLeadImageFunctions::StatusUpdate, [this](const QString &t) {
            if (job)
                job->LeadImageHelp_StatusUpdate(t);
        });
        // Each server page is 425 x 550 pixels; ViewComesBackAsItWas relies on the width of 425.
        for (int p = 1; p <= pageCount; ++p)
            serverPages[qint16(p)] = makeG4(makeTextPage(425, 550, 50, p * 100), 50);
    }

    // Writes the server's copy of a page into the folder and registers its path, which together
    // make the page count as cached. SetUp calls it directly, a simulated download calls it from
    // the timer.
    void cache(qint16 p)
    {
        const QString path = QDir(mFolder).filePath(QStringLiteral("p%1.tif").arg(p));
        QFile f(path);
        f.open(QIODevice::WriteOnly);
        f.write(serverPages.value(p));
        paths[p] = path;
    }

    cErrObject &printErrors() override { return mErrors; }
    Prompter *printPrompter() override { return &prompter; }
    DialogRunner *printDialogRunner() override { return &dialogs; }
    QWidget *printDialogOwner() override { return nullptr; }
    qint32 printDocID() const override { return 4711; }
    qint16 printCurrentPage() const override { return page; }
    qint16 printDialogPageCount() const override { return qint16(mPageCount); }
    qint16 printDocumentPageCount() const override { return qint16(mPageCount); }
    QString printMachineName() const override { return QStringLiteral("WS-17"); }
    PrintOptions printOptions() const override { return options; }
    bool PrintCancelJob() const override { return cancelJob; }
    void setPrintCancelJob(bool value) override { cancelJob = value; }
    void setPrintPageCount(qint16 value) override { printPageCount = value; }
    void setPrintPageSelection(const QString &value) override { selection = value; }
    // Both the registered path and the file are needed, so removing the entry from paths is enough
    // to make a page missing even though its file is still on disk.
    bool IsPageCached(qint16 p) const override { return paths.contains(p) && QFile::exists(paths.value(p)); }
    QString cachedPagePath(qint16 p) const override { return paths.value(p); }
    qint32 FetchPageFromServer(qint32, qint16 p) override
    {
        // Recorded before the check for a pending request, so a page asked for twice shows up
        // twice here but is downloaded once.
        fetched << p;
        if (pending.contains(p))
            return 0;
        pending.insert(p);
        // The call returns before the page is there. The file appears when the event loop next
        // runs, so a caller has to let the loop turn while pendingRequestCount() is above 0.
        QTimer::singleShot(0, [this, p] {
            // A failing download still leaves the pending set, so a wait for it ends with the page
            // not cached instead of going on forever.
            if (!failingDownloads.contains(p))
                cache(p);
            pending.remove(p);
        });
        return 0;
    }
    int pendingRequestCount() const override { return int(pending.size()); }
    qint32 ShowStatus(const QString &text, qint16 value, qint16 maximum, bool show) override
    {
        // A call becomes one line of text, value, maximum and show flag: loading the first of
        // three pages gives " Loading pages for print job...|1|3|1".
        status << QStringLiteral("%1|%2|%3|%4").arg(text).arg(value).arg(maximum).arg(show);
        return 0;
    }
    void DebugWrite(const QString &text) override { debug << text; }
    qint32 printLoadPage(qint16 p) override { return mLead.imgDisplayEncryptedPage(paths.value(p), 0); }
    bool IsGrayscale() const override { return mLead.GrayScale(); }
    void SetGrayscale(bool on) override { mLead.setGrayScale(on); }
    void setToolbarEnabled(bool on) override { toolbar << on; }
    void setViewAutoRepaint(bool on) override { mView.setAutoRepaint(on); }
    qint32 SaveCurrentView(const QString &name) override { return mLead.SaveCurrentView(name); }
    qint32 RestoreSavedView(const QString &name) override { return mLead.RestoreSavedView(name); }
    qint32 ResetSavedViews() override { return mLead.ResetSavedViews(); }
    bool DebugPrinter() const override { return mLead.DebugPrinter(); }
    QString PrinterStats() const override { return mLead.PrinterStats(); }
    qint32 imgPrintDoc(cPrinter &printer, const PrintDocRequest &request, qint16 &printed, QString &errorText) override
    {
        mLead.setPrinterObject(&printer);
        const qint32 result = mLead.imgPrintDoc(request, printed, errorText);
        // The file is looked for after the call whatever the result was, so a document that lost a
        // page to an error is still listed. Cancelled jobs never get here and leave the list
        // empty.
        if (QFile::exists(printer.outputFile()))
            pdfs << printer.outputFile();
        return result;
    }
    void raisePrintJobBegin(qint16 pages, const QString &sData, bool &cancel) override
    {
        // Written before the handler runs, so the last number is the cancel flag as the job passed
        // it in, not as the handler left it.
        events << QStringLiteral("Begin %1 %2 %3").arg(pages).arg(sData).arg(cancel);
        if (onBegin)
            onBegin(cancel);
    }
    void raisePrintJobBeginEX(qint16 pages, const QString &selected, const QString &sData, bool &cancel) override
    {
        events << QStringLiteral("BeginEX %1 %2 %3 %4").arg(pages).arg(selected, sData).arg(cancel);
        if (onBeginEX)
            onBeginEX(cancel);
    }
    void raisePrintJobFinish(qint16 pages, const QString &sData) override
    {
        // The last number is the page count the job had set on the host when it raised the event;
        // it must be caught here because the job sets it back to 0 before it returns.
        events << QStringLiteral("Finish %1 %2 %3").arg(pages).arg(sData).arg(printPageCount);
    }

    ScriptedPrompter prompter;
    ScriptedDialogRunner dialogs;
    PrintOptions options;
    qint16 page = 1;
    bool cancelJob = false;
    // Stays at -1 until a job sets it, which keeps "not set" apart from the 0 a finished job
    // leaves.
    qint16 printPageCount = -1;
    QString selection;
    QMap<qint16, QByteArray> serverPages;
    QMap<qint16, QString> paths;
    QSet<qint16> pending, failingDownloads;
    QList<qint16> fetched;
    QStringList status, debug, events, pdfs;
    QList<bool> toolbar;
    std::function<void(bool &)> onBegin, onBeginEX;
    // Not owned; the fixture sets it once the job exists.
    PrintJob *job = nullptr;
    // Declared before mLead, which holds a pointer to it as its image window, and so destroyed
    // after it.
    RasterView mView;
    cLeadImageFunctions mLead;

private:
    QString mFolder;
    int mPageCount;
    cErrObject mErrors;
};

class PrintJobTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(mDir.isValid());
        // XDG_CONFIG_HOME is the base folder for per-user configuration, so settings that follow
        // it go into the temporary folder and end with the test.
        qputenv("XDG_CONFIG_HOME", mDir.filePath(QStringLiteral("config")).toLocal8Bit());
        mPdf = mDir.filePath(QStringLiteral("job.pdf"));
        // The current printer is static state of cPrinter, shared by the whole process. It is
        // chosen before the job prints and reset in TearDown, so that the next test does not
        // inherit this file.
        ASSERT_TRUE(cPrinter::UsePrinterOption(QStringLiteral("pdf:") + mPdf));
        mHost = std::make_unique<Host>(mDir.path(), 10);
        // With all ten pages cached a job has nothing to fetch, unless a test takes pages out of
        // paths again.
        for (qint16 p = 1; p <= 10; ++p)
            mHost->cache(p);
        mJob = std::make_unique<PrintJob>(*mHost);
        mHost->job = mJob.get();
    }
    void TearDown() override
    {
        cPrinter::ResetCurrentPrinter();
        qunsetenv("XDG_CONFIG_HOME");
    }

    QTemporaryDir mDir;
    QString mPdf;
    std::unique_ptr<Host> mHost;
    // Declared after mHost, so the job is destroyed before the host it was built on.
    std::unique_ptr<PrintJob> mJob;
};

TEST_F(PrintJobTest, QuickPrintOfTheCurrentPageWithBothLabelStyles)
{
    struct Case {
        qint32 style;
        QString label;
    };
    // Style 0 numbers the pages within the job and style 1 within the document, so page 4 printed
    // alone is "Page 1 of 1" or "Page 4 of 10".
    for (const Case &c : {Case {0, QStringLiteral("Page 1 of 1")}, Case {1, QStringLiteral("Page 4 of 10")}}) {
        SCOPED_TRACE(c.style);
        // One fixture serves both cases, so the records of the first have to go before the second
        // is counted.
        mHost->events.clear();
        mHost->pdfs.clear();
        mHost->page = 4;
        mHost->options.PrintPageNums = true;
        mHost->options.PrintPageNumStyle = c.style;
        EXPECT_EQ(mJob->imgPrintCurrentOnly(), 0);
        EXPECT_TRUE(mHost->dialogs.shown().isEmpty());
        EXPECT_EQ(mHost->events,
            QStringList({QStringLiteral("Begin 1 4711 0"),
                QStringLiteral("BeginEX 1 4 4711 0"),
                QStringLiteral("Finish 1 4711 1")}));
        EXPECT_EQ(mHost->selection, QStringLiteral("4"));
        // The Finish event above still saw a count of 1; the job puts it back to 0 afterwards.
        EXPECT_EQ(mHost->printPageCount, 0);
        ASSERT_EQ(mHost->pdfs.size(), 1);
        EXPECT_EQ(pdfPageCount(mHost->pdfs.first()), 1);
        // The -layout output pads with spaces to keep positions; simplified() folds them so that
        // the label can be found as one run of text.
        EXPECT_TRUE(pdfText(mHost->pdfs.first()).simplified().contains(c.label));
        EXPECT_TRUE(mHost->fetched.isEmpty());
    }
}

TEST_F(PrintJobTest, DialogSelectionCopiesAndCoverSheets)
{
    mHost->options.PrintCoverSheet = true;
    mHost->options.PrintUserName = QStringLiteral("alice");
    mHost->options.PrintItemDesc = QStringLiteral("Copy fee");
    mHost->options.PrintFee = QStringLiteral("$2.50");
    struct Case {
        int answer;
        int documents;
    };
    // The question is whether to print the copies as separate documents. No gives one file and Yes
    // gives one per copy, here 3; either way the copies argument comes back as 3, the number typed
    // into the dialog.
    for (const Case &c : {Case {Prompter::No, 1}, Case {Prompter::Yes, 3}}) {
        SCOPED_TRACE(c.documents);
        mHost->events.clear();
        mHost->pdfs.clear();
        mHost->dialogs.queue(QStringLiteral("dlgPrint"),
            {{QStringLiteral("txtPrntCopies"), QStringLiteral("3")}},
            QStringLiteral("cmdPrint"));
        mHost->prompter.queue(c.answer);
        QVariant pages = QVariant::fromValue(QList<qint16> {2, 5, 7});
        // Goes in as 1 and is overwritten with the number from the dialog's text box.
        qint16 copies = 1;
        qint32 size = 0;
        EXPECT_EQ(mJob->imgPrintPages(pages, copies, size), 0);
        EXPECT_EQ(copies, 3);
        EXPECT_EQ(pages.value<QList<qint16>>(), (QList<qint16> {2, 5, 7}));
        EXPECT_EQ(mHost->prompter.boxes().last().title, QStringLiteral("Multiple Copies Specified"));
        EXPECT_EQ(mHost->selection, QStringLiteral("2,5,7"));
        ASSERT_EQ(mHost->pdfs.size(), c.documents);
        for (const QString &pdf : mHost->pdfs) {
            // Three selected pages and a cover sheet, in each document.
            EXPECT_EQ(pdfPageCount(pdf), 4);
            const QString text = pdfText(pdf);
            EXPECT_TRUE(text.contains(QStringLiteral("Print Job Report for User: alice")));
            EXPECT_TRUE(text.contains(QStringLiteral("PagesPrinted: 3")));
            EXPECT_TRUE(text.contains(QStringLiteral("Copy fee..................$2.50")));
        }
        // Cover sheets are not counted: one document finishes with 3 pages and three documents
        // with 9. The same placeholder stands twice because the event's own count and the host's
        // count must agree.
        EXPECT_EQ(mHost->events.last(), QStringLiteral("Finish %1 4711 %1").arg(3 * c.documents));
        EXPECT_EQ(mHost->printPageCount, 0);
    }
}

TEST_F(PrintJobTest, HostCancelsInEitherStartEvent)
{
    struct Case {
        const char *what;
        std::function<void(bool &)> begin, beginEX;
        // A flag set through the event argument is carried from the first event into the second,
        // so it arrives there as 1. A flag set on the host does not change the argument, which
        // still arrives as 0. The second event is raised even when the first has cancelled.
        QString exArrives;
    };
    Host *host = mHost.get();
    const Case cases[] = {
        {"CancelJob in PrintJobBegin", [](bool &c) { c = true; }, {}, QStringLiteral("BeginEX 1 3 4711 1")},
        {"PrintCancelJob in PrintJobBegin",
            [host](bool &) { host->cancelJob = true; },
            {},
            QStringLiteral("BeginEX 1 3 4711 0")},
        {"CancelJob in PrintJobBeginEX", {}, [](bool &c) { c = true; }, QStringLiteral("BeginEX 1 3 4711 0")},
        {"PrintCancelJob in PrintJobBeginEX",
            {},
            [host](bool &) { host->cancelJob = true; },
            QStringLiteral("BeginEX 1 3 4711 0")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        mHost->events.clear();
        // An empty function is how a case leaves one of the events alone; Host tests for it before
        // calling.
        mHost->onBegin = c.begin;
        mHost->onBeginEX = c.beginEX;
        mHost->page = 3;
        EXPECT_EQ(mJob->imgPrintCurrentOnly(), 0);
        EXPECT_EQ(mHost->events, QStringList({QStringLiteral("Begin 1 4711 0"), c.exArrives}));
        // Whichever way was used, the host's flag is set in the end. The call itself still
        // returned 0, since a cancelled job is not an error.
        EXPECT_TRUE(mHost->cancelJob);
        // The count set for the start events stays, because the reset to 0 belongs to a job that
        // ran to its end.
        EXPECT_EQ(mHost->printPageCount, 1);
        EXPECT_TRUE(mHost->pdfs.isEmpty());
    }
}

TEST_F(PrintJobTest, DialogCancelledFetchesNothingAndRaisesNothing)
{
    // With no page cached, a fetch made before the dialog was answered would show up in fetched.
    mHost->paths.clear();
    mHost->options.DfPrintAllPages = true;
    mHost->dialogs.queue(QStringLiteral("dlgPrint"), {}, QStringLiteral("cmdCancel"));
    QVariant pages = QVariant::fromValue(QList<qint16> {2});
    qint16 copies = 1;
    qint32 size = 0;
    EXPECT_EQ(mJob->imgPrintPages(pages, copies, size), 0);
    ASSERT_EQ(mHost->dialogs.shown().size(), 1);
    // All Pages replaces the preselection's choice.
    EXPECT_TRUE(mHost->dialogs.shown().first().checked.value(QStringLiteral("optPrintType_0")));
    EXPECT_TRUE(mHost->fetched.isEmpty());
    EXPECT_TRUE(mHost->events.isEmpty());
    EXPECT_NE(mJob->printer(), nullptr); // kept for later jobs
}

TEST_F(PrintJobTest, MissingPagesAreFetchedAndAFailedDownloadCancels)
{
    // Only pages 5 and 7 have to be fetched, but the progress maximum checked below is 3, as the
    // cached page 2 is counted too.
    mHost->paths.remove(5);
    mHost->paths.remove(7);
    mHost->dialogs.queue(QStringLiteral("dlgPrint"), {}, QStringLiteral("cmdPrint"));
    QVariant pages = QVariant::fromValue(QList<qint16> {2, 5, 7});
    qint16 copies = 1;
    qint32 size = 0;
    EXPECT_EQ(mJob->imgPrintPages(pages, copies, size), 0);
    EXPECT_EQ(mHost->fetched, (QList<qint16> {5, 7}));
    EXPECT_EQ(mHost->status.first(), QStringLiteral(" Loading pages for print job...|1|3|1"));
    EXPECT_TRUE(mHost->status.contains(QStringLiteral(" Loading pages for print job...|3|3|1")));
    // A call with show off and zeros takes the progress bar away once loading is over.
    EXPECT_TRUE(mHost->status.contains(QStringLiteral(" Loading pages for print job...|0|0|0")));
    ASSERT_EQ(mHost->pdfs.size(), 1);
    EXPECT_EQ(pdfPageCount(mHost->pdfs.first()), 3);

    // A download that fails: the box, and the host hears nothing.
    mHost->events.clear();
    mHost->paths.remove(6);
    mHost->failingDownloads.insert(6);
    mHost->page = 6;
    mHost->prompter.queue(Prompter::OK);
    EXPECT_EQ(mJob->imgPrintCurrentOnly(), 0);
    ASSERT_FALSE(mHost->prompter.boxes().isEmpty());
    const auto &box = mHost->prompter.boxes().last();
    EXPECT_EQ(box.title, QStringLiteral("Print Job Cancelled"));
    EXPECT_EQ(box.text,
        QStringLiteral("Some pages for the current print job failed to load.\r\nThe print job will be cancelled."));
    EXPECT_EQ(box.icon, Prompter::Icon::Critical);
    // Loading comes before the start events, so a job that fails there has raised neither of them.
    EXPECT_TRUE(mHost->events.isEmpty());
}

TEST_F(PrintJobTest, FailedPageIsReportedAfterTheFinishEvent)
{
    // The file still exists, so the page counts as cached and gets past the loading stage; it
    // fails only when the job tries to print it.
    QFile::resize(mHost->paths.value(3), 20); // unreadable page
    mHost->prompter.queue(Prompter::OK);
    mHost->dialogs.queue(QStringLiteral("dlgPrint"),
        {{QStringLiteral("optPrintType_3"), true},
            {QStringLiteral("txtFromPage"), QStringLiteral("1")},
            {QStringLiteral("txtToPage"), QStringLiteral("5")}},
        QStringLiteral("cmdPrint"));
    EXPECT_EQ(mJob->imgPrintPages(), 0);
    // Pages 1 to 5 were asked for and page 3 failed, so 4 are reported; the job goes on after a
    // bad page.
    EXPECT_EQ(mHost->events.last(), QStringLiteral("Finish 4 4711 4"));
    ASSERT_EQ(mHost->prompter.boxes().size(), 1);
    const QString report = mHost->prompter.boxes().first().text;
    EXPECT_TRUE(report.startsWith(QStringLiteral("The following error(s) where reported while printing:\r\n")))
        << report.toStdString();
    EXPECT_TRUE(report.endsWith(QStringLiteral("\r\n4 pages queued successfully."))) << report.toStdString();
    // One line break ends the heading and one starts the closing line, so there is exactly one
    // error line between them.
    EXPECT_EQ(report.count(QStringLiteral("\r\n")), 2);
    EXPECT_EQ(mHost->printPageCount, 0);
    ASSERT_EQ(mHost->pdfs.size(), 1);
    EXPECT_EQ(pdfPageCount(mHost->pdfs.first()), 4);
}

TEST_F(PrintJobTest, ViewComesBackAsItWas)
{
    mHost->page = 2;
    // A page has to be on display first, as zoom and scroll position are set on a loaded image.
    ASSERT_EQ(mHost->printLoadPage(2), 0);
    mHost->mView.setSizeMode(4);
    mHost->mView.setZoom(250);
    mHost->mView.setVerticalScrollPosition(120);
    mHost->SetGrayscale(true);
    // Taken after the last change to the view, so it is the state the job has to bring back after
    // showing ten other pages.
    const auto before = mHost->mView.displayValues();
    mHost->dialogs.queue(
        QStringLiteral("dlgPrint"), {{QStringLiteral("optPrintType_0"), true}}, QStringLiteral("cmdPrint"));
    EXPECT_EQ(mJob->imgPrintPages(), 0);
    EXPECT_EQ(pdfPageCount(mHost->pdfs.first()), 10);
    EXPECT_TRUE(mHost->IsGrayscale());
    // Saved views hold whole pixels.
    const auto after = mHost->mView.displayValues();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(after[i], before[i], 1.0) << i;
    EXPECT_NEAR(mHost->mView.zoom(), 250, 1);
    EXPECT_EQ(mHost->mView.raster().width(), 425);
    EXPECT_TRUE(mHost->mView.autoRepaint());
    // The job saves the view under a name for its own use and must not leave that entry behind.
    EXPECT_TRUE(mHost->mLead.savedViews().isEmpty());
    // The toolbar is off while the job runs and on again afterwards, switched once each way.
    EXPECT_EQ(mHost->toolbar, (QList<bool> {false, true}));
    // The progress bar followed the pages; the other texts only reached the debug window.
    EXPECT_TRUE(mHost->status.contains(QStringLiteral("Printing page 3 of 10|3|10|1")));
    EXPECT_TRUE(mHost->debug.contains(QStringLiteral("Printed page: 3")));
    for (const QString &s : mHost->status)
        EXPECT_FALSE(s.startsWith(QStringLiteral("Printed page"))) << s.toStdString();
}

TEST_F(PrintJobTest, PrintDebugInfoSetting)
{
    SettingsStore().save(QStringLiteral("ScrivioInet2"),
        QStringLiteral("Settings"),
        QStringLiteral("ShowPrintDebugInfo"),
        QStringLiteral("true"));
    mHost->prompter.queue(Prompter::OK);
    EXPECT_EQ(mJob->imgPrintCurrentOnly(), 0);
    ASSERT_EQ(mHost->prompter.boxes().size(), 1);
    EXPECT_EQ(mHost->prompter.boxes().first().title, QStringLiteral("Printer Debug Info"));
    // The box shows the capabilities of the printer the job used, which stays reachable through
    // printer() after the job.
    EXPECT_EQ(mHost->prompter.boxes().first().text, mJob->printer()->GetCaps());

    // A value that is no Boolean is a failure of the job: Retry/Cancel, Cancel gives the controls back.
    SettingsStore().save(QStringLiteral("ScrivioInet2"),
        QStringLiteral("Settings"),
        QStringLiteral("ShowPrintDebugInfo"),
        QStringLiteral("maybe"));
    mHost->events.clear();
    mHost->toolbar.clear();
    mHost->prompter.queue(Prompter::Cancel);
    // The number of the error comes back as the result, where a cancelled or finished job gives 0.
    EXPECT_EQ(mJob->imgPrintCurrentOnly(), 13);
    EXPECT_EQ(mHost->prompter.boxes().last().buttons, Prompter::Buttons::RetryCancel);
    EXPECT_EQ(mHost->printErrors().ProcedureName(), QStringLiteral("ScrivioInet.ImageView.DoPrintJob"));
    // Both start events were already out when the setting was read.
    EXPECT_EQ(mHost->events.size(), 2); // no PrintJobFinish
    // The toolbar had not been switched off yet, but giving up switches it on all the same.
    EXPECT_EQ(mHost->toolbar, (QList<bool> {true}));
}

TEST(PrintJobText, PageListText)
{
    EXPECT_EQ(PrintJob::pageListText({2, 5, 7}), QStringLiteral("2,5,7"));
    EXPECT_EQ(PrintJob::pageListText({4}), QStringLiteral("4"));
    // An empty list gives an empty text, without a separator.
    EXPECT_EQ(PrintJob::pageListText({}), QString());
}

} // namespace

namespace
{

TEST_F(PrintJobTest, ThumbnailSelectionOpensTheDialogWithItsPages)
{
    mHost->dialogs.queue(QStringLiteral("dlgPrint"), {}, QStringLiteral("cmdPrint"));
    const QList<qint16> selection {2, 5};
    mJob->fThumbNails_PrintSelection(selection);
    EXPECT_EQ(mHost->debug.first(),
        QStringLiteral("ScrivioInet.ImageView.fThumbNails_PrintSelection - PageToPrint had 2 elements."));
    ASSERT_EQ(mHost->dialogs.shown().size(), 1);
    // A list of pages handed over by the caller opens the dialog with this choice, so confirming
    // it unchanged prints just those pages.
    EXPECT_TRUE(mHost->dialogs.shown().first().checked.value(QStringLiteral("optPrintType_2")));
    EXPECT_EQ(mHost->selection, QStringLiteral("2,5"));
    ASSERT_EQ(mHost->pdfs.size(), 1);
    EXPECT_EQ(pdfPageCount(mHost->pdfs.first()), 2);

    // With DfPrintAllPages the dialog opens with All Pages chosen instead.
    mHost->options.DfPrintAllPages = true;
    mHost->dialogs.queue(QStringLiteral("dlgPrint"), {}, QStringLiteral("cmdCancel"));
    mJob->fThumbNails_PrintSelection(selection);
    // shown() keeps the dialogs of both calls, which is why the second one is read with last().
    ASSERT_EQ(mHost->dialogs.shown().size(), 2);
    EXPECT_TRUE(mHost->dialogs.shown().last().checked.value(QStringLiteral("optPrintType_0")));
    EXPECT_FALSE(mHost->dialogs.shown().last().checked.value(QStringLiteral("optPrintType_2")));
}

} // namespace
