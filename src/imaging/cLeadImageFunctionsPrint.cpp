// The print routines of the imaging object: every printed page is shown in the raster view, which
// gives its layout; its pixels go from the page's raster onto the printer wrapper's device context.

#include "AppInfo.h"
#include "Conversions.h"
#include "PlatformError.h"
#include "PrintRaster.h"
#include "PrintSurface.h"
#include "Prompter.h"
#include "RasterView.h"
#include "StepRunner.h"
#include "cErrObject.h"
#include "cLeadImageFunctions.h"

#include <QDateTime>
#include <QLocale>
#include <QPainter>

#include <cmath>
#include <limits>

namespace scrivio
{

namespace
{

    const QString kPrefix = QStringLiteral("cLeadImageFunctions.");
    const QString kCrLf = QStringLiteral("\r\n");
    const QString kFace = QStringLiteral("Times New Roman");

    // Rounds half to even, so 2.5 gives 2. Infinity and NaN, as left by a division by zero, are
    // reported as an overflow before they reach the integer conversion.
    qint32 roundToInt32(double value)
    {
        if (!std::isfinite(value))
            throw PlatformError::standard(err::kOverflow);
        return conv::toInt32(conv::roundHalfEven(value));
    }

    // The printer's failure, naming the queue or the PDF file where the printer knows which.
    PlatformError printerError(const PrintSurface &printer)
    {
        const QString why = printer.lastError();
        return PlatformError(
            482, why.isEmpty() ? QStringLiteral("Printer error") : QStringLiteral("Printer error: ") + why);
    }

    // The counterpart of view() for the printer, with the same error 91, and likewise meant for
    // use inside a step. The printer is held as a plain pointer, so its owner has to set it to
    // null here before destroying it.
    PrintSurface &printerOf(PrintSurface *printer)
    {
        if (!printer)
            throw PlatformError(91, QStringLiteral("Object variable or With block variable not set"));
        return *printer;
    }

    // The named format "General Date": the short date and the long time.
    QString generalDate(const QDateTime &when)
    {
        // The locale is fixed, so the cover sheet reads the same whatever the system's language
        // settings are.
        return QLocale(QLocale::English, QLocale::UnitedStates).toString(when, QStringLiteral("M/d/yyyy h:mm:ss AP"));
    }

} // namespace

// Runs the whole document in order: optional size warning, document start, cover sheet, then show
// and queue each page, document end. A failed page does not stop the loop. With three files of
// which the second cannot be read, printed ends at 2 and errorText holds one line.
qint32 cLeadImageFunctions::imgPrintDoc(const PrintDocRequest &request, qint16 &printed, QString &errorText)
{
    const QStringList &pages = request.pages;
    bool docStarted = false;
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("imgPrintDoc"), StepRunner::Box::Status);
    run([&] {
        PrintSurface &printer = printerOf(mPrinter);
        const qint16 n = conv::toInt16(double(pages.size()));
        if (request.printSize == 1) {
            bool cancel = false;
            // Only cancel is looked at: if the check itself fails, cancel stays false and printing
            // goes on. On a cancel, printed and errorText are not written, so the caller's own
            // starting values remain.
            TruncateWarning(pages, request.EncBytes, cancel);
            if (cancel)
                return;
        }
        // Maps the requested size to a scale code of imgQueuePage: 1 gives 0 (full size), 2 gives
        // 4 (current view), and anything else gives 3 (fit page).
        const qint32 code = request.printSize == 1 ? 0 : (request.printSize == 2 ? 4 : 3);
        // Must be taken before the first page is shown, since showing a page replaces what the
        // user was looking at.
        mPrintedView = code == 4 && mView ? mView->srcClipRect() : QRectF();
        if (printer.Start_Doc(QString()) <= 0)
            throw printerError(printer);
        docStarted = true;
        if (request.coverSheet) {
            Q_EMIT StatusUpdate(QStringLiteral("Printing cover sheet."));
            // The status is not tested, so a cover sheet that fails is recorded in ERRR but the
            // pages still print. The count passed is the number of files requested, as no page has
            // been tried yet.
            QueueCoverSheet(request.caption,
                request.userName,
                request.imageDesc,
                n,
                request.itemDesc,
                request.fee,
                request.machineName);
        }
        printed = 0;
        errorText.clear();
        const QString pageCaption = request.caption + QStringLiteral("    ") + request.imageDesc;
        for (qsizetype i = 0; i < pages.size(); ++i) {
            const QString ordinal = QString::number(i + 1);
            Q_EMIT StatusUpdate(
                QStringLiteral("Printing page ") + ordinal + QStringLiteral(" of ") + QString::number(n));
            qint32 status = imgDisplayEncryptedPage(pages.at(i), request.EncBytes, &mPrintedFile);
            // QList::value gives an empty string when there are fewer labels than pages, so such a
            // page simply prints without one.
            if (status == 0)
                status = imgQueuePage(pageCaption, code, request.labels.value(i), request.captionFontSize);
            // Released after each page, so the bytes of one file can never be paired with the
            // raster of the next.
            mPrintedFile.clear();
            if (status == 0)
                ++printed;
            else
                errorText += ERRR()->ShortErrStr() + kCrLf;
            Q_EMIT StatusUpdate(QStringLiteral("Printed page: ") + ordinal);
        }
        // Cleared before End_Doc is called, so if that call fails, the cleanup after the step does
        // not end the document a second time.
        docStarted = false;
        if (printer.End_Doc() <= 0) {
            // Nothing reached the paper: no page counts as printed.
            printed = 0;
            throw printerError(printer);
        }
        Q_EMIT StatusUpdate(QStringLiteral("Finished printing."));
        // Drops the separator after the last line; the 2 is the length of kCrLf.
        if (errorText.endsWith(kCrLf))
            errorText.chop(2);
    });
    // Done outside the step so that it also happens after a failure. A rectangle left behind would
    // be used by a later imgQueuePage with code 4 in place of the view's own visible part.
    mPrintedView = QRectF();
    mPrintedFile.clear();
    // A document cut short still writes the pages it has, so the printer is free for the next one.
    if (docStarted && mPrinter)
        mPrinter->End_Doc();
    return run.result();
}

// Finds out whether any page is larger than the printable area by showing the pages one by one in
// the view, so the view ends up on the last page examined. It stops at the first page that is too
// large, and sets cancel only after the search is over.
qint32 cLeadImageFunctions::TruncateWarning(const QStringList &pages, qint32 EncBytes, bool &cancel)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("TruncateWarning"), StepRunner::Box::Status);
    run([&] {
        PrintSurface &printer = printerOf(mPrinter);
        const qint32 w = printer.Horz_Res();
        const qint32 h = printer.Vert_Res();
        bool tooBig = false;
        for (const QString &page : pages) {
            // A page that cannot be shown is passed over here; the print loop meets it again and
            // lists it in errorText.
            if (imgDisplayEncryptedPage(page, EncBytes) != 0)
                continue;
            const Raster &raster = view().raster();
            if (raster.xResolution() == 0 || raster.yResolution() == 0)
                throw PlatformError(11, QStringLiteral("Division by zero"));
            // Size in device pixels at 100 %. A page 1700 pixels wide at 200 per inch on a 300 per
            // inch printer needs 300 / 200 * 1700 = 2550, too wide for a Horz_Res of 2400. The
            // cast to double comes first, as whole-number division would turn 300 / 200 into 1.
            const qint32 pw = roundToInt32(double(printer.LogPixels_X()) / raster.xResolution() * raster.width());
            const qint32 ph = roundToInt32(double(printer.LogPixels_Y()) / raster.yResolution() * raster.height());
            if (pw > w || ph > h) {
                tooBig = true;
                break;
            }
        }
        cancel = false;
        if (tooBig && mPrintPrompter) {
            const int answer = mPrintPrompter->ask(
                QStringLiteral(
                    "WARNING: Some pages must be cropped to fit the current printer's paper.  Continue anyway?"),
                Prompter::Buttons::YesNo,
                Prompter::Icon::None,
                AppInfo::title());
            cancel = answer == Prompter::No;
        }
    });
    return run.result();
}

// Prints the image now in the view as one page, in three stages: choose the source rectangle in
// image pixels from the scale code, work out its size on the device, then draw it and add the
// annotation. The page has to be in the view already, and a document has to be open.
qint32 cLeadImageFunctions::imgQueuePage(
    const QString &caption, qint32 scaleCode, const QString &label, qint16 fontSize)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("imgQueuePage"), StepRunner::Box::Status);
    run([&] {
        PrintSurface &printer = printerOf(mPrinter);
        RasterView &target = view();
        const QString cap = caption.trimmed();
        const QString lab = label.trimmed();
        target.setScaleMode(3);
        const Raster &raster = target.raster();
        const QRectF dest = target.destRect();
        const QRectF shown = target.srcRect();
        // View pixels per image pixel on each axis; 850 view pixels showing 1700 image pixels give
        // 0.5. Zero stands for nothing shown.
        const double zx = shown.width() > 0 ? dest.width() / shown.width() : 0.0;
        const double zy = shown.height() > 0 ? dest.height() / shown.height() : 0.0;
        // The image point at the top-left of the visible area (a centred page: its own corner).
        auto viewOrigin = [&](double &left, double &top) {
            if (zx == 0.0 || zy == 0.0)
                throw PlatformError(11, QStringLiteral("Division by zero"));
            // dest.left() is negative once the view is scrolled: -100 at a scale of 0.5 means the
            // visible area starts at image pixel 200.
            left = std::max(0.0, -dest.left()) / zx;
            top = std::max(0.0, -dest.top()) / zy;
        };
        double left = 0, top = 0, width = 0, height = 0;
        switch (scaleCode) {
        case 0: {
            viewOrigin(left, top);
            // Full size asks how many image pixels fill the paper: 200 per inch times 2400 device
            // pixels over 300 per inch is 1600. The product is formed in 64 bits so that it can be
            // compared with the 32-bit limit without overflowing first.
            const qint64 wide = qint64(raster.xResolution()) * printer.Horz_Res();
            const qint64 high = qint64(raster.yResolution()) * printer.Vert_Res();
            if (wide > std::numeric_limits<qint32>::max() || high > std::numeric_limits<qint32>::max())
                throw PlatformError::standard(err::kOverflow);
            if (printer.LogPixels_X() == 0 || printer.LogPixels_Y() == 0)
                throw PlatformError(11, QStringLiteral("Division by zero"));
            width = double(wide) / printer.LogPixels_X();
            height = double(high) / printer.LogPixels_Y();
            break;
        }
        case 1:
        case 2:
        case 3:
            width = raster.width();
            height = raster.height();
            break;
        case 4: {
            // The part of the page the user saw: taken before printing showed the page again
            // (which scrolls the view back to the top), else the view's own.
            const QRectF seen = mPrintedView.isEmpty() ? target.srcClipRect() : mPrintedView;
            if (seen.isEmpty())
                throw PlatformError(11, QStringLiteral("Division by zero"));
            left = seen.left();
            top = seen.top();
            width = seen.width();
            height = seen.height();
            break;
        }
        // An unknown code is not refused here: it keeps an empty source and reaches the throw
        // after the scale selection below.
        default:
            break;
        }
        // The source may reach beyond the image (full size of a small page): the scale is that of
        // the whole rectangle, and only the part the image covers is drawn.
        const QRectF source(roundToInt32(left), roundToInt32(top), roundToInt32(width), roundToInt32(height));
        const double srcW = source.width();
        const double srcH = source.height();
        // Scaled by its size on paper: pixels that are not square stretch on the short axis.
        const QSizeF paper = ViewGeometry::physicalSize(QSizeF(srcW, srcH), raster.xResolution(), raster.yResolution());
        const double fx = srcW > 0 ? printer.Horz_Res() / paper.width() : 0.0;
        const double fy = srcH > 0 ? printer.Vert_Res() / paper.height() : 0.0;
        qint32 code = scaleCode;
        // The smaller factor makes the whole source fit. A paper size of 1600 by 2200 on a device
        // of 2400 by 3000 has fx 1.5 and fy about 1.364, so height decides and the result is 2182
        // by 3000. Codes 1 and 2 skip this choice: fitting the same page to the width gives a
        // height of 3300, beyond the sheet.
        if (code == 0 || code == 3 || code == 4)
            code = fx < fy ? 1 : 2;
        double factor = 0;
        if (code == 1)
            factor = fx;
        else if (code == 2)
            factor = fy;
        else
            throw PlatformError(
                1, QStringLiteral("Unknown scale factor '") + QString::number(scaleCode) + QLatin1Char('\''));
        const qint32 destW = roundToInt32(paper.width() * factor);
        const qint32 destH = roundToInt32(paper.height() * factor);
        // Checked before the page starts, so that a page that cannot be drawn leaves no empty sheet.
        if (!raster.hasImage() || destW <= 0 || destH <= 0
            || source.intersected(QRectF(0, 0, raster.width(), raster.height())).isEmpty())
            throw PlatformError(raster.hasImage() ? rasterr::kInvalidParameter : rasterr::kNoImage,
                QStringLiteral("Error rendering image."));
        if (printer.Start_Page() <= 0)
            throw printerError(printer);
        QPainter *painter = printer.painter();
        // The destination of the part of the source that the image covers.
        const QRectF used = source.intersected(QRectF(0, 0, raster.width(), raster.height()));
        // Device pixels per source pixel, kept apart for the two axes because they differ when the
        // image's pixels are not square.
        const double kx = destW / srcW;
        const double ky = destH / srcH;
        // The covered part keeps its place inside the whole source. If an 800 by 1000 image lies
        // in a 1600 by 2000 source printed at 2400 by 3000, both scales are 1.5 and the image
        // lands at 0, 1 with a size of 1200 by 1500.
        const QRectF to((used.left() - source.left()) * kx,
            1 + (used.top() - source.top()) * ky,
            used.width() * kx,
            used.height() * ky);
        // From the page's own pixels at the device's resolution, not from the view.
        const int rendered
            = painter ? PrintRaster::draw(printer, raster, used.toAlignedRect(), to, mPrintedFile) : rasterr::kNoImage;
        if (rendered != 0) {
            // The page has been started, so it is closed before the throw; otherwise the next page
            // would begin inside this one.
            printer.End_Page();
            throw PlatformError(rendered, QStringLiteral("Error rendering image."));
        }
        // Written after the image, so the text lies on top of it. Its status is not tested: a page
        // whose image was drawn still counts as printed when the annotation fails.
        WriteAnnotation(cap, lab, fontSize);
        printer.End_Page();
    });
    return run.result();
}

// Writes the label at the right and the caption at the left of one line near the top edge. The
// label goes first because its left edge limits how long the caption may be. With both texts
// empty, no font is created.
qint32 cLeadImageFunctions::WriteAnnotation(const QString &caption, const QString &label, qint16 fontSize)
{
    bool fontSet = false;
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("WriteAnnotation"), StepRunner::Box::Status);
    run([&] {
        if (caption.isEmpty() && label.isEmpty())
            return;
        PrintSurface &printer = printerOf(mPrinter);
        printer.SetFont(fontSize, kFace, 0, 0);
        fontSet = true;
        const qint32 y = roundToInt32(1.1 * printer.PhysicalOffset_Y());
        qint32 labelX = 0;
        bool labelDrawn = false;
        if (!label.isEmpty()) {
            qint32 w = 0, h = 0;
            printer.GetTextExtentPoint_32(label, w, h);
            // Right-aligned by subtracting the margin and the text width: 2400 - 1.1 * 50 - 300
            // puts the label at 2045.
            labelX = roundToInt32(printer.Horz_Res() - 1.1 * printer.PhysicalOffset_X() - w);
            printer.Text_Out(label, labelX, y);
            labelDrawn = true;
        }
        if (!caption.isEmpty()) {
            QString text = caption;
            // With no label drawn, or one so wide that it starts at or left of 0, the caption is
            // not shortened.
            if (labelDrawn && labelX > 0) {
                qint32 w = 0, h = 0;
                printer.GetTextExtentPoint_32(text, w, h);
                while (printer.PhysicalOffset_X() + w >= labelX) {
                    if (text.size() < 4)
                        throw PlatformError::standard(err::kInvalidArgument);
                    // Four characters go and three dots come, so each round is one character
                    // shorter: "Invoice page" becomes "Invoice ...", then "Invoice...". The loop
                    // therefore ends, either when the text fits or with the error above once fewer
                    // than four characters are left.
                    text = text.left(text.size() - 4) + QStringLiteral("...");
                    printer.GetTextExtentPoint_32(text, w, h);
                }
            }
            printer.Text_Out(text, roundToInt32(1.1 * printer.PhysicalOffset_X()), y);
        }
    });
    // Outside the step, so the font is also released when measuring or shortening the text has
    // failed.
    if (fontSet && mPrinter)
        mPrinter->DeleteFont();
    return run.result();
}

// Prints the sheet as a page of its own within the document that is already open. The lines for
// machine and image description are left out when empty; the other lines are printed in any case.
qint32 cLeadImageFunctions::QueueCoverSheet(const QString &title,
    const QString &userName,
    const QString &imageDesc,
    qint16 pageCount,
    const QString &itemDesc,
    const QString &fee,
    const QString &machineName)
{
    bool fontSet = false;
    bool pageOpen = false;
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("QueueCoverSheet"), StepRunner::Box::Status);
    run([&] {
        PrintSurface &printer = printerOf(mPrinter);
        if (printer.Start_Page() <= 0)
            throw printerError(printer);
        // Set only after Start_Page has succeeded, so the cleanup below never ends a page that was
        // not begun.
        pageOpen = true;
        printer.SetFont(16, kFace, 700, 4);
        fontSet = true;
        printer.Text_Out(title, 1, -1);
        printer.SetFont(12, kFace, 400, 0);
        printer.Text_Out(QString(), 1, -1);
        printer.Text_Out(QStringLiteral("Print Job Report for User: ") + userName, 1, -1);
        printer.Text_Out(QString(), 1, -1);
        printer.Text_Out(QStringLiteral("Date: ") + generalDate(QDateTime::currentDateTime()), 1, -1);
        if (!machineName.isEmpty())
            printer.Text_Out(QStringLiteral("Printed from: ") + machineName, 1, -1);
        if (!imageDesc.isEmpty())
            printer.Text_Out(imageDesc, 1, -1);
        printer.Text_Out(QStringLiteral("PagesPrinted: ") + QString::number(pageCount), 1, -1);
        printer.Text_Out(QStringLiteral(" "), 1, -1);
        printer.Text_Out(QStringLiteral(" "), 1, -1);
        printer.Text_Out(QStringLiteral("       ") + itemDesc + QStringLiteral("..................") + fee, 1, -1);
    });
    // Runs after success and failure alike. Closing the page here matters even when the sheet is
    // incomplete, since the document goes on with the first image page.
    if (fontSet && mPrinter)
        mPrinter->DeleteFont();
    if (pageOpen && mPrinter)
        mPrinter->End_Page();
    return run.result();
}

} // namespace scrivio
