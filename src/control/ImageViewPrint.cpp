// The control's print job: the PrintJob of the printing library, run against this control.

#include "ImageView_p.h"
#include "PrintJob.h"
#include "RasterView.h"
#include "cErrObject.h"
#include "cLeadImageFunctions.h"
#include "cPrinter.h"

#include <QToolBar>

namespace scrivio
{

// Adapter between the control and the print job: the job asks through PrintJobHost, and the
// answers come from the view's current fields, so a change made during a run is seen at the next
// question. As a QObject child of the view it is deleted with it.
class ImageViewPrivate::PrintHost : public QObject, public PrintJobHost
{
public:
    // v is declared before job and so is already bound when job's constructor receives this host;
    // keep the members in that order.
    explicit PrintHost(ImageViewPrivate &view)
        : QObject(&view)
        , v(view)
        , job(*this, this)
    {
        // Made once, when the host is built. With this as the context object the connection ends
        // with the host, so the lambda cannot run on a deleted job.
        if (v.LeadImageHelp)
            QObject::connect(
                v.LeadImageHelp.get(), &cLeadImageFunctions::StatusUpdate, this, [this](const QString &text) {
                    job.LeadImageHelp_StatusUpdate(text);
                });
    }

    cErrObject &printErrors() override { return v.errs(); }
    Prompter *printPrompter() override { return v.prompter(); }
    DialogRunner *printDialogRunner() override { return v.dialogRunner(); }
    QWidget *printDialogOwner() override { return v.q; }
    qint32 printDocID() const override { return v.mDocID; }
    qint16 printCurrentPage() const override { return v.mPage; }
    // The dialog gets the stored count alone, while printDocumentPageCount goes through
    // PageCount(), which can be higher. With mPageCount 3 and six entries in mPagePaths the dialog
    // sees 3 and the document count is 5.
    qint16 printDialogPageCount() const override { return v.mPageCount; }
    qint16 printDocumentPageCount() const override { return qint16(v.PageCount()); }
    QString printMachineName() const override { return v.mMachineName; }
    PrintOptions printOptions() const override
    {
        // A copy taken at the moment of the call: puts made afterwards show up only in the next
        // copy. The number style travels as a plain number, hence its cast.
        PrintOptions o;
        o.DfPrintAllPages = v.mDfPrintAllPages;
        o.PrintCaption = v.mPrintCaption;
        o.PrintImageDesc = v.mPrintImageDesc;
        o.PrintCoverSheet = v.mPrintCoverSheet;
        o.PrintUserName = v.mPrintUserName;
        o.PrintItemDesc = v.mPrintItemDesc;
        o.PrintFee = v.mPrintFee;
        o.PrintCapFontSize = v.mPrintCapFontSize;
        o.PrintPageNums = v.mPrintPageNums;
        o.PrintPageNumStyle = qint32(v.mPrintPageNumStyle);
        o.EncBytes = v.mEncBytes;
        return o;
    }
    bool PrintCancelJob() const override { return v.mPrintCancelJob; }
    void setPrintCancelJob(bool value) override { v.mPrintCancelJob = value; }
    void setPrintPageCount(qint16 value) override { v.mPrintPageCount = value; }
    void setPrintPageSelection(const QString &value) override { v.mPrintPageSelection = value; }
    bool IsPageCached(qint16 page) const override { return v.IsPageCached(page); }
    QString cachedPagePath(qint16 page) const override
    {
        // The page number is the index itself. With four entries, 0 to 3 give a path while -1 and
        // 4 give an empty string; at() must not be called outside the list.
        return page >= 0 && page < v.mPagePaths.size() ? v.mPagePaths.at(page) : QString();
    }
    qint32 FetchPageFromServer(qint32 docID, qint16 page) override { return v.FetchPageFromServer(docID, page); }
    int pendingRequestCount() const override { return int(v.mPendingRequests.size()); }
    qint32 ShowStatus(const QString &text, qint16 value, qint16 maximum, bool show) override
    {
        return v.ShowStatus(text, value, maximum, show);
    }
    void DebugWrite(const QString &text) override { v.DebugWrite(text); }
    qint32 printLoadPage(qint16 page) override
    {
        // LoadPage reports through this variable; the print job has no use for the answer, so it
        // is dropped.
        bool delayed = false;
        return v.LoadPage(page, delayed, false);
    }
    bool IsGrayscale() const override { return v.IsGrayscale(); }
    void SetGrayscale(bool on) override { v.SetGrayscale(on); }
    void setToolbarEnabled(bool on) override
    {
        if (v.tlbImage)
            v.tlbImage->setEnabled(on);
    }
    void setViewAutoRepaint(bool on) override
    {
        if (!v.lvrImage)
            return;
        // Switching repainting back on paints at once, so that whatever changed while it was off
        // becomes visible without waiting for another event.
        v.lvrImage->setAutoRepaint(on);
        if (on)
            v.lvrImage->repaintNow();
    }
    qint32 SaveCurrentView(const QString &name) override { return v.LeadImageHelp->SaveCurrentView(name); }
    qint32 RestoreSavedView(const QString &name) override { return v.LeadImageHelp->RestoreSavedView(name); }
    qint32 ResetSavedViews() override { return v.LeadImageHelp->ResetSavedViews(); }
    bool DebugPrinter() const override { return v.LeadImageHelp->DebugPrinter(); }
    QString PrinterStats() const override { return v.LeadImageHelp->PrinterStats(); }
    qint32 imgPrintDoc(cPrinter &printer, const PrintDocRequest &request, qint16 &printed, QString &errorText) override
    {
        // This method can run more than once in the life of the host. Without the flag a second
        // run with the same printer would connect again, and each PDF would be announced twice.
        if (!mPdfConnected) {
            // The container tells the person where a PDF document went.
            QObject::connect(&printer, &cPrinter::pdfWritten, this, [this](const QString &file) {
                v.DebugWrite(cPrinter::pdfWrittenText(file));
                Q_EMIT v.q->printedToPdf(file);
            });
            mPdfConnected = true;
        }
        // Printer and prompter are handed over before each run because the helper's imgPrintDoc
        // takes neither as an argument.
        v.LeadImageHelp->setPrinterObject(&printer);
        v.LeadImageHelp->setPrintPrompter(v.prompter());
        return v.LeadImageHelp->imgPrintDoc(request, printed, errorText);
    }
    void raisePrintJobBegin(qint16 pages, const QString &sData, bool &cancelJob) override
    {
        // cancelJob is passed on by reference: a directly connected slot can set it, and the job
        // reads the answer when the signal returns.
        Q_EMIT v.q->PrintJobBegin(pages, sData, cancelJob);
    }
    void raisePrintJobBeginEX(
        qint16 pages, const QString &selectedPages, const QString &sData, bool &cancelJob) override
    {
        Q_EMIT v.q->PrintJobBeginEX(pages, selectedPages, sData, cancelJob);
    }
    void raisePrintJobFinish(qint16 pages, const QString &sData) override { Q_EMIT v.q->PrintJobFinish(pages, sData); }

    ImageViewPrivate &v;
    PrintJob job;
    bool mPdfConnected = false;
};

PrintJob &ImageViewPrivate::printJob()
{
    // Built on the first print request and kept for later ones, so the job's state lasts between
    // runs. The view owns the host as its parent, and the returned reference is good for as long
    // as the host lives.
    if (!mPrintHost)
        mPrintHost = new PrintHost(*this);
    return mPrintHost->job;
}

void ImageViewPrivate::imgPrintPages()
{
    printJob().imgPrintPages();
}

void ImageViewPrivate::imgPrintCurrentOnly()
{
    printJob().imgPrintCurrentOnly();
}

// The thumbnail window's selection goes to the print job (its array is left as it is).
void ImageViewPrivate::fThumbNails_PrintSelection(QList<qint16> &pages)
{
    printJob().fThumbNails_PrintSelection(pages);
}

} // namespace scrivio
