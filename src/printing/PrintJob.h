#pragma once

#include "PrintDocRequest.h"

#include <QList>
#include <QObject>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <memory>

class QWidget;

namespace scrivio
{

class DialogRunner;
class Prompter;
class cErrObject;
class cPrinter;

// The print properties of the control as a print job reads them.
struct PrintOptions {
    bool DfPrintAllPages = false;
    QString PrintCaption;
    QString PrintImageDesc;
    bool PrintCoverSheet = false;
    QString PrintUserName;
    QString PrintItemDesc;
    QString PrintFee;
    qint16 PrintCapFontSize = 10;
    bool PrintPageNums = false;
    qint32 PrintPageNumStyle = 0; // 0: numbered within the job; other: the document's page numbers
    qint32 EncBytes = 0;
};

// What a print job needs from the control that owns it. The control implements it; the job
// never sees the control itself.
class PrintJobHost
{
public:
    virtual ~PrintJobHost() = default;

    // Control state.
    virtual cErrObject &printErrors() = 0;
    virtual Prompter *printPrompter() = 0; // null: boxes get their safe answer unseen
    virtual DialogRunner *printDialogRunner() = 0; // null: dialogs run with exec()
    virtual QWidget *printDialogOwner() = 0;
    virtual qint32 printDocID() const = 0; // mDocID
    virtual qint16 printCurrentPage() const = 0; // mPage
    virtual qint16 printDialogPageCount() const = 0; // mPageCount
    virtual qint16 printDocumentPageCount() const = 0; // the PageCount property
    virtual QString printMachineName() const = 0;
    virtual PrintOptions printOptions() const = 0;
    virtual bool PrintCancelJob() const = 0;
    virtual void setPrintCancelJob(bool value) = 0;
    virtual void setPrintPageCount(qint16 value) = 0;
    virtual void setPrintPageSelection(const QString &value) = 0;

    // Page cache and downloads.
    virtual bool IsPageCached(qint16 page) const = 0;
    virtual QString cachedPagePath(qint16 page) const = 0; // mPagePaths(page)
    virtual qint32 FetchPageFromServer(qint32 docID, qint16 page) = 0;
    virtual int pendingRequestCount() const = 0; // entries of mPendingRequests

    // Display.
    virtual qint32 ShowStatus(const QString &text, qint16 value, qint16 maximum, bool show) = 0;
    virtual void DebugWrite(const QString &text) = 0;
    // Shows the page again (not delayed, not for the thumbnail window); 0 or an error number.
    virtual qint32 printLoadPage(qint16 page) = 0;
    virtual bool IsGrayscale() const = 0;
    virtual void SetGrayscale(bool on) = 0;
    virtual void setToolbarEnabled(bool on) = 0;
    // The view's automatic repaint switch; turning it on repaints at once.
    virtual void setViewAutoRepaint(bool on) = 0;

    // The imaging object.
    virtual qint32 SaveCurrentView(const QString &name) = 0;
    virtual qint32 RestoreSavedView(const QString &name) = 0;
    virtual qint32 ResetSavedViews() = 0;
    virtual bool DebugPrinter() const = 0;
    virtual QString PrinterStats() const = 0;
    // Sets the imaging object's PrinterObject and runs its imgPrintDoc.
    virtual qint32 imgPrintDoc(cPrinter &printer, const PrintDocRequest &request, qint16 &printed, QString &errorText)
        = 0;

    // Host events.
    virtual void raisePrintJobBegin(qint16 pages, const QString &sData, bool &cancelJob) = 0;
    virtual void raisePrintJobBeginEX(qint16 pages, const QString &selectedPages, const QString &sData, bool &cancelJob)
        = 0;
    virtual void raisePrintJobFinish(qint16 pages, const QString &sData) = 0;
};

// The control's side of printing: the print dialog, fetching the pages, the host's start events,
// one document per copy, and the view put back as it was. Runs on the user-interface thread; the
// printer wrapper it creates is kept for later jobs.
class PrintJob : public QObject
{
    Q_OBJECT
public:
    explicit PrintJob(PrintJobHost &host, QObject *parent = nullptr);
    ~PrintJob() override;

    // The PRINT button: the print dialog (preselection: a QList<qint16> in pages), then the job.
    // The dialog's pages, copies and size are written back.
    qint32 imgPrintPages(QVariant &pages, qint16 &copies, qint32 &size);
    qint32 imgPrintPages();
    // The QUICKPRINT button: the current page, one copy, fit to page, no dialog.
    qint32 imgPrintCurrentOnly();
    qint32 BeginPrintJob(QList<qint16> &pages, qint16 copies, qint32 size);
    qint32 CachePages(const QList<qint16> &pages, bool &cancel);
    qint32 DoPrintJob(const QStringList &paths, const QStringList &labels, qint16 copies, qint32 size);
    // The imaging object's progress texts: "Printing page N of M" drives the status display.
    void LeadImageHelp_StatusUpdate(const QString &text);
    // The thumbnail window's request to print its selected pages (the array is left as it is).
    void fThumbNails_PrintSelection(const QList<qint16> &pageToPrint);

    // The printer wrapper (created by the first job; null before).
    cPrinter *printer() const { return mPrinter.get(); }
    // Pages joined by "," in list order.
    static QString pageListText(const QList<qint16> &pages);

private:
    void ensurePrinter();

    PrintJobHost &mHost;
    std::unique_ptr<cPrinter> mPrinter;
};

} // namespace scrivio
