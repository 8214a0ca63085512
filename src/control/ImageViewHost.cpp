// ImageView's own members: the host interface forwards to ImageViewPrivate through one guard, so
// that no exception reaches the host; the host contract (initialisation on first show, the end on
// the window's close, the NOTIFY and busy signals) lives here too.

#include "ImageView_p.h"
#include "PlatformError.h"
#include "TransferDriver.h"
#include "cErrObject.h"

#include <QCloseEvent>
#include <QEvent>

#include <exception>

namespace scrivio
{

namespace
{

    // Start of the source names the three helpers below build; hostCall files a failure under such
    // a name.
    const QString kPrefix = QStringLiteral("ScrivioInet.ImageView.");

    // Source of a failed put: letSource("Page") gives ScrivioInet.ImageView.Page(Property Let).
    QString letSource(const char *property)
    {
        return kPrefix + QString::fromLatin1(property) + QStringLiteral("(Property Let)");
    }

    QString getSource(const char *property)
    {
        return kPrefix + QString::fromLatin1(property) + QStringLiteral("(Property Get)");
    }

    // Source of a method or an event handler, without a suffix: callSource("Clear") gives
    // ScrivioInet.ImageView.Clear.
    QString callSource(const char *name)
    {
        return kPrefix + QString::fromLatin1(name);
    }

} // namespace

// ---------------------------------------------------------------------------------------------
// The guard and the host contract

void ImageViewPrivate::hostCall(const QString &source, const std::function<void()> &body)
{
    // A body that succeeds returns from inside the try, so the reporting below runs only after a
    // handler has filled failure. Handlers turn whatever was thrown into a PlatformError, which
    // gives the error object one kind of record to take.
    PlatformError failure;
    try {
        body();
        // Stands inside the try on purpose: an exception that comes out of the notifications is
        // treated like a failure of the body itself.
        notifyChanges();
        return;
    } catch (const PlatformError &e) {
        // While mThrowingPuts is above zero the failure goes on to the caller, and nothing is
        // pushed or signalled here. The other two handlers do the same after converting, so such a
        // caller has PlatformError as the one type to catch.
        if (mThrowingPuts > 0)
            throw;
        failure = e;
    } catch (const std::exception &e) {
        // A standard exception carries no error number, so it gets 1, with what() read in the
        // local 8-bit encoding as its description.
        failure = PlatformError(1, QString::fromLocal8Bit(e.what()));
        if (mThrowingPuts > 0)
            throw failure;
    } catch (...) {
        failure = PlatformError(1, QStringLiteral("Unexpected failure"));
        if (mThrowingPuts > 0)
            throw failure;
    }
    try {
        // Push comes first because errorOccurred takes number, source and description back from
        // the error object. The notifications run again here since a body can change state before
        // it fails: setPage stores mPage before it loads, so a load that throws still leaves a
        // page change to announce.
        errs().Push(failure, source, true);
        notifyChanges();
        Q_EMIT q->errorOccurred(errs().Number(), errs().Source(), errs().Description());
    } catch (...) {
        // A host's handler that throws is its own fault; it does not travel back through the control.
    }
}

void ImageViewPrivate::ensureInitialised()
{
    // The first flag makes repeated calls cheap; the second keeps a later show or load from
    // setting up a control that has already ended.
    if (mInitialised || mTerminated)
        return;
    InitProperties();
}

void ImageViewPrivate::notifyChanges()
{
    // Returns before the notified values are touched. A change made while signals are blocked
    // therefore stays pending and is announced by the first guarded call after they are unblocked.
    if (mTerminated || q->signalsBlocked())
        return;
    // Current values are compared with the last ones announced, so a call that changes nothing
    // stays silent. If 0 and 1 were announced for document and page and a body leaves 12 and 1,
    // docIDChanged(12) goes out and currentPageChanged does not.
    const qint32 docID = mDocID;
    const qint32 page = mPage;
    const qint32 count = PageCount();
    const bool busy = !isIdle();
    if (docID != mNotifiedDocID) {
        // Recorded before the signal, here and in the blocks below: a slot may call back into the
        // control, and that nested call would otherwise find the same difference and announce it a
        // second time.
        mNotifiedDocID = docID;
        Q_EMIT q->docIDChanged(docID);
    }
    if (page != mNotifiedPage) {
        mNotifiedPage = page;
        Q_EMIT q->currentPageChanged(page);
    }
    if (count != mNotifiedPageCount) {
        mNotifiedPageCount = count;
        Q_EMIT q->pageCountChanged(count);
    }
    if (busy != mNotifiedBusy) {
        mNotifiedBusy = busy;
        Q_EMIT q->busyChanged(busy);
    }
}

void ImageViewPrivate::watchWindow()
{
    // window() is the top-level ancestor, or the control itself while it has no parent, so the
    // answer changes when the control is moved. That is why this runs on each show and on a parent
    // change, and does nothing while the window is the same.
    QWidget *window = q->window();
    if (window == mWatchedWindow)
        return;
    // The filter moves with the control; without the removal, events of a window it has left would
    // still pass through here.
    if (mWatchedWindow)
        mWatchedWindow->removeEventFilter(this);
    mWatchedWindow = window;
    if (window)
        window->installEventFilter(this);
}

bool ImageViewPrivate::windowEvent(QObject *watched, QEvent *event)
{
    // Other objects, other events and a control that has ended are left to normal delivery.
    if (watched != mWatchedWindow || event->type() != QEvent::Close || mTerminated)
        return false;
    // The window decides first (a host may refuse the close); the control ends only when the close
    // goes through, before the window hides and Qt's last-window rule may end the application.
    // Delivered here, the event does not travel on.
    static_cast<QObject *>(watched)->event(event);
    // A refused close leaves the control running, and the next close is handled the same way.
    if (event->isAccepted())
        Terminate();
    return true;
}

void ImageViewPrivate::showEvent(QShowEvent *)
{
    // Runs on each show, not just the first: the window may have changed in between, while
    // initialisation returns at once when it is already done.
    watchWindow();
    ensureInitialised();
}

// ---------------------------------------------------------------------------------------------
// Life

ImageView::ImageView(QWidget *parent)
    : QWidget(parent)
{
    // Events that building the children sends the control find no inside yet.
    d = std::make_unique<ImageViewPrivate>(this);
}

ImageView::~ImageView()
{
    // Only releases: the host hears nothing more from the control.
    blockSignals(true);
    // Calls the private Terminate directly, since hostCall would record and signal a failure. The
    // empty handler is needed because an exception that leaves a destructor ends the program.
    try {
        d->Terminate();
    } catch (...) {
    }
    // reset() sets d to null before it deletes the object, so an event that arrives during the
    // deletion finds no d in event() and goes to QWidget. This happens while the object is still
    // an ImageView, before QWidget's destructor deletes the child widgets.
    d.reset();
}

void ImageView::Terminate()
{
    d->hostCall(callSource("UserControl_Terminate"), [&] { d->Terminate(); });
}

bool ImageView::isTerminated() const
{
    return d->isTerminated();
}

bool ImageView::isIdle() const
{
    return d->isIdle();
}

void ImageView::setAmbient(const Ambient &ambient)
{
    d->setAmbient(ambient);
}

const Ambient &ImageView::ambient() const
{
    return d->ambient();
}

void ImageView::AmbientChanged(const QString &name)
{
    d->hostCall(callSource("UserControl_AmbientChanged"), [&] { d->AmbientChanged(name); });
}

QColor ImageView::backgroundColor() const
{
    return ImageViewPrivate::shownColor(d->mBackColor);
}

void ImageView::setBackgroundColor(const QColor &color)
{
    // Goes through the public put instead of the field, so that the guard and the record of early
    // puts apply here as they do to BackColor.
    setBackColor(ImageViewPrivate::oleColor(color));
}

QColor ImageView::foregroundColor() const
{
    return ImageViewPrivate::shownColor(d->mForeColor);
}

void ImageView::setForegroundColor(const QColor &color)
{
    setForeColor(ImageViewPrivate::oleColor(color));
}

QAction *ImageView::commandAction(const QString &name) const
{
    return d->commandAction(name);
}

// ---------------------------------------------------------------------------------------------
// Events

bool ImageView::event(QEvent *event)
{
    // A hidden control is skipped because its next show calls watchWindow anyway. The test of d
    // covers events that arrive before the constructor has made it or after the destructor has
    // released it.
    if (event->type() == QEvent::ParentChange && d && isVisible())
        d->watchWindow();
    // result counts only when handled is true. If controlEvent throws before it returns, handled
    // stays false and the event takes QWidget's normal path.
    bool result = false;
    bool handled = false;
    // Passing events through the guard also runs the notifications, so a state change made outside
    // a host call is announced at the latest with the next event. What controlEvent leaves alone
    // goes to QWidget::event, which calls the handlers below, each under a source name of its own.
    if (d)
        d->hostCall(callSource("UserControl_Event"), [&] { handled = d->controlEvent(event, result); });
    return handled ? result : QWidget::event(event);
}

void ImageView::resizeEvent(QResizeEvent *event)
{
    QWidget::resizeEvent(event);
    d->hostCall(callSource("UserControl_Resize"), [&] { d->resizeEvent(event); });
}

void ImageView::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    d->hostCall(callSource("UserControl_Show"), [&] { d->showEvent(event); });
}

void ImageView::mousePressEvent(QMouseEvent *event)
{
    // QWidget's own handler, which would ignore the event and let it go on to the parent, is not
    // called. The mouse and key handlers thus leave acceptance to the private part.
    d->hostCall(callSource("UserControl_MouseDown"), [&] { d->mousePressEvent(event); });
}

void ImageView::mouseReleaseEvent(QMouseEvent *event)
{
    d->hostCall(callSource("UserControl_Click"), [&] { d->mouseReleaseEvent(event); });
}

void ImageView::mouseDoubleClickEvent(QMouseEvent *event)
{
    d->hostCall(callSource("UserControl_DblClick"), [&] { d->mouseDoubleClickEvent(event); });
}

void ImageView::keyPressEvent(QKeyEvent *event)
{
    d->hostCall(callSource("UserControl_KeyDown"), [&] { d->keyPressEvent(event); });
}

void ImageView::keyReleaseEvent(QKeyEvent *event)
{
    d->hostCall(callSource("UserControl_KeyUp"), [&] { d->keyReleaseEvent(event); });
}

// ---------------------------------------------------------------------------------------------
// Host interface: methods

void ImageView::Refresh()
{
    d->hostCall(callSource("Refresh"), [&] { d->Refresh(); });
}

void ImageView::clearCache()
{
    d->hostCall(callSource("clearCache"), [&] { d->clearCache(); });
}

qint32 ImageView::Clear()
{
    // Stays 0 when the body throws; the host learns of the failure through errorOccurred.
    qint32 result = 0;
    d->hostCall(callSource("Clear"), [&] { result = d->Clear(); });
    return result;
}

qint32 ImageView::LoadDocumentByDocID(qint32 DocID, qint16 PageNum, const QString &EngineAddress)
{
    qint32 result = 0;
    d->hostCall(callSource("LoadDocumentByDocID"), [&] {
        // Lets a host load before the first show. It shares the guarded body with the load, so a
        // failing initialisation skips the load and is reported under LoadDocumentByDocID.
        d->ensureInitialised();
        result = d->LoadDocumentByDocID(DocID, PageNum, EngineAddress);
    });
    return result;
}

qint32 ImageView::GetLastError(
    QVariant &Number, QVariant &Source, QVariant &Description, QVariant &HelpFile, QVariant &HelpContext)
{
    // Bypasses hostCall, which would run the notifications and could push a new failure onto the
    // error object while it is being asked about. The shorter overloads serve callers that leave
    // out trailing arguments.
    return d->GetLastError(Number, Source, Description, HelpFile, HelpContext);
}

qint32 ImageView::GetLastError(QVariant &Number, QVariant &Source, QVariant &Description, QVariant &HelpFile)
{
    return d->GetLastError(Number, Source, Description, HelpFile);
}

qint32 ImageView::GetLastError(QVariant &Number, QVariant &Source, QVariant &Description)
{
    return d->GetLastError(Number, Source, Description);
}

qint32 ImageView::GetLastError(QVariant &Number, QVariant &Source)
{
    return d->GetLastError(Number, Source);
}

qint32 ImageView::GetLastError(QVariant &Number)
{
    return d->GetLastError(Number);
}

// ---------------------------------------------------------------------------------------------
// Host interface: properties. A get runs under the guard and gives the type's empty value when it
// fails; a put of a persisted property before the control is initialised is remembered, so that the
// new-control initialisation keeps it.

#define SCRIVIO_HOST_GET(Type, Name)                                                                                   \
    Type ImageView::Name() const                                                                                       \
    {                                                                                                                  \
        Type value {};                                                                                                 \
        d->hostCall(getSource(#Name), [&] { value = d->Name(); });                                                     \
        return value;                                                                                                  \
    }

// With NoR and setNoR this defines ImageView::setNoR(bool) and files failures under NoR(Property
// Let). The name is appended before the setter runs, so a put that is then refused is remembered
// too, and two early puts append it twice.
#define SCRIVIO_HOST_PUT(Type, Name, Setter)                                                                           \
    void ImageView::Setter(Type value)                                                                                 \
    {                                                                                                                  \
        d->hostCall(letSource(#Name), [&] {                                                                            \
            if (!d->mInitialised)                                                                                      \
                d->mHostSet.append(QStringLiteral(#Name));                                                             \
            d->Setter(value);                                                                                          \
        });                                                                                                            \
    }

// A failing get returns Type {}: 0, false, an empty string or an enum of value 0. Types with a get
// line and no put line are read-only for the host, except DocID and Page, whose puts follow the
// list.
SCRIVIO_HOST_GET(QString, MachineName)
SCRIVIO_HOST_GET(QString, UserLogin)
SCRIVIO_HOST_GET(bool, NoR)
SCRIVIO_HOST_PUT(bool, NoR, setNoR)
SCRIVIO_HOST_GET(qint16, PrintPageCount)
SCRIVIO_HOST_GET(QString, PrintPageSelection)
SCRIVIO_HOST_GET(qint32, DocID)
SCRIVIO_HOST_GET(qint32, Page)
SCRIVIO_HOST_GET(qint32, PageCount)
SCRIVIO_HOST_GET(bool, DfPrintAllPages)
SCRIVIO_HOST_PUT(bool, DfPrintAllPages, setDfPrintAllPages)
SCRIVIO_HOST_GET(ImageView::fpPaperSize, DfPrintPaperSize)
SCRIVIO_HOST_PUT(ImageView::fpPaperSize, DfPrintPaperSize, setDfPrintPaperSize)
SCRIVIO_HOST_GET(ImageView::fpPageNumStyle, PrintPageNumStyle)
SCRIVIO_HOST_PUT(ImageView::fpPageNumStyle, PrintPageNumStyle, setPrintPageNumStyle)
SCRIVIO_HOST_GET(bool, ThumbsAvailable)
SCRIVIO_HOST_PUT(bool, ThumbsAvailable, setThumbsAvailable)
SCRIVIO_HOST_GET(bool, PrintCancelJob)
SCRIVIO_HOST_PUT(bool, PrintCancelJob, setPrintCancelJob)
SCRIVIO_HOST_GET(qint16, PrintCapFontSize)
SCRIVIO_HOST_PUT(qint16, PrintCapFontSize, setPrintCapFontSize)
SCRIVIO_HOST_GET(bool, PrintPageNums)
SCRIVIO_HOST_PUT(bool, PrintPageNums, setPrintPageNums)
SCRIVIO_HOST_GET(QString, PrintImageDesc)
SCRIVIO_HOST_PUT(const QString &, PrintImageDesc, setPrintImageDesc)
SCRIVIO_HOST_GET(bool, PrintCoverSheet)
SCRIVIO_HOST_PUT(bool, PrintCoverSheet, setPrintCoverSheet)
SCRIVIO_HOST_GET(QString, PrintUserName)
SCRIVIO_HOST_PUT(const QString &, PrintUserName, setPrintUserName)
SCRIVIO_HOST_GET(QString, PrintItemDesc)
SCRIVIO_HOST_PUT(const QString &, PrintItemDesc, setPrintItemDesc)
SCRIVIO_HOST_GET(QString, PrintFee)
SCRIVIO_HOST_PUT(const QString &, PrintFee, setPrintFee)
SCRIVIO_HOST_GET(QString, Delimiter)
SCRIVIO_HOST_PUT(const QString &, Delimiter, setDelimiter)
SCRIVIO_HOST_GET(QString, PublicKey)
SCRIVIO_HOST_PUT(const QString &, PublicKey, setPublicKey)
SCRIVIO_HOST_GET(qint32, EncBytes)
SCRIVIO_HOST_PUT(qint32, EncBytes, setEncBytes)
SCRIVIO_HOST_GET(QString, PrintCaption)
SCRIVIO_HOST_PUT(const QString &, PrintCaption, setPrintCaption)
SCRIVIO_HOST_GET(QString, EngineAddress)
SCRIVIO_HOST_PUT(const QString &, EngineAddress, setEngineAddress)
SCRIVIO_HOST_GET(qint32, FetchDelay)
SCRIVIO_HOST_PUT(qint32, FetchDelay, setFetchDelay)
SCRIVIO_HOST_GET(qint32, ResizeDelay)
SCRIVIO_HOST_PUT(qint32, ResizeDelay, setResizeDelay)
SCRIVIO_HOST_GET(qint32, PrefetchPages)
SCRIVIO_HOST_PUT(qint32, PrefetchPages, setPrefetchPages)
SCRIVIO_HOST_GET(ImageView::BorderStyleConstants, BorderStyle)
SCRIVIO_HOST_PUT(ImageView::BorderStyleConstants, BorderStyle, setBorderStyle)
SCRIVIO_HOST_GET(ImageView::LogEventLevel, MinLogLevel)
SCRIVIO_HOST_PUT(ImageView::LogEventLevel, MinLogLevel, setMinLogLevel)
SCRIVIO_HOST_GET(QString, LogFileName)
SCRIVIO_HOST_PUT(const QString &, LogFileName, setLogFileName)
SCRIVIO_HOST_GET(bool, BookmarkAvailable)
SCRIVIO_HOST_PUT(bool, BookmarkAvailable, setBookmarkAvailable)
SCRIVIO_HOST_GET(quint32, BackColor)
SCRIVIO_HOST_PUT(quint32, BackColor, setBackColor)
SCRIVIO_HOST_GET(quint32, ForeColor)
SCRIVIO_HOST_PUT(quint32, ForeColor, setForeColor)
SCRIVIO_HOST_GET(bool, Enabled)
SCRIVIO_HOST_PUT(bool, Enabled, setEnabledProperty)
SCRIVIO_HOST_GET(QFont, Font)
SCRIVIO_HOST_PUT(const QFont &, Font, setFontProperty)
SCRIVIO_HOST_GET(QString, KeyBindings)
SCRIVIO_HOST_PUT(const QString &, KeyBindings, setKeyBindings)

#undef SCRIVIO_HOST_GET
#undef SCRIVIO_HOST_PUT

// DocID and Page load; a control no container initialised is initialised first.
void ImageView::setDocID(qint32 value)
{
    // Initialisation precedes the load, and unlike the puts above nothing is added to mHostSet.
    // Setting the number already shown still initialises the control but loads nothing.
    d->hostCall(letSource("DocID"), [&] {
        d->ensureInitialised();
        d->setDocID(value);
    });
}

void ImageView::setPage(qint32 value)
{
    // The value is narrowed to 16 bits inside the guard: 40000 raises overflow, which is recorded
    // under Page(Property Let) while mPage keeps its old value.
    d->hostCall(letSource("Page"), [&] {
        d->ensureInitialised();
        d->setPage(value);
    });
}

} // namespace scrivio
