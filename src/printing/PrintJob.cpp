/*
 * Takes a print job from the user's request to the host's printing call and puts the view back
 * afterwards. The dialog path and the current-page path both end in BeginPrintJob, which has
 * CachePages wait for the page files, asks the host through two events whether to go on, and
 * passes file paths and labels to DoPrintJob. That method prints one document per copy through the
 * host. The work is split into steps chained with &&, so once a step does not succeed the later
 * ones are skipped and run.ended() is checked for the outcome. Everything about the control is
 * reached through PrintJobHost; the job itself keeps only the printer object.
 */
#include "PrintJob.h"

#include "AppInfo.h"
#include "Conversions.h"
#include "DialogRunner.h"
#include "EventWait.h"
#include "PlatformError.h"
#include "Prompter.h"
#include "SettingsStore.h"
#include "StepRunner.h"
#include "cErrObject.h"
#include "cPrinter.h"
#include "dlgPrint.h"

#include <QPointer>

namespace scrivio
{

namespace
{

    const QString kPrefix = QStringLiteral("ScrivioInet.ImageView.");
    const QString kCrLf = QStringLiteral("\r\n");
    // Saving and restoring must use the same name.
    const QString kSavedView = QStringLiteral("SavedView");
    const QString kLoadingText = QStringLiteral(" Loading pages for print job...");

    // A setting read as a Boolean: True/False in any case, or a number (non-zero is true).
    bool settingAsBoolean(const QString &text)
    {
        const QString t = text.trimmed();
        if (t.compare(QStringLiteral("true"), Qt::CaseInsensitive) == 0)
            return true;
        if (t.compare(QStringLiteral("false"), Qt::CaseInsensitive) == 0)
            return false;
        bool ok = false;
        const double value = t.toDouble(&ok);
        // Anything else, an empty text included, raises a type mismatch: " 2 " is true, "0.0" is
        // false, "yes" throws.
        if (!ok)
            throw PlatformError::standard(err::kTypeMismatch);
        return value != 0;
    }

    // Without a prompter the text is dropped and the job goes on; the answer is not used in either
    // case.
    void askOK(Prompter *prompter,
        const QString &text,
        const QString &title = AppInfo::title(),
        Prompter::Icon icon = Prompter::Icon::None)
    {
        if (prompter)
            prompter->ask(text, Prompter::Buttons::OK, icon, title);
    }

} // namespace

PrintJob::PrintJob(PrintJobHost &host, QObject *parent)
    : QObject(parent)
    , mHost(host)
{
}

// Defined here because the header only declares cPrinter, and the unique_ptr needs the full type
// to delete it.
PrintJob::~PrintJob() = default;

// The prompter and the dialog runner are handed over only when the printer is created, so the host
// must have them ready before the first job.
void PrintJob::ensurePrinter()
{
    if (!mPrinter) {
        mPrinter = std::make_unique<cPrinter>();
        mPrinter->setPrompter(mHost.printPrompter());
        mPrinter->setDialogRunner(mHost.printDialogRunner());
    }
}

QString PrintJob::pageListText(const QList<qint16> &pages)
{
    QStringList parts;
    for (qint16 page : pages)
        parts << QString::number(page);
    return parts.join(QLatin1Char(','));
}

qint32 PrintJob::imgPrintPages()
{
    // An invalid QVariant stands for "no preselection"; what the dialog writes back is dropped
    // with these locals.
    QVariant none;
    qint16 copies = 1;
    qint32 size = 0;
    return imgPrintPages(none, copies, size);
}

qint32 PrintJob::imgPrintPages(QVariant &pages, qint16 &copies, qint32 &size)
{
    // Declared outside the steps because they share it, and because the failure path below may
    // still have to unload it.
    std::unique_ptr<dlgPrint> dialog;
    QList<qint16> list;
    bool cancelled = true;
    StepRunner run(mHost.printErrors(),
        mHost.printPrompter(),
        kPrefix + QStringLiteral("imgPrintPages"),
        StepRunner::Box::RetryCancel);
    run([&] {
        // A variant of another type leaves the list empty, so the dialog opens without a
        // preselection.
        if (pages.metaType() == QMetaType::fromType<QList<qint16>>())
            list = pages.value<QList<qint16>>();
    }) && run([&] {
        ensurePrinter();
    }) && run([&] {
        dialog = std::make_unique<dlgPrint>(mHost.printDialogOwner());
        dialog->setPrompter(mHost.printPrompter());
        dialog->setERRR(&mHost.printErrors());
        // The dialog gets a plain pointer; the job keeps ownership, and the printer outlives the
        // dialog.
        dialog->setPrinterObject(mPrinter.get());
        dialog->setPageCount(mHost.printDialogPageCount());
        dialog->setCurrPage(mHost.printCurrentPage());
        dialog->setPrintPages(list);
        dialog->setPrintScale(size);
        dialog->setCopies(copies);
        if (mHost.printOptions().DfPrintAllPages)
            dialog->selectPrintType(dlgPrint::AllPages);
    }) && run([&] {
        if (DialogRunner *runner = mHost.printDialogRunner())
            runner->run(*dialog);
        else
            dialog->exec();
    }) && run([&] {
        // The answers have to be read before the dialog is unloaded and deleted. After a cancel,
        // copies and size keep the caller's values and list keeps the preselection.
        cancelled = dialog->Cancelled();
        if (!cancelled) {
            list = dialog->PrintPages();
            copies = dialog->Copies();
            size = dialog->PrintScale();
        }
        dialog->Unload();
        dialog.reset();
        // Written back after a cancel too, so the caller's variant then holds a QList<qint16>
        // whatever it held before.
        pages = QVariant::fromValue(list);
    });
    if (run.ended()) {
        // The dialog is null here if the run ended before it was created or after it was deleted.
        if (dialog && dialog->isLoaded())
            dialog->Unload();
        return run.result();
    }
    if (cancelled)
        return 0;
    // Runs outside the steps above, so a failure in the job is handled by BeginPrintJob's own
    // runner and does not bring the dialog back.
    return BeginPrintJob(list, copies, size);
}

qint32 PrintJob::imgPrintCurrentOnly()
{
    QList<qint16> list;
    StepRunner run(mHost.printErrors(),
        mHost.printPrompter(),
        kPrefix + QStringLiteral("imgPrintCurrentOnly"),
        StepRunner::Box::RetryCancel);
    run([&] { ensurePrinter(); }) && run([&] { list = {mHost.printCurrentPage()}; });
    if (run.ended())
        return run.result();
    return BeginPrintJob(list, 1, 0);
}

// The order matters: pages are cached first, then the host is asked, and only then is anything
// printed. A job cancelled at either point returns 0, the same as one that went through.
qint32 PrintJob::BeginPrintJob(QList<qint16> &pages, qint16 copies, qint32 size)
{
    StepRunner run(
        mHost.printErrors(), mHost.printPrompter(), kPrefix + QStringLiteral("BeginPrintJob"), StepRunner::Box::OK);
    bool cancel = false;
    qint32 result = 0;
    run([&] {
        CachePages(pages, cancel);
        if (cancel)
            return;
        const qint16 n = conv::toInt16(double(pages.size()));
        QStringList paths;
        QStringList labels;
        // The paths are asked for only once the pages are cached. paths, labels and pages run in
        // parallel: entry i of each belongs to the same page.
        for (qint16 page : pages)
            paths << mHost.cachedPagePath(page);
        // One empty label per page keeps the lists equally long when page numbers are switched
        // off.
        for (qsizetype i = 0; i < pages.size(); ++i)
            labels << QString();
        const QString selection = pageListText(pages);
        const QString sData = QString::number(mHost.printDocID());
        mHost.setPrintPageCount(n);
        mHost.setPrintPageSelection(selection);
        // Clears what an earlier job may have left, before a handler can set it for this one.
        mHost.setPrintCancelJob(false);
        bool cancelJob = false;
        mHost.raisePrintJobBegin(n, sData, cancelJob);
        if (cancelJob)
            mHost.setPrintCancelJob(true);
        // Raised even when the first event already cancelled, and it receives that answer. The
        // flag is only ever set to true after the events, so a handler that resets cancelJob here
        // does not revive the job.
        mHost.raisePrintJobBeginEX(n, selection, sData, cancelJob);
        if (cancelJob)
            mHost.setPrintCancelJob(true);
        if (mHost.PrintCancelJob())
            return;
        // Read after the events, so print properties changed by a handler can still count.
        const PrintOptions options = mHost.printOptions();
        if (options.PrintPageNums) {
            for (qsizetype i = 0; i < pages.size(); ++i) {
                // For pages 3 and 7 of a 10-page document, style 0 gives "Page 1 of 2" and "Page 2
                // of 2"; another style gives "Page 3 of 10" and "Page 7 of 10".
                if (options.PrintPageNumStyle != 0)
                    labels[i] = QStringLiteral("Page ") + QString::number(pages.at(i)) + QStringLiteral(" of ")
                        + QString::number(mHost.printDocumentPageCount());
                else
                    labels[i] = QStringLiteral("Page ") + QString::number(i + 1) + QStringLiteral(" of ")
                        + QString::number(n);
            }
        }
        result = DoPrintJob(paths, labels, copies, size);
    });
    return run.ended() ? run.result() : result;
}

// Requests the missing pages, waits for the downloads and then checks every page again. An empty
// list passes the check and does not cancel.
qint32 PrintJob::CachePages(const QList<qint16> &pages, bool &cancel)
{
    StepRunner run(
        mHost.printErrors(), mHost.printPrompter(), kPrefix + QStringLiteral("CachePages"), StepRunner::Box::OK);
    run([&] {
        const qint16 n = conv::toInt16(double(pages.size()));
        qint16 loaded = 0;
        for (qint16 page : pages) {
            // A request that fails is not noticed here; its page is found missing in the check
            // after the wait.
            if (mHost.IsPageCached(page))
                ++loaded;
            else
                mHost.FetchPageFromServer(mHost.printDocID(), page);
        }
        mHost.ShowStatus(kLoadingText, loaded, n, true);
        // yield lets waiting events run, through which the downloads can finish. The loop ends
        // only when the host has no pending requests, so the host must also remove those that
        // failed.
        while (mHost.pendingRequestCount() > 0) {
            EventWait::yield();
            // With 10 pages and 4 requests still open the display shows 6 of 10.
            mHost.ShowStatus(kLoadingText, qint16(n - mHost.pendingRequestCount()), n, true);
        }
        mHost.ShowStatus(kLoadingText, 0, 0, false);
        bool ok = true;
        for (qint16 page : pages)
            ok = mHost.IsPageCached(page) && ok;
        // Without a prompter the box is left out, but the job is cancelled all the same.
        if (!ok && mHost.printPrompter())
            mHost.printPrompter()->ask(QStringLiteral("Some pages for the current print job failed to load.") + kCrLf
                    + QStringLiteral("The print job will be cancelled."),
                Prompter::Buttons::OK,
                Prompter::Icon::Critical,
                QStringLiteral("Print Job Cancelled"));
        cancel = !ok;
    });
    return run.result();
}

// Brings the view into a printing state, prints the copies and undoes each change in turn. The
// result is the number of the last error the runner reported, or 0.
qint32 PrintJob::DoPrintJob(const QStringList &paths, const QStringList &labels, qint16 copies, qint32 size)
{
    Prompter *prompter = mHost.printPrompter();
    qint32 lastFailure = 0;
    bool grayscale = false;
    qint16 total = 0;
    qint16 printed = 0;
    QString errorText;
    // A copy that failed as a whole (the printer refused or dropped it): told once, after the view
    // is back.
    QString printerFailure;
    StepRunner run(mHost.printErrors(), prompter, kPrefix + QStringLiteral("DoPrintJob"), StepRunner::Box::RetryCancel);
    // A copy for which imgPrintDoc returns an error status does not come through here; it goes to
    // printerFailure and leaves lastFailure alone.
    run.setOnError([&](const PlatformError &e) { lastFailure = e.number(); });
    const bool done = run([&] { ensurePrinter(); }) && run([&] {
        const SettingsStore settings;
        const QString value = settings.read(AppInfo::title(),
            QStringLiteral("Settings"),
            QStringLiteral("ShowPrintDebugInfo"),
            QStringLiteral("FALSE"));
        if (settingAsBoolean(value))
            askOK(prompter, mPrinter->GetCaps(), QStringLiteral("Printer Debug Info"));
    }) && run([&] {
        // A view that cannot be saved is reported, but the job goes on.
        if (mHost.SaveCurrentView(kSavedView) != 0)
            askOK(prompter, mHost.printErrors().LongErrStr());
    }) && run([&] {
        // Must come before the next step, which turns grayscale off; this value is put back at the
        // end.
        grayscale = mHost.IsGrayscale();
    }) && run([&] {
        // Repainting goes off first, so that the grayscale change is not drawn.
        mHost.setViewAutoRepaint(false);
        mHost.SetGrayscale(false);
        mHost.setToolbarEnabled(false);
        mHost.ShowStatus(QStringLiteral("Preparing to print"), 0, 0, false);
    }) && run([&] {
        // Only the answer No reduces the job to one copy. Without a prompter the copies go ahead
        // unasked.
        if (copies > 1 && prompter
            && prompter->ask(QStringLiteral("Are you sure you want multiple copies of this document?"),
                   Prompter::Buttons::YesNo,
                   Prompter::Icon::None,
                   QStringLiteral("Multiple Copies Specified"))
                == Prompter::No)
            copies = 1;
    }) && run([&] {
        const PrintOptions o = mHost.printOptions();
        // The values go by position, so their order must match PrintDocRequest. One request serves
        // all copies.
        const PrintDocRequest request {paths,
            o.EncBytes,
            labels,
            o.PrintCaption,
            o.PrintUserName,
            mHost.printMachineName(),
            o.PrintImageDesc,
            o.PrintItemDesc,
            o.PrintFee,
            o.PrintCoverSheet,
            o.PrintCapFontSize,
            size};
        // Reset inside the step, so that running it again would count from zero.
        total = 0;
        for (qint16 c = 1; c <= copies; ++c) {
            printed = 0;
            const qint32 status = mHost.imgPrintDoc(*mPrinter, request, printed, errorText);
            // Only copies that went through count: 3 copies of 4 pages with the second refused
            // give 8. printerFailure keeps the text of the last refusal, and the remaining copies
            // are still tried.
            if (status == 0)
                total = qint16(total + printed);
            else
                printerFailure = mHost.printErrors().LongErrStr();
        }
    }) && run([&] {
        if (mHost.DebugPrinter())
            mHost.DebugWrite(mHost.PrinterStats());
        mHost.DebugWrite(QString());
    }) && run([&] {
        // The way back: toolbar, current page, grayscale and saved view come first and repainting
        // last, so the view is drawn once in its final state.
        mHost.ShowStatus(QString(), 0, 0, false);
        mHost.setToolbarEnabled(true);
    }) && run([&] { mHost.printLoadPage(mHost.printCurrentPage()); })
        && run([&] { mHost.SetGrayscale(grayscale); }) && run([&] {
               if (mHost.RestoreSavedView(kSavedView) != 0)
                   askOK(prompter, mHost.printErrors().LongErrStr());
               // Dropped whether or not the restore worked, so the next job starts without old
               // views.
               mHost.ResetSavedViews();
           })
        && run([&] { mHost.setViewAutoRepaint(true); }) && run([&] {
               // Stays set while the finish event runs, so a handler can read the total; the last
               // step sets it back to 0.
               mHost.setPrintPageCount(total);
               // A host charging for the job hears of the pages printed, and of none that were not.
               if (total > 0 || printerFailure.isEmpty())
                   mHost.raisePrintJobFinish(total, QString::number(mHost.printDocID()));
           })
        && run([&] {
               if (!printerFailure.isEmpty())
                   askOK(prompter, printerFailure);
           })
        && run([&] {
               if (!errorText.isEmpty())
                   askOK(prompter,
                       QStringLiteral("The following error(s) where reported while printing:") + kCrLf + errorText
                           + kCrLf + QString::number(printed) + QStringLiteral(" pages queued successfully."));
               mHost.setPrintPageCount(0);
           });
    if (!done) {
        // Cancelled after a failure: the controls come back; the view is left as it is.
        mHost.SetGrayscale(grayscale);
        mHost.setViewAutoRepaint(true);
        mHost.setToolbarEnabled(true);
    }
    return lastFailure;
}

// In "Printing page 3 of 12" the search for a space starts at the end of "Printing page"; the text
// from there to "of" is " 3 " and the rest is " 12", so the status shows 3 of 12. Other texts go
// to the debug window only.
void PrintJob::LeadImageHelp_StatusUpdate(const QString &text)
{
    mHost.DebugWrite(text);
    if (!text.startsWith(QStringLiteral("Printing page")))
        return;
    try {
        const qsizetype p1 = conv::inStr(text, QStringLiteral(" "), 13);
        const qsizetype p2 = p1 > 0 ? conv::inStr(text, QStringLiteral("of"), p1) : 0;
        // A position of 0 means the text was not found; such a line does not change the status
        // display.
        if (p1 <= 0 || p2 <= 0)
            return;
        const qint16 number = conv::toInt16(conv::readNumber(conv::mid(text, p1, p2 - p1)));
        const qint16 total = conv::toInt16(conv::readNumber(conv::mid(text, p2 + 2)));
        mHost.ShowStatus(text, number, total, true);
    } catch (const PlatformError &) {
        // A progress text that does not read goes no further than the debug window.
    }
}

void PrintJob::fThumbNails_PrintSelection(const QList<qint16> &pageToPrint)
{
    // A failure while writing the debug line is swallowed, so that it cannot stop the printing.
    try {
        mHost.DebugWrite(kPrefix + QStringLiteral("fThumbNails_PrintSelection - PageToPrint had ")
            + QString::number(pageToPrint.size()) + QStringLiteral(" elements."));
    } catch (...) {
    }
    // A copy of the selection: imgPrintPages writes the dialog's answers back into these locals,
    // not into the thumbnail window's list.
    QVariant pages = QVariant::fromValue(pageToPrint);
    qint16 copies = 1;
    qint32 size = 0;
    imgPrintPages(pages, copies, size);
}

} // namespace scrivio
