// Print jobs of the control, on a document from the document server, printed into PDF files.

#include "../road/RoadFixture.h"
#include "ImageView_p.h"
#include "PdfReadBack.h"
#include "RasterView.h"
#include "WaitUntil.h"
#include "cPrinter.h"

#include <QDir>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSignalSpy>
#include <QToolBar>

#include <cmath>

using namespace scrivio;
using namespace scrivio::test;

namespace
{

// Gives each test a control showing page 4 of document 4711 and a printer that writes to a PDF
// file in the temporary folder. The handlers log the print events in the order they arrive, so a
// test can compare the whole course of a job with a list of strings.
class ControlPrint : public RoadFixture
{
protected:
    void SetUp() override
    {
        RoadFixture::SetUp();
        pdf = temp.filePath(QStringLiteral("job.pdf"));
        // The path lies in the base fixture's temporary folder, so the base SetUp has to run
        // first.
        ASSERT_TRUE(cPrinter::UsePrinterOption(QStringLiteral("pdf:") + pdf));
        startServer();
        view = makeControl();
        // The negative number makes page 4 the current one. Other pages may still be absent
        // afterwards: the print dialog test relies on pages 2 and 5 being requested only when the
        // job needs them.
        ASSERT_EQ(view->LoadDocumentByDocID(4711, -4, engineUrl()), 0);
        ASSERT_TRUE(waitIdle(*view));
        ASSERT_EQ(view->Page(), 4);
        QObject::connect(view.get(),
            &ImageView::PrintJobBegin,
            view.get(),
            [this](qint16 pages, const QString &sData, bool &cancel) {
                events << QStringLiteral("Begin %1 %2").arg(pages).arg(sData);
                // The answer goes back to the control through the reference. Tests set
                // cancelInBegin before they start the job.
                cancel = cancelInBegin;
            });
        QObject::connect(view.get(),
            &ImageView::PrintJobBeginEX,
            view.get(),
            [this](qint16 pages, const QString &selected, const QString &sData, bool &cancel) {
                // Only records the cancel flag as it arrives, as 0 or 1, which shows whether the
                // answer given to PrintJobBegin was carried over to this event.
                events << QStringLiteral("BeginEX %1 %2 %3 %4").arg(pages).arg(selected, sData).arg(cancel);
            });
        QObject::connect(
            view.get(), &ImageView::PrintJobFinish, view.get(), [this](qint16 pages, const QString &sData) {
                events << QStringLiteral("Finish %1 %2").arg(pages).arg(sData);
            });
    }
    void TearDown() override
    {
        // The control goes first, while the printer choice and the base fixture it was set up with
        // still exist.
        view.reset();
        cPrinter::ResetCurrentPrinter();
        RoadFixture::TearDown();
    }

    QString pdf;
    std::unique_ptr<ImageView> view;
    QStringList events;
    bool cancelInBegin = false;
};

TEST_F(ControlPrint, QuickPrintOfTheCurrentPageLeavesTheViewAsItWas)
{
    inside(view).SetGrayscale(true);
    const auto before = inside(view).rasterView()->displayValues();
    // The events are compared straight after this call with no wait, so the whole job has to be
    // over when the click returns.
    inside(view).tlbImage_ButtonClick(QStringLiteral("QUICKPRINT"));
    EXPECT_TRUE(dialogs.shown().isEmpty());
    EXPECT_EQ(events,
        QStringList(
            {QStringLiteral("Begin 1 4711"), QStringLiteral("BeginEX 1 4 4711 0"), QStringLiteral("Finish 1 4711")}));
    EXPECT_EQ(view->PrintPageSelection(), QStringLiteral("4"));
    // The count is back to 0 after a finished job; after a cancelled one it stays at the number of
    // pages, as the cancel test checks.
    EXPECT_EQ(view->PrintPageCount(), 0);
    EXPECT_EQ(pdfPageCount(pdf), 1);
    // Labels count within the job by default.
    EXPECT_TRUE(pdfText(pdf).simplified().contains(QStringLiteral("Page 1 of 1")));
    EXPECT_EQ(view->Page(), 4);
    EXPECT_TRUE(inside(view).IsGrayscale());
    const auto after = inside(view).rasterView()->displayValues();
    for (size_t i = 0; i < before.size(); ++i)
        EXPECT_NEAR(after[i], before[i], 1.0) << i;
    EXPECT_TRUE(inside(view).toolBar()->isEnabled());
}

TEST_F(ControlPrint, PrintDialogFetchesTheMissingPages)
{
    // Labels now carry the page's number in the document: the first sheet of this job reads "Page
    // 2 of 5", where counting within the job would give "Page 1 of 4".
    view->setPrintPageNumStyle(ImageView::pnSourceDocPageNums);
    // Marks the end of the request log so far, so that only requests made by the print job are
    // examined.
    const qsizetype first = serverRequests().size();
    // The answers have to be queued before the click, because the dialog is opened and answered
    // within it.
    dialogs.queue(QStringLiteral("dlgPrint"),
        {{QStringLiteral("optPrintType_3"), true},
            {QStringLiteral("txtFromPage"), QStringLiteral("2")},
            {QStringLiteral("txtToPage"), QStringLiteral("5")}},
        QStringLiteral("cmdPrint"));
    inside(view).tlbImage_ButtonClick(QStringLiteral("PRINT"));
    ASSERT_EQ(dialogs.shown().size(), 1);
    // The log holds Begin at 0, BeginEX at 1 and Finish at 2. value() gives empty text for a
    // missing entry, so a job that stopped early fails the check without reading past the end.
    EXPECT_EQ(events.value(1), QStringLiteral("BeginEX 4 2,3,4,5 4711 0"));
    EXPECT_EQ(events.value(2), QStringLiteral("Finish 4 4711"));
    const QStringList fetched = serverRequestsFrom(first);
    EXPECT_TRUE(fetched.contains(QStringLiteral("GP 4711 2")));
    EXPECT_TRUE(fetched.contains(QStringLiteral("GP 4711 5")));
    EXPECT_EQ(pdfPageCount(pdf), 4);
    const QString text = pdfText(pdf).simplified();
    EXPECT_TRUE(text.contains(QStringLiteral("Page 2 of 5")));
    EXPECT_TRUE(text.contains(QStringLiteral("Page 5 of 5")));
}

// Zoomed in and scrolled, "Print Current View Only" prints the part of the page on screen, and a
// colour page lands in the PDF as it is, pixel for pixel.
TEST_F(ControlPrint, CurrentViewOnlyPrintsThePartOnScreenAsItIs)
{
    view->resize(640, 520);
    view->show();
    RasterView *shown = inside(view).rasterView();
    // The scroll positions and the visible part depend on the size of the window, so the layout
    // has to be done first.
    ASSERT_TRUE(waitUntil([&] { return shown->clientHeight() > 200; }, 30000));
    shown->setSizeMode(ViewGeometry::kZoom);
    shown->setZoom(2000); // the 48 x 48 page becomes 960 x 960
    shown->setHorizontalScrollPosition(100);
    shown->setVerticalScrollPosition(160);
    // Taken before printing, both to work out the expected part and to compare the view
    // afterwards.
    const QRectF seen = shown->srcClipRect();
    ASSERT_GT(seen.width(), 10);
    ASSERT_GT(seen.height(), 10);
    // At 20 times the size, scroll positions 100 and 160 are 100 / 20 = 5 and 160 / 20 = 8 in page
    // pixels.
    ASSERT_EQ(seen.topLeft(), QPointF(5, 8));
    // The visible size can be fractional, so it is rounded to whole pixels, then cut to the page.
    // A height of 41 from row 8 would end at 49, and the cut leaves 40.
    const QRect part = QRect(QPoint(5, 8), QSize(int(std::nearbyint(seen.width())), int(std::nearbyint(seen.height()))))
                           .intersected(QRect(0, 0, 48, 48));
    dialogs.queue(QStringLiteral("dlgPrint"), {{QStringLiteral("optImageScale_2"), true}}, QStringLiteral("cmdPrint"));
    inside(view).tlbImage_ButtonClick(QStringLiteral("PRINT"));
    ASSERT_EQ(events.value(2), QStringLiteral("Finish 1 4711"));

    const QString base = temp.filePath(QStringLiteral("back"));
    // pdfimages takes out the embedded image at its own pixel size instead of drawing the page, so
    // scaling done before embedding would show up in the comparison.
    ASSERT_EQ(QProcess::execute(QStringLiteral("pdfimages"), {QStringLiteral("-png"), pdf, base}), 0);
    // Both images are brought to one format so that the comparison is about pixels. The null check
    // on the source page keeps two failed loads from counting as equal.
    const QImage back = QImage(base + QStringLiteral("-000.png")).convertToFormat(QImage::Format_RGB32);
    const QImage page = QImage(docs + QStringLiteral("/4711/4.png")).convertToFormat(QImage::Format_RGB32);
    ASSERT_FALSE(page.isNull());
    EXPECT_EQ(back, page.copy(part));
    // The view is as the user left it (its saved rectangles are whole numbers).
    EXPECT_NEAR(shown->srcClipRect().left(), seen.left(), 1);
    EXPECT_NEAR(shown->srcClipRect().top(), seen.top(), 1);
    EXPECT_NEAR(shown->srcClipRect().width(), seen.width(), 1);
}

TEST_F(ControlPrint, HostCancelsInPrintJobBegin)
{
    cancelInBegin = true;
    inside(view).tlbImage_ButtonClick(QStringLiteral("QUICKPRINT"));
    // The final 1 shows that PrintJobBeginEX is still raised after the cancel and sees it; no
    // Finish event follows.
    EXPECT_EQ(events, QStringList({QStringLiteral("Begin 1 4711"), QStringLiteral("BeginEX 1 4 4711 1")}));
    EXPECT_TRUE(view->PrintCancelJob());
    EXPECT_EQ(view->PrintPageCount(), 1);
    EXPECT_FALSE(QFile::exists(pdf));
}

} // namespace

namespace
{

// Kept apart from ControlPrint because the viewer process makes its own control and chooses its
// own printer.
class ViewerPrint : public RoadFixture
{
};

// scrivio-viewer as a separate process: automation fills the print dialog and answers the host event.
TEST_F(ViewerPrint, AutomationPrintsIntoTheNamedPdf)
{
    startServer();
    const QString pdf = temp.filePath(QStringLiteral("viewer.pdf"));
    QProcess viewer;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    // The child process gets the fixture's config folder, so it does not use the settings of the
    // person running the tests.
    env.insert(QStringLiteral("XDG_CONFIG_HOME"), config.path());
    env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
    viewer.setProcessEnvironment(env);
    viewer.start(QStringLiteral(SCRIVIO_VIEWER_EXE),
        {QStringLiteral("--automation"),
            QStringLiteral("--headless"),
            QStringLiteral("--printer"),
            QStringLiteral("pdf:") + pdf,
            QStringLiteral("EngineAddress=") + engineUrl()});
    ASSERT_TRUE(viewer.waitForStarted(60000));
    int id = 0;
    // Sends one command as a line of JSON and waits up to 60 seconds for the reply with the same
    // id; lines with other ids are read and dropped. If the viewer ends first, the reply stays
    // empty and the check fails at once. It uses EXPECT because ASSERT cannot be used in a
    // function that returns a value.
    auto send = [&](const QJsonObject &command) {
        QJsonObject fields = command;
        fields.insert(QStringLiteral("id"), ++id);
        viewer.write(QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n');
        QJsonObject reply;
        const bool got = waitUntil(
            [&] {
                while (viewer.canReadLine()) {
                    const QJsonObject o = QJsonDocument::fromJson(viewer.readLine()).object();
                    // A line without an id counts as -1, which never matches because ids start at
                    // 1.
                    if (o.value(QStringLiteral("id")).toInt(-1) == id)
                        reply = o;
                }
                return !reply.isEmpty() || viewer.state() == QProcess::NotRunning;
            },
            60000);
        EXPECT_TRUE(got && reply.value(QStringLiteral("ok")).toBool())
            << QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
        return reply.value(QStringLiteral("value"));
    };
    send({{QStringLiteral("cmd"), QStringLiteral("call")},
        {QStringLiteral("name"), QStringLiteral("LoadDocumentByDocID")},
        {QStringLiteral("args"), QJsonArray {4711, 1}}});
    // Waits until loading is over, so that the print commands meet an idle control.
    send({{QStringLiteral("cmd"), QStringLiteral("wait")},
        {QStringLiteral("for"), QStringLiteral("idle")},
        {QStringLiteral("timeout_ms"), 60000}});

    // First job: the host cancels in PrintJobBegin; nothing is written.
    send({{QStringLiteral("cmd"), QStringLiteral("on")},
        {QStringLiteral("event"), QStringLiteral("PrintJobBegin")},
        {QStringLiteral("set"), QJsonObject {{QStringLiteral("CancelJob"), true}}}});
    send({{QStringLiteral("cmd"), QStringLiteral("click")}, {QStringLiteral("key"), QStringLiteral("QUICKPRINT")}});
    EXPECT_FALSE(QFile::exists(pdf));

    // Second job: pages 1 to 3 through the print dialog.
    send({{QStringLiteral("cmd"), QStringLiteral("on")}, {QStringLiteral("event"), QStringLiteral("PrintJobBegin")}});
    // Prepared before the PRINT click that opens the dialog. The "on" command just before it has
    // no "set" part, so the cancel answer of the first job no longer applies.
    send({{QStringLiteral("cmd"), QStringLiteral("dialog")},
        {QStringLiteral("name"), QStringLiteral("dlgPrint")},
        {QStringLiteral("values"),
            QJsonObject {{QStringLiteral("optPrintType_3"), true},
                {QStringLiteral("txtFromPage"), QStringLiteral("1")},
                {QStringLiteral("txtToPage"), QStringLiteral("3")}}},
        {QStringLiteral("button"), QStringLiteral("cmdPrint")}});
    send({{QStringLiteral("cmd"), QStringLiteral("click")}, {QStringLiteral("key"), QStringLiteral("PRINT")}});
    // The PDF is read only once the control is idle, when the job has been written.
    send({{QStringLiteral("cmd"), QStringLiteral("wait")},
        {QStringLiteral("for"), QStringLiteral("idle")},
        {QStringLiteral("timeout_ms"), 60000}});
    EXPECT_EQ(pdfPageCount(pdf), 3);
    // The person is told where the pages went.
    const QJsonObject state = send({{QStringLiteral("cmd"), QStringLiteral("state")}}).toObject();
    EXPECT_EQ(state.value(QStringLiteral("container")).toObject().value(QStringLiteral("statusLine")).toString(),
        QStringLiteral("Printed to PDF file: ") + QDir::toNativeSeparators(pdf));
    send({{QStringLiteral("cmd"), QStringLiteral("quit")}});
    viewer.closeWriteChannel();
    // waitForFinished returns false for a process that has already ended, so it is called only
    // while the viewer still runs.
    if (viewer.state() != QProcess::NotRunning) {
        ASSERT_TRUE(viewer.waitForFinished(60000));
    }
    EXPECT_EQ(viewer.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(viewer.exitCode(), 0);
}

} // namespace
