#pragma once

#include "GivenOrOwn.h"
#include "PrintDocRequest.h"
#include "Raster.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPixmap>
#include <QPointer>
#include <QRectF>
#include <QString>
#include <QStringList>

#include <array>
#include <memory>

class QAction;

namespace scrivio
{

class RasterView;
class cErrObject;
class PrintSurface;
class Prompter;

// The control's imaging object ("LeadImageHelp"): reads page files, puts their scrambled leading
// bytes back in order and loads them into the raster view it is given, or into a Raster of the
// caller's. Page files are only ever read here. Every status-returning member records a failure
// in ERRR under "cLeadImageFunctions." and its own name and returns the number (0 on success);
// nothing is thrown out of them.
//
// Page byte arrays hold one page file each; they are QByteArrays whose first byte is element 1
// of the page array (the descrambler is told so).
class cLeadImageFunctions : public QObject
{
    Q_OBJECT
public:
    // A named display geometry: the sixteen values of RasterView::displayValues(), whole numbers.
    struct SavedView {
        QString name;
        std::array<qint32, 16> values {};
    };

    explicit cLeadImageFunctions(QObject *parent = nullptr);
    ~cLeadImageFunctions() override;

    // The raster view every view, load and print operation acts on (not owned).
    RasterView *ImageWindow() const;
    void setImageWindow(RasterView *view);
    // The printer wrapper the print routines use (not owned).
    PrintSurface *PrinterObject() const { return mPrinter; }
    void setPrinterObject(PrintSurface *printer) { mPrinter = printer; }
    // The error object failures are recorded in (not owned). Reading it while none is set (or
    // after the one set has gone) creates one of this instance's own and keeps it.
    cErrObject *ERRR();
    void setERRR(cErrObject *errors);
    // The view's grayscale display as a switch (1 / 0). Without a view: reads false, writes nothing.
    bool GrayScale() const;
    void setGrayScale(bool on);
    bool DebugPrinter() const { return mDebugPrinter; }
    void setDebugPrinter(bool on) { mDebugPrinter = on; }
    // Whether grayscale display is switched off while the image is dragged.
    bool FastPanning() const { return mFastPanning; }
    void setFastPanning(bool on) { mFastPanning = on; }
    QString PrinterStats() const { return mPrinterStats; }

    // Reads the whole file. A file of length 0 is error 1 "File '<path>' was empty." and leaves
    // bytes as it was; a missing file is 53, one that cannot be opened or read 75.
    qint32 imgFileToArray(const QString &path, QByteArray &bytes);
    // Reverses the first EncBytes bytes in place (all for -1 or anything at least the length;
    // none for 0 or below -1). An empty array is error 9.
    qint32 imgDecryptArray(QByteArray &bytes, qint32 EncBytes);
    // imgFileToArray then imgDecryptArray; bytes is only changed when both succeed.
    qint32 imgDecryptToArray(const QString &path, QByteArray &bytes, qint32 EncBytes);
    // Writes the bytes as the whole file (created with mode 0600 when new; an existing file is
    // replaced, never left longer than the bytes).
    qint32 imgArrayToFile(const QByteArray &bytes, const QString &path);
    // Reads and descrambles the file and writes it to the same path without the extension of its
    // file name (the last "." of the name and what follows). A file name without "." is error 5.
    qint32 imgDecryptToFile(const QString &path, QString &outPath, qint32 EncBytes);
    // Decodes the bytes into a new raster handed to the caller (raster is unchanged on failure).
    qint32 LoadArrayToRaster(const QByteArray &bytes, Raster &raster);
    // Decodes the bytes and shows them in the view; on failure the view keeps what it showed.
    qint32 LoadImageFromArray(const QByteArray &bytes);
    // Shows the image file in the view; an empty path empties the view.
    qint32 LoadImageInViewer(const QString &path);
    // imgDecryptArray, then LoadImageFromArray.
    qint32 imgDisplayEncryptedPageArray(QByteArray &bytes, qint32 EncBytes);
    // The way every page reaches the view. An empty path or one naming no file is error 1
    // "Invalid image file path: '<path>'". pageFile, when given, receives the descrambled bytes
    // the page was decoded from once it is shown.
    qint32 imgDisplayEncryptedPage(const QString &path, qint32 EncBytes, QByteArray *pageFile = nullptr);
    // True when the view holds an image.
    bool imgDisplayed();

    // View commands on ImageWindow. Each returns 0 or the number of the error it recorded.
    // Zooming sets size mode 4 and changes the zoom by a tenth of itself; zooming out stops at 10 %.
    qint32 imgZoomIn();
    qint32 imgZoomOut();
    qint32 imgFitWidth();
    qint32 imgFitBest();
    // Zoom (size mode 4) so that the source height fills the client height; without an image only
    // the size mode changes. The toolbar button, when given, is shown pressed.
    qint32 imgFitHeight(QAction *button = nullptr);
    // Drag mode pan / rubber band; the toolbar button, when given, is shown pressed.
    qint32 imgPan(QAction *button = nullptr);
    qint32 imgSelection(QAction *button = nullptr);
    // Quarter turns of the raster shown; the page file is left as it is.
    qint32 imgRotateRight();
    qint32 imgRotateLeft();

    // Saved views: the sixteen display values under a name. Saving a name again adds a record;
    // restoring takes the first record of the name (error 1 when there is none).
    qint32 SaveCurrentView(const QString &name);
    qint32 RestoreSavedView(const QString &name);
    qint32 ResetSavedViews();

    // A drag in the view. Pan: repaint (and with FastPanning grayscale) held off until the mouse
    // goes up; selection: the rubber band is enabled. The icon, when given, becomes the pointer.
    qint32 EventHandler_MouseDown(bool pan, bool selection, const QPixmap &icon = QPixmap());
    qint32 EventHandler_MouseUp(bool pan, bool selection);
    // Zooms the view to the rubber band it reports.
    qint32 EventHandler_RubberBand();

    // Held values carried from a mouse-down to the mouse-up of a pan drag, and the saved views.
    qint32 heldGrayscale() const { return mHeldGrayscale; }
    bool heldRepaint() const { return mHeldRepaint; }
    const QList<SavedView> &savedViews() const { return mSavedViews; }

    // --- Printing (cLeadImageFunctionsPrint.cpp) ---
    // Prints the page files as one document on PrinterObject: an optional cover sheet, then one
    // printed page per file, shown in the view and rendered from it. Failed pages are listed in
    // errorText (one ShortErrStr line each) and counted out of printed.
    qint32 imgPrintDoc(const PrintDocRequest &request, qint16 &printed, QString &errorText);
    // The steps of imgPrintDoc. TruncateWarning asks whether to go on when a page is larger than
    // the paper at 100 %; imgQueuePage prints the view's image as one page (scale codes 0 full
    // size, 1 fit width, 2 fit height, 3 fit page, 4 current view).
    qint32 TruncateWarning(const QStringList &pages, qint32 EncBytes, bool &cancel);
    qint32 imgQueuePage(const QString &caption, qint32 scaleCode, const QString &label, qint16 fontSize);
    qint32 WriteAnnotation(const QString &caption, const QString &label, qint16 fontSize);
    qint32 QueueCoverSheet(const QString &title,
        const QString &userName,
        const QString &imageDesc,
        qint16 pageCount,
        const QString &itemDesc,
        const QString &fee,
        const QString &machineName);
    // The question of TruncateWarning goes here (not owned); none set: it is answered Yes unseen.
    void setPrintPrompter(Prompter *prompter) { mPrintPrompter = prompter; }
    // --- end of printing ---

Q_SIGNALS:
    // Progress texts of the document print routine.
    void StatusUpdate(const QString &text);

private:
    RasterView &view() const;

    GivenOrOwn<cErrObject> mErrors;
    PrintSurface *mPrinter = nullptr;
    QPointer<RasterView> mView;
    qint32 mHeldGrayscale = 0;
    bool mHeldRepaint = true;
    bool mPanHeld = false;
    bool mFastPanning = true;
    QList<SavedView> mSavedViews;
    bool mDebugPrinter = false;
    QString mPrinterStats;
    Prompter *mPrintPrompter = nullptr; // printing
    // While a document prints at the current view: the image pixels the user saw.
    QRectF mPrintedView;
    // While imgPrintDoc prints a page: the descrambled file the view's raster was decoded from.
    QByteArray mPrintedFile;
};

} // namespace scrivio
