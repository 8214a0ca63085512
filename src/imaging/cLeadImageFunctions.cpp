/*
 * Carries a page file from disk to the raster view in stages: read it into a byte array,
 * descramble the leading bytes in place, decode them into a fresh raster, then move that raster
 * into the view. Code that can fail throws a PlatformError inside a StepRunner step, and the
 * step's result comes back as a status, so stages are chained by testing for 0. The view commands
 * change zoom, fit, rotation and drag mode on one shared view, which must be set first. Pan drags
 * and saved views keep state in the object between calls.
 */
#include "cLeadImageFunctions.h"

#include "Conversions.h"
#include "RasterView.h"
#include "StepRunner.h"
#include "cClientHandlers.h"
#include "cErrObject.h"

#include <QAction>
#include <QFile>
#include <QFileInfo>

#include <new>

namespace scrivio
{

namespace
{

    // Put before the method name in each StepRunner below. The method name is typed out there as
    // text, so renaming a method means changing its string as well.
    const QString kPrefix = QStringLiteral("cLeadImageFunctions.");

    // Shared by the reading and the writing side: a failed open, a short read and a failed write
    // all give 75, so the number alone does not tell which one happened.
    PlatformError fileAccessError()
    {
        return PlatformError(75, QStringLiteral("Path/File access error"));
    }

} // namespace

cLeadImageFunctions::cLeadImageFunctions(QObject *parent)
    : QObject(parent)
{
}

cLeadImageFunctions::~cLeadImageFunctions() = default;

cErrObject *cLeadImageFunctions::ERRR()
{
    // Each StepRunner dereferences this pointer at once, so the methods rely on get() supplying an
    // object even when the caller has set none.
    return mErrors.get();
}

void cLeadImageFunctions::setERRR(cErrObject *errors)
{
    mErrors.set(errors);
}

RasterView *cLeadImageFunctions::ImageWindow() const
{
    return mView;
}

void cLeadImageFunctions::setImageWindow(RasterView *view)
{
    // mView is a QPointer, so it turns null by itself when the view is destroyed; nobody has to
    // reset it here.
    mView = view;
}

// Gives the view or throws error 91. Because it throws, it is called only inside a StepRunner
// step, which turns the exception into a status; a call outside a step would let it escape to the
// caller.
RasterView &cLeadImageFunctions::view() const
{
    if (!mView)
        throw PlatformError(91, QStringLiteral("Object variable or With block variable not set"));
    return *mView;
}

bool cLeadImageFunctions::GrayScale() const
{
    // Any nonzero grayscale value of the view reads as true, while the setter writes only 1 or 0.
    return mView && mView->grayscale() != 0;
}

void cLeadImageFunctions::setGrayScale(bool on)
{
    if (mView)
        mView->setGrayscale(on ? 1 : 0);
}

qint32 cLeadImageFunctions::imgFileToArray(const QString &path, QByteArray &bytes)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("imgFileToArray"), StepRunner::Box::Status);
    run([&] {
        QFile file(path);
        // An empty path is reported as a missing file, the same as a path that does not exist.
        if (path.isEmpty() || !file.exists())
            throw PlatformError::standard(err::kFileNotFound);
        if (!file.open(QIODevice::ReadOnly))
            throw fileAccessError();
        // The length is taken before reading so that the read can be checked against it: a file
        // that yields fewer or more bytes than this is refused as error 75.
        const qint64 length = file.size();
        if (length > 0) {
            QByteArray data;
            // Running out of memory is turned into a PlatformError here, so a page too large to
            // hold is recorded with its own number.
            try {
                data = file.readAll();
            } catch (const std::bad_alloc &) {
                throw PlatformError::standard(err::kOutOfMemory);
            }
            if (data.size() != length || file.error() != QFileDevice::NoError)
                throw fileAccessError();
            // The caller's array is replaced only after the full read has passed its checks; a
            // failure above leaves it as it was.
            bytes = std::move(data);
        }
        file.close();
        if (length <= 0)
            throw PlatformError(1, QStringLiteral("File '") + path + QStringLiteral("' was empty."));
    });
    return run.result();
}

qint32 cLeadImageFunctions::imgDecryptArray(QByteArray &bytes, qint32 EncBytes)
{
    cClientHandlers handlers;
    // The helper shares this object's error object, so what it records can be read through ERRR()
    // like a failure of the steps here.
    handlers.setERRR(ERRR());
    return handlers.N5148F(bytes, EncBytes, 1);
}

qint32 cLeadImageFunctions::imgDecryptToArray(const QString &path, QByteArray &bytes, qint32 EncBytes)
{
    // Descrambling works in place, so it is done on a local array; if it fails halfway, the caller
    // never sees the partly treated bytes.
    QByteArray local;
    qint32 status = imgFileToArray(path, local);
    if (status == 0)
        status = imgDecryptArray(local, EncBytes);
    if (status == 0)
        bytes = std::move(local);
    return status;
}

qint32 cLeadImageFunctions::imgArrayToFile(const QByteArray &bytes, const QString &path)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("imgArrayToFile"), StepRunner::Box::Status);
    run([&] {
        QFile file(path);
        // Has to be asked before open(), which creates the file and would make the answer true
        // every time.
        const bool existed = file.exists();
        if (path.isEmpty() || !file.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw fileAccessError();
        // The permissions are narrowed while the new file is still empty, before the page bytes go
        // in. A file that was already there keeps the permissions it had.
        if (!existed)
            file.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        // Written bytes may still sit in QFile's buffer, so a full disk can show up only at
        // flush(); both results are checked.
        if (file.write(bytes) != bytes.size() || !file.flush())
            throw fileAccessError();
        file.close();
    });
    return run.result();
}

qint32 cLeadImageFunctions::imgDecryptToFile(const QString &path, QString &outPath, qint32 EncBytes)
{
    QByteArray bytes;
    qint32 status = imgFileToArray(path, bytes);
    if (status == 0)
        status = imgDecryptArray(bytes, EncBytes);
    if (status == 0) {
        StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("imgDecryptToFile"), StepRunner::Box::Status);
        run([&] {
            // Only a dot in the file name counts; one in a folder name would send the file elsewhere.
            const qsizetype slash = path.lastIndexOf(QLatin1Char('/'));
            const qsizetype dot = path.lastIndexOf(QLatin1Char('.'));
            // The dot must leave at least one character of file name before it. "/a/p.tif" has
            // slash 2 and dot 4 and gives "/a/p"; "/a/.tif" has dot 3 and is refused, since only
            // the folder would be left. With no dot at all, -1 fails the same test.
            if (dot <= slash + 1)
                throw PlatformError::standard(err::kInvalidArgument);
            outPath = path.left(dot);
        });
        status = run.result();
    }
    // outPath is already set at this point, so it keeps the derived path even when the write
    // fails.
    if (status == 0)
        status = imgArrayToFile(bytes, outPath);
    return status;
}

qint32 cLeadImageFunctions::LoadArrayToRaster(const QByteArray &bytes, Raster &raster)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("LoadArrayToRaster"), StepRunner::Box::Status);
    run([&] {
        // Decoding goes into a separate raster that is moved over at the end, so a decoder failure
        // cannot damage the one the caller holds.
        Raster fresh;
        try {
            fresh.loadFromMemory(bytes);
        } catch (const std::bad_alloc &) {
            throw PlatformError(1, QStringLiteral("Error allocating memory for image."));
        }
        raster = std::move(fresh);
    });
    return run.result();
}

qint32 cLeadImageFunctions::LoadImageFromArray(const QByteArray &bytes)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("LoadImageFromArray"), StepRunner::Box::Status);
    run([&] {
        // Fetched before decoding, so a missing view ends the step with error 91 without the cost
        // of decoding the page.
        RasterView &target = view();
        Raster fresh;
        try {
            // Unlike LoadArrayToRaster, this also passes the decoder a width bound taken from the
            // view.
            fresh.loadFromMemory(bytes, target.shownWidthBound());
        } catch (const std::bad_alloc &) {
            throw PlatformError(1, QStringLiteral("Error allocating memory for image."));
        }
        target.setRaster(std::move(fresh));
    });
    return run.result();
}

qint32 cLeadImageFunctions::LoadImageInViewer(const QString &path)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("LoadImageInViewer"), StepRunner::Box::Status);
    run([&] {
        RasterView &target = view();
        if (path.isEmpty()) {
            target.freeRaster();
            return;
        }
        Raster fresh;
        // The file goes to the decoder as it stands, with no descrambling; scrambled pages go
        // through imgDisplayEncryptedPage.
        fresh.loadFromFile(path);
        target.setRaster(std::move(fresh));
    });
    return run.result();
}

qint32 cLeadImageFunctions::imgDisplayEncryptedPageArray(QByteArray &bytes, qint32 EncBytes)
{
    // The caller's bytes are changed in place and stay descrambled even if the decoding fails.
    // Passing the same array in again would reverse the leading bytes back into their scrambled
    // order.
    qint32 status = imgDecryptArray(bytes, EncBytes);
    if (status == 0)
        status = LoadImageFromArray(bytes);
    return status;
}

qint32 cLeadImageFunctions::imgDisplayEncryptedPage(const QString &path, qint32 EncBytes, QByteArray *pageFile)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("imgDisplayEncryptedPage"), StepRunner::Box::Status);
    run([&] {
        if (path.isEmpty() || !QFileInfo(path).isFile())
            throw PlatformError(1, QStringLiteral("Invalid image file path: '") + path + QLatin1Char('\''));
    });
    // This step covers only the path check. The calls below run steps of their own and record
    // their own failures.
    if (run.result() != 0)
        return run.result();
    QByteArray bytes;
    qint32 status = imgFileToArray(path, bytes);
    if (status == 0)
        status = imgDisplayEncryptedPageArray(bytes, EncBytes);
    if (status == 0 && pageFile)
        *pageFile = std::move(bytes);
    return status;
}

bool cLeadImageFunctions::imgDisplayed()
{
    return mView && mView->raster().hasImage();
}

qint32 cLeadImageFunctions::imgZoomIn()
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("imgZoomIn"), StepRunner::Box::Status);
    run([&] {
        RasterView &target = view();
        // From a fit mode the steps start at the scale in effect.
        const double zoom = target.zoom();
        target.setFollowScale(true);
        target.setSizeMode(ViewGeometry::kZoom);
        // Each step is relative to the current zoom: 100 becomes 110, then 121. Zooming out from
        // 110 gives 99, so one step in and one out do not cancel exactly.
        target.setZoom(zoom + zoom * 0.1);
    });
    return run.result();
}

qint32 cLeadImageFunctions::imgZoomOut()
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("imgZoomOut"), StepRunner::Box::Status);
    run([&] {
        RasterView &target = view();
        const double zoom = target.zoom();
        target.setFollowScale(true);
        target.setSizeMode(ViewGeometry::kZoom);
        // The limit is tested on the zoom before the step: 10.5 still asks for 9.45, and after
        // that the value is passed back unchanged. The view leaves a fit mode in either case.
        target.setZoom(zoom > 10 ? zoom - zoom * 0.1 : zoom);
    });
    return run.result();
}

qint32 cLeadImageFunctions::imgFitWidth()
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("imgFitWidth"), StepRunner::Box::Status);
    run([&] {
        RasterView &target = view();
        target.setFollowScale(true);
        target.setSizeMode(ViewGeometry::kFitWidth);
    });
    return run.result();
}

qint32 cLeadImageFunctions::imgFitBest()
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("imgFitBest"), StepRunner::Box::Status);
    run([&] {
        RasterView &target = view();
        target.setFollowScale(true);
        target.setSizeMode(ViewGeometry::kFitWhole);
    });
    return run.result();
}

qint32 cLeadImageFunctions::imgFitHeight(QAction *button)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("imgFitHeight"), StepRunner::Box::Status);
    RasterView *held = nullptr;
    run([&] {
        RasterView &target = view();
        if (button)
            button->setChecked(true);
        target.setAutoRepaint(false);
        // Set only once repaint is off, so the recovery after the step acts only when there is
        // something to turn back on.
        held = &target;
        target.setSizeMode(ViewGeometry::kZoom);
        target.setFollowScale(true);
        // The client height over the source height, in the page's physical aspect and less the
        // horizontal bar's band when the page comes out wider than the view.
        if (target.srcRect().height() != 0)
            target.setZoom(target.viewGeometry().fitHeightZoom());
        target.setAutoRepaint(true);
    });
    // A failed step must not leave the view without repaint.
    if (run.result() != 0 && held)
        held->setAutoRepaint(true);
    return run.result();
}

qint32 cLeadImageFunctions::imgPan(QAction *button)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("imgPan"), StepRunner::Box::Status);
    run([&] {
        RasterView &target = view();
        // The button is touched after view() has succeeded, so it is not shown pressed for a mode
        // that could not be set.
        if (button)
            button->setChecked(true);
        target.setPanMode(true);
    });
    return run.result();
}

qint32 cLeadImageFunctions::imgSelection(QAction *button)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("imgSelection"), StepRunner::Box::Status);
    run([&] {
        RasterView &target = view();
        if (button)
            button->setChecked(true);
        target.setPanMode(false);
    });
    return run.result();
}

qint32 cLeadImageFunctions::imgRotateRight()
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("imgRotateRight"), StepRunner::Box::Status);
    run([&] {
        RasterView &target = view();
        // A quarter turn is written as 9000, positive to the right and negative to the left.
        target.rotateRaster(9000);
        target.setFollowScale(true);
    });
    return run.result();
}

qint32 cLeadImageFunctions::imgRotateLeft()
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("imgRotateLeft"), StepRunner::Box::Status);
    run([&] {
        RasterView &target = view();
        target.rotateRaster(-9000);
        target.setFollowScale(true);
    });
    return run.result();
}

qint32 cLeadImageFunctions::SaveCurrentView(const QString &name)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("SaveCurrentView"), StepRunner::Box::Status);
    run([&] {
        const std::array<float, 16> shown = view().displayValues();
        SavedView saved;
        saved.name = name;
        for (size_t i = 0; i < shown.size(); ++i)
            saved.values[i] = conv::toInt32(conv::roundHalfEven(double(shown[i])));
        mSavedViews.append(saved);
    });
    return run.result();
}

qint32 cLeadImageFunctions::RestoreSavedView(const QString &name)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("RestoreSavedView"), StepRunner::Box::Status);
    run([&] {
        if (mSavedViews.isEmpty())
            throw PlatformError(1, QStringLiteral("No views have been saved."));
        // The search runs from the oldest record, so saving a name again does not change what is
        // restored until ResetSavedViews clears the list.
        for (const SavedView &saved : std::as_const(mSavedViews)) {
            if (saved.name == name) {
                std::array<float, 16> values {};
                for (size_t i = 0; i < values.size(); ++i)
                    values[i] = float(saved.values[i]);
                view().setDisplayValues(values);
                return;
            }
        }
        throw PlatformError(1, QStringLiteral("Could not find a saved view named '") + name + QLatin1Char('\''));
    });
    return run.result();
}

qint32 cLeadImageFunctions::ResetSavedViews()
{
    mSavedViews.clear();
    return 0;
}

qint32 cLeadImageFunctions::EventHandler_MouseDown(bool pan, bool selection, const QPixmap &icon)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("EventHandler_MouseDown"), StepRunner::Box::Status);
    run([&] {
        RasterView &target = view();
        int pointer = RasterView::kPointerDefault;
        // Pan wins when both flags are set. The repaint and grayscale settings are read before
        // they are switched off, because mouse-up puts exactly these values back.
        if (pan) {
            mHeldRepaint = target.autoRepaint();
            target.setAutoRepaint(false);
            if (mFastPanning) {
                mHeldGrayscale = target.grayscale();
                target.setGrayscale(0);
            }
            mPanHeld = true;
            pointer = RasterView::kPointerSizeAll;
        } else if (selection) {
            target.setRubberBandEnabled(true);
            pointer = RasterView::kPointerCross;
        }
        if (pan || selection) {
            if (!icon.isNull()) {
                // A given icon overrides the pointer chosen above; it is handed to the view before
                // the pointer is switched to the custom kind.
                target.setMouseIcon(icon);
                pointer = RasterView::kPointerCustom;
            }
            target.setMousePointer(pointer);
        }
    });
    return run.result();
}

qint32 cLeadImageFunctions::EventHandler_MouseUp(bool pan, bool selection)
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("EventHandler_MouseUp"), StepRunner::Box::Status);
    run([&] {
        RasterView &target = view();
        if (pan || selection)
            target.setMousePointer(RasterView::kPointerDefault);
        // Only what a pan mouse-down held goes back; a stray mouse-up leaves the view's display as it is.
        if (pan && mPanHeld) {
            // Cleared first, so a second mouse-up does not write the held values again.
            mPanHeld = false;
            if (mFastPanning)
                target.setGrayscale(mHeldGrayscale);
            // Repaint comes back last, after the grayscale change, and to its earlier value, which
            // may have been off.
            target.setAutoRepaint(mHeldRepaint);
        }
    });
    return run.result();
}

qint32 cLeadImageFunctions::EventHandler_RubberBand()
{
    StepRunner run(*ERRR(), nullptr, kPrefix + QStringLiteral("EventHandler_RubberBand"), StepRunner::Box::Status);
    RasterView *held = nullptr;
    run([&] {
        RasterView &target = view();
        held = &target;
        // Rubber band zoom is off only while zoomToRect runs. It is turned on afterwards whatever
        // it was before, also after a failure.
        target.setRubberBandZoom(false);
        target.zoomToRect(QRectF(target.rubberBandRect()));
        target.setRubberBandZoom(true);
    });
    if (run.result() != 0 && held)
        held->setRubberBandZoom(true);
    return run.result();
}

} // namespace scrivio
