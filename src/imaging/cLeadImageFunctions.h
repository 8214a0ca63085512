#pragma once

#include "Raster.h"

#include <QByteArray>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QString>

#include <array>
#include <memory>

namespace scrivio
{

class RasterView;
class cErrObject;
class cPrinter;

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
    cPrinter *PrinterObject() const { return mPrinter; }
    void setPrinterObject(cPrinter *printer) { mPrinter = printer; }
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
    // "Invalid image file path: '<path>'".
    qint32 imgDisplayEncryptedPage(const QString &path, qint32 EncBytes);
    // True when the view holds an image.
    bool imgDisplayed();

    // Held values carried from a mouse-down to the mouse-up of a pan drag, and the saved views.
    qint32 heldGrayscale() const { return mHeldGrayscale; }
    bool heldRepaint() const { return mHeldRepaint; }
    const QList<SavedView> &savedViews() const { return mSavedViews; }

Q_SIGNALS:
    // Progress texts of the document print routine.
    void StatusUpdate(const QString &text);

private:
    RasterView &view() const;

    QPointer<cErrObject> mErrors;
    std::unique_ptr<cErrObject> mOwnErrors;
    cPrinter *mPrinter = nullptr;
    QPointer<RasterView> mView;
    qint32 mHeldGrayscale = 0;
    bool mHeldRepaint = true;
    bool mFastPanning = true;
    QList<SavedView> mSavedViews;
    bool mDebugPrinter = false;
    QString mPrinterStats;
};

} // namespace scrivio
