/*
 * Carries pages between the control, reached through ThumbnailHost, and the one thumbnail window.
 * ShowThumbNails fills the window with placeholders and starts its load timer; the window then
 * asks for the pages in view, the host loads them, and PostImageToThumbnail reads the file and
 * hands the bytes to the decoder. The result returns to decoded() on the owning thread and
 * replaces the placeholder. The document number ties these steps together: a result is dropped
 * unless the window still holds the document it was submitted for.
 */
#include "ThumbnailFeed.h"

#include "AppInfo.h"
#include "Conversions.h"
#include "PlatformError.h"
#include "Prompter.h"
#include "RasterImageList.h"
#include "StepRunner.h"
#include "ThumbnailHost.h"
#include "cErrObject.h"
#include "cLeadImageFunctions.h"
#include "dlgThumbs.h"

#include <QJsonArray>
#include <QWindow>

namespace scrivio
{

namespace
{
    // Builds the name a StepRunner records errors under: "ShowThumbNails" becomes
    // "ScrivioInet.ImageView.ShowThumbNails".
    QString controlProc(const char *name)
    {
        return QStringLiteral("ScrivioInet.ImageView.") + QLatin1String(name);
    }

    // Makes the window system's owner of the thumbnail window the control's top-level window (a
    // transient parent; the feed keeps owning the object itself).
    void ownedByControlWindow(QWidget &window, QWidget *owner)
    {
        if (!owner || owner == &window)
            return;
        // windowHandle() is null until a widget has a native window, and winId() makes one.
        // Without these two calls a window that has not been shown yet would get no transient
        // parent.
        owner->winId();
        window.winId();
        if (owner->windowHandle() && window.windowHandle())
            window.windowHandle()->setTransientParent(owner->windowHandle());
    }

    // The window state as the platform numbers it: 0 normal, 1 minimised, 2 maximised.
    int windowStateNumber(const QWidget &window)
    {
        // Tested first because a window minimised from the maximised state carries both flags; it
        // counts as 1.
        if (window.isMinimized())
            return 1;
        if (window.isMaximized())
            return 2;
        return 0;
    }
} // namespace

ThumbnailFeed::ThumbnailFeed(ThumbnailHost &host)
    : mHost(host)
{
    mDecoder.setOnSettled([this] { mHost.thumbDecodesSettled(); });
}

ThumbnailFeed::~ThumbnailFeed()
{
    unload();
}

qint32 ThumbnailFeed::ShowThumbNails()
{
    StepRunner run(mHost.thumbErrors(), mHost.thumbPrompter(), controlProc("ShowThumbNails"), StepRunner::Box::OK);
    qint32 result = 0;
    run([&] {
        mHost.thumbDebugWrite(QStringLiteral("ShowThumbNails begin"));
        double aspect = dlgThumbs::kDefaultAspect;
        const QSize bitmap = mHost.thumbViewBitmapSize();
        // Height over width, in single precision: a 1700 by 2200 bitmap gives about 1.294. Without
        // a bitmap the default shape stands, which also avoids a division by zero.
        if (bitmap.width() > 0 && bitmap.height() > 0)
            aspect = double(float(bitmap.height())) / double(float(bitmap.width()));
        mHost.thumbDebugWrite(QStringLiteral("ShowThumbNails - fThumbNails is ")
            + (mWindow ? QStringLiteral("dlgThumbs") : QStringLiteral("Nothing")));
        if (!mWindow) {
            mWindow = std::make_unique<dlgThumbs>();
            dlgThumbs *w = mWindow.get();
            // Named after the control's field, as the view is "lvrImage".
            w->setObjectName(QStringLiteral("fThumbNails"));
            w->setPrompter(mHost.thumbPrompter());
            QObject::connect(w, &dlgThumbs::ItemSelected, w, [this](qint16 page) { fThumbNails_ItemSelected(page); });
            QObject::connect(
                w, &dlgThumbs::LoadThumbImage, w, [this](qint16 page) { fThumbNails_LoadThumbImage(page); });
            QObject::connect(
                w, &dlgThumbs::PrintSelection, w, [this](QList<qint16> &pages) { fThumbNails_PrintSelection(pages); });
            // The error object and helpers go in before anything loads the form, since hWnd()
            // below already runs the load steps that report through them.
            w->setERRR(&mHost.thumbErrors());
            w->setUts(mHost.thumbUtilities());
            w->setLeadHelp(mHost.thumbImaging());
            // A tool window of the control's window: it floats above it, and it does not keep the
            // application alive once the control's window has closed.
            w->setWindowFlags((w->windowFlags() & ~Qt::WindowType_Mask) | Qt::Tool);
        }
        ownedByControlWindow(*mWindow, mHost.thumbOwnerWindow());
        dlgThumbs &w = *mWindow;
        const qint32 docID = mHost.thumbDocID();
        mHost.thumbDebugWrite(QStringLiteral("mDocID=%1").arg(docID));
        mHost.thumbDebugWrite(QStringLiteral("fThumbNails.DocID=%1").arg(w.DocID()));
        mHost.thumbDebugWrite(QStringLiteral(".hWnd=%1").arg(quint64(w.hWnd())));
        mHost.thumbDebugWrite(
            QStringLiteral(".Visible=") + (w.isVisible() ? QStringLiteral("True") : QStringLiteral("False")));
        mHost.thumbDebugWrite(QStringLiteral(".WindowState=%1").arg(windowStateNumber(w)));
        if (w.DocID() == docID) {
            // The window already holds this document: bring it up as it is, out of the task bar
            // when it was minimised (keeping it maximised if it was).
            if (w.isMinimized())
                w.setWindowState(w.windowState() & ~Qt::WindowMinimized);
            if (!w.isVisible())
                w.show();
            w.raise();
            w.activateWindow();
            return;
        }
        // Clear() sets the window's document number to 0, so the new number has to be set after
        // it. Decodes still running for the former document then fail the comparison in decoded().
        w.Clear();
        w.setDocID(docID);
        result = w.LoadThumbWithEmptyItems(conv::toInt16(double(mHost.thumbPageCount())), aspect, true);
        if (result == 0) {
            w.showNormal();
            w.raise();
            w.activateWindow();
            w.StartLoadTimer();
        }
    });
    return run.result() != 0 ? run.result() : result;
}

qint32 ThumbnailFeed::PostImageToThumbnail(qint32 page)
{
    StepRunner run(
        mHost.thumbErrors(), mHost.thumbPrompter(), controlProc("PostImageToThumbnail"), StepRunner::Box::OK);
    qint32 result = 0;
    run([&] {
        const QStringList &paths = mHost.thumbPagePaths();
        // Element 0 is unused, so 11 entries cover pages 1 to 10: page 10 passes and page 11
        // returns quietly. A negative page raises an error only when a window and paths exist.
        if (!mWindow || paths.isEmpty() || page > paths.size() - 1)
            return;
        if (page < 0)
            throw PlatformError::standard(err::kSubscript);
        const QString path = paths.at(page);
        const QString text = QStringLiteral("Page %1").arg(page);
        QByteArray bytes;
        cLeadImageFunctions *imaging = mHost.thumbImaging();
        const qint32 status = imaging ? imaging->imgDecryptToArray(path, bytes, mHost.thumbEncBytes()) : 1;
        if (status != 0) {
            if (Prompter *prompter = mHost.thumbPrompter()) {
                prompter->ask(QStringLiteral("An error occurred while decompressing page %1").arg(page),
                    Prompter::Buttons::OK,
                    Prompter::Icon::None,
                    AppInfo::title());
            }
            result = status;
            return;
        }
        // Decoded and fitted off this thread; the item is filled when the result comes back.
        const qint32 docID = mWindow->DocID();
        const qint16 item = conv::toInt16(double(page));
        // The document number and item are captured by value because the window may have changed
        // document by the time the result arrives. The box is read here, on the thread that owns
        // the window, not in the worker.
        mDecoder.submit(std::move(bytes), mWindow->thumbBox(), [this, docID, item, text](const auto &r) {
            decoded(docID, item, text, r);
        });
    });
    // Stands outside the run so that the flag is cleared after an early return or an error too; a
    // flag left set would mark the page as still wanted.
    QList<bool> &flags = mHost.thumbRequests();
    if (page >= 0 && page < flags.size())
        flags[page] = false;
    return run.result() != 0 ? run.result() : result;
}

void ThumbnailFeed::decoded(qint32 docID, qint16 page, const QString &text, const ThumbnailDecoder::Result &result)
{
    if (!mWindow || mWindow->DocID() != docID)
        return;
    if (result.error) {
        // Recorded as the decode on this thread records it; the placeholder stays and is asked
        // for again by the window's next load run.
        StepRunner run(mHost.thumbErrors(),
            nullptr,
            QStringLiteral("cLeadImageFunctions.LoadArrayToRaster"),
            StepRunner::Box::Status);
        // The error came back from the worker as a value; throwing it again inside a run has it
        // recorded like one raised on this thread.
        run([&] { throw *result.error; });
        return;
    }
    mWindow->LoadThumbItemFromImage(result.image, page, text);
}

void ThumbnailFeed::fThumbNails_ItemSelected(qint16 page)
{
    try {
        // A placeholder's value is 0, so picking a page that has not arrived yet does nothing.
        if (page > 0)
            mHost.thumbLoadPage(page, false, false);
    } catch (const std::exception &) {
        // Picking a thumbnail ignores every failure; LoadPage has reported its own.
    }
}

void ThumbnailFeed::fThumbNails_LoadThumbImage(qint16 page)
{
    mHost.thumbLoadPage(page, false, true);
}

void ThumbnailFeed::fThumbNails_PrintSelection(QList<qint16> &pages)
{
    mHost.thumbPrintPages(pages);
}

void ThumbnailFeed::clearWindow()
{
    // Comes before the window is emptied, so that no result still under way can fill a window that
    // has been cleared.
    mDecoder.discardPending();
    if (!mWindow)
        return;
    mWindow->Clear();
    mWindow->hide();
}

void ThumbnailFeed::unload()
{
    mDecoder.discardPending();
    if (!mWindow)
        return;
    // Stores the window's settings while the object is whole; the destructor's own call of
    // unload() then returns at once. A later ShowThumbNails would create a new window.
    mWindow->unload();
    mWindow.reset();
}

bool ThumbnailFeed::isLoadTimerActive() const
{
    return mWindow && mWindow->isLoadTimerActive();
}

bool ThumbnailFeed::isLoadPending() const
{
    return mWindow && mWindow->isLoadPending();
}

QJsonObject ThumbnailFeed::state() const
{
    QJsonObject state {{QStringLiteral("window"), bool(mWindow)}};
    if (!mWindow)
        return state;
    QJsonArray loaded;
    for (qint16 page : mWindow->loadedPages())
        loaded.append(page);
    state.insert(QStringLiteral("visible"), mWindow->isVisible());
    state.insert(QStringLiteral("docID"), mWindow->DocID());
    state.insert(QStringLiteral("items"), mWindow->imlThumbs()->count());
    state.insert(QStringLiteral("loaded"), loaded);
    return state;
}

} // namespace scrivio
