/*
 * Carries out the host's property gets and puts on the control's private state, normally inside
 * the hostCall guard, which turns a thrown PlatformError into a recorded error. Puts with a range
 * or format rule check before they store, so a refused value leaves the old one in force. Several
 * properties have no field of their own: the delays live in the timers, the log settings in the
 * log object and the key bindings in the key map. Putting a document or page number starts a load
 * instead of a change notice; in the other puts that notice comes last, once the value has been
 * applied.
 */
#include "Conversions.h"
#include "ImageView_p.h"
#include "KeyMap.h"
#include "PlatformError.h"
#include "cErrObject.h"
#include "cLogEvent.h"
#include "cUtilities.h"

#include <QApplication>
#include <QTimer>

#include <cmath>

// The host's property accessors: each put stores its value and notifies (PropertyChanged)
// unless its rule says otherwise.

namespace scrivio
{

QString ImageViewPrivate::MachineName() const
{
    // Empty means the utilities object does not exist yet, <ERROR> that the lookup failed.
    // Catching here keeps a failed lookup from being recorded as a failed get.
    if (!mUtilities)
        return {};
    try {
        return cUtilities::GetWorkstationID();
    } catch (...) {
        return QStringLiteral("<ERROR>");
    }
}

QString ImageViewPrivate::UserLogin() const
{
    if (!mUtilities)
        return {};
    try {
        return cUtilities::GetNTLogin();
    } catch (...) {
        return QStringLiteral("<ERROR>");
    }
}

void ImageViewPrivate::setDocID(qint32 value)
{
    // With document 12 loaded, 12 again does nothing and 15 loads document 15 at page 1.
    if (value != mDocID)
        LoadDocumentByDocID(value, 1, QString());
}

void ImageViewPrivate::setPage(qint32 value)
{
    // Throws 6 (overflow) outside -32768..32767; nothing is loaded then.
    mPage = conv::toInt16(double(value));
    // The load gets a copy, so its argument is never an alias of mPage. There is no test for an
    // unchanged page: putting the same number loads it again.
    qint16 page = mPage;
    bool delayed = false;
    LoadPage(page, delayed, false);
}

qint32 ImageViewPrivate::PageCount() const
{
    // The higher of the stored count and the last index of mPagePaths, whose entry 0 is not
    // counted as a page. Six entries and a stored 3 give 5; three entries and a stored 3 give 3.
    qint32 count = mPageCount;
    try {
        const qint32 highest = qint32(mPagePaths.size()) - 1;
        if (!mPagePaths.isEmpty() && highest > count)
            count = highest;
    } catch (const PlatformError &e) {
        // Recorded here instead of thrown, because notifyChanges asks for the count after guarded
        // calls and a throw would make an unrelated call fail.
        errs().Push(e, QStringLiteral("ScrivioInet.ImageView.PageCount(Property Get)"), true);
    }
    return count;
}

void ImageViewPrivate::setDfPrintAllPages(bool value)
{
    mDfPrintAllPages = value;
    PropertyChanged(QStringLiteral("DfPrintAllPages"));
}

void ImageViewPrivate::setDfPrintPaperSize(ImageView::fpPaperSize value)
{
    mDfPrintPaperSize = value;
    PropertyChanged(QStringLiteral("DfPrintPaperSize"));
}

void ImageViewPrivate::setPrintPageNumStyle(ImageView::fpPageNumStyle value)
{
    mPrintPageNumStyle = value;
    PropertyChanged(QStringLiteral("PrintPageNumStyle"));
}

void ImageViewPrivate::setThumbsAvailable(bool value)
{
    // An unchanged value returns before the toolbar is set up again and before any notice; most
    // puts here notify even then.
    if (value == mThumbsAvailable)
        return;
    mThumbsAvailable = value;
    tlbImage_Init();
    UpdateUI();
    PropertyChanged(QStringLiteral("ThumbsAvailable"));
}

void ImageViewPrivate::setBookmarkAvailable(bool value)
{
    if (value == mBookmarkAvailable)
        return;
    mBookmarkAvailable = value;
    tlbImage_Init();
    UpdateUI();
    PropertyChanged(QStringLiteral("BookmarkAvailable"));
}

void ImageViewPrivate::setPrintCapFontSize(qint16 value)
{
    mPrintCapFontSize = value;
    PropertyChanged(QStringLiteral("PrintCapFontSize"));
}

void ImageViewPrivate::setPrintPageNums(bool value)
{
    mPrintPageNums = value;
    PropertyChanged(QStringLiteral("PrintPageNums"));
}

void ImageViewPrivate::setPrintImageDesc(const QString &value)
{
    mPrintImageDesc = value;
    PropertyChanged(QStringLiteral("ImageDesc"));
}

void ImageViewPrivate::setPrintCoverSheet(bool value)
{
    mPrintCoverSheet = value;
    PropertyChanged(QStringLiteral("PrintCoverSheet"));
}

void ImageViewPrivate::setPrintUserName(const QString &value)
{
    mPrintUserName = value;
    PropertyChanged(QStringLiteral("PrintUserName"));
}

void ImageViewPrivate::setPrintItemDesc(const QString &value)
{
    mPrintItemDesc = value;
    PropertyChanged(QStringLiteral("PrintItemDesc"));
}

void ImageViewPrivate::setPrintFee(const QString &value)
{
    mPrintFee = value;
    PropertyChanged(QStringLiteral("PrintFee"));
}

void ImageViewPrivate::setDelimiter(const QString &value)
{
    // The first character once blanks at both ends are gone; never longer than one character.
    mDelimiter = value.trimmed().left(1);
    PropertyChanged(QStringLiteral("Delimiter"));
}

void ImageViewPrivate::setPublicKey(const QString &value)
{
    // An empty key is refused before the assignment, so the previous key stays in use.
    if (value.isEmpty())
        throw PlatformError::standard(err::kInvalidPropertyValue, QStringLiteral("ScrivioInet.ImageView"));
    mPublicKey = value;
    PropertyChanged(QStringLiteral("PublicKey"));
}

QString ImageViewPrivate::KeyBindings() const
{
    return mKeyMap->toText();
}

void ImageViewPrivate::setKeyBindings(const QString &value)
{
    // Parsed into a separate map and copied only when the whole text is accepted; a text with an
    // error leaves the present bindings untouched.
    KeyMap map;
    if (!map.fromText(value))
        throw PlatformError::standard(err::kInvalidPropertyValue, QStringLiteral("ScrivioInet.ImageView"));
    *mKeyMap = map;
    PropertyChanged(QStringLiteral("KeyBindings"));
}

void ImageViewPrivate::setEncBytes(qint32 value)
{
    mEncBytes = value;
    PropertyChanged(QStringLiteral("EncBytes"));
}

void ImageViewPrivate::setPrintCaption(const QString &value)
{
    mPrintCaption = value;
    PropertyChanged(QStringLiteral("PrintCaption"));
}

void ImageViewPrivate::setEngineAddress(const QString &value)
{
    mEngineAddress = value;
    PropertyChanged(QStringLiteral("EngineAddress"));
}

qint32 ImageViewPrivate::FetchDelay() const
{
    // The timer's interval is the only store for this value, in milliseconds.
    return tmrDelay->interval();
}

void ImageViewPrivate::setFetchDelay(qint32 value)
{
    // A negative interval would never tick: paging would never fetch and the control never idle.
    if (value < 0)
        throw PlatformError::standard(err::kInvalidPropertyValue, QStringLiteral("ScrivioInet.ImageView"));
    // On a running timer this starts the wait over with the new length. Zero is accepted and fires
    // as soon as the event loop is free.
    tmrDelay->setInterval(value);
    PropertyChanged(QStringLiteral("FetchDelay"));
}

void ImageViewPrivate::setPrefetchPages(qint32 value)
{
    // Both ends are allowed: 0 switches prefetching off, and kMaxPrefetchPages itself is still
    // valid.
    if (value < 0 || value > ImageView::kMaxPrefetchPages)
        throw PlatformError::standard(err::kInvalidPropertyValue, QStringLiteral("ScrivioInet.ImageView"));
    mPrefetchPages = value;
    PropertyChanged(QStringLiteral("PrefetchPages"));
}

qint32 ImageViewPrivate::ResizeDelay() const
{
    return tmrResizeDelay->interval();
}

void ImageViewPrivate::setResizeDelay(qint32 value)
{
    // A negative interval would never tick: grayscale would stay off after the first resize.
    if (value < 0)
        throw PlatformError::standard(err::kInvalidPropertyValue, QStringLiteral("ScrivioInet.ImageView"));
    tmrResizeDelay->setInterval(value);
    PropertyChanged(QStringLiteral("ResizeDelay"));
}

void ImageViewPrivate::setBorderStyle(ImageView::BorderStyleConstants value)
{
    mBorderStyle = value;
    applyBorder();
    PropertyChanged(QStringLiteral("BorderStyle"));
}

ImageView::LogEventLevel ImageViewPrivate::MinLogLevel() const
{
    // The level is kept by the log object; while there is none, the get answers kInformation.
    return ImageView::LogEventLevel(mLog ? mLog->MinimumEventLevel() : cLogEvent::kInformation);
}

void ImageViewPrivate::setMinLogLevel(ImageView::LogEventLevel value)
{
    if (mLog)
        mLog->setMinimumEventLevel(value);
    PropertyChanged(QStringLiteral("MinLogLevel"));
}

QString ImageViewPrivate::LogFileName() const
{
    // The log service keeps its last target after logging stops; only a running log has a file.
    return mLog && mLog->IsLogging() ? mLog->LogPath() : QString();
}

void ImageViewPrivate::setLogFileName(const QString &value)
{
    if (mLog) {
        // An empty name is the way to stop logging, after which LogFileName gives an empty string
        // again.
        if (value.isEmpty()) {
            mLog->StopLogging();
        } else {
            qint32 mode = 2;
            mLog->StartLogging(value, mode);
        }
    }
    PropertyChanged(QStringLiteral("LogFileName"));
}

void ImageViewPrivate::setBackColor(quint32 value)
{
    // Kept as the number the host gave, so that the get returns exactly that number; conversion is
    // left to applyColors.
    mBackColor = value;
    applyColors();
    PropertyChanged(QStringLiteral("BackColor"));
}

void ImageViewPrivate::setForeColor(quint32 value)
{
    mForeColor = value;
    applyColors();
    PropertyChanged(QStringLiteral("ForeColor"));
}

void ImageViewPrivate::setEnabledProperty(bool value)
{
    // This is QWidget's method, not the host's put, which has another name so that the two do not
    // call each other.
    q->setEnabled(value);
    PropertyChanged(QStringLiteral("Enabled"));
}

void ImageViewPrivate::setFontProperty(const QFont &value)
{
    // A stored font can carry a point size that is not a number (QFont takes NaN and infinity);
    // such a font takes the size of the container's font, or else of the application's.
    QFont font = value;
    // A font sized in pixels reports -1 here; that is finite, so it passes through unchanged.
    if (!std::isfinite(font.pointSizeF())) {
        // Stricter than the test above, because setPointSizeF needs a size over zero. A container
        // font sized in pixels gives -1 and sends the choice to the application's font; if that
        // gives -1 too, 9.0 is used.
        const auto usable = [](qreal size) { return std::isfinite(size) && size > 0; };
        qreal size = mAmbient.Font.pointSizeF();
        if (!usable(size))
            size = QApplication::font().pointSizeF();
        font.setPointSizeF(usable(size) ? size : 9.0);
    }
    q->setFont(font);
    PropertyChanged(QStringLiteral("Font"));
}

} // namespace scrivio
