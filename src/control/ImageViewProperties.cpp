#include "Conversions.h"
#include "ImageView.h"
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

QString ImageView::MachineName() const
{
    if (!mUtilities)
        return {};
    try {
        return cUtilities::GetWorkstationID();
    } catch (...) {
        return QStringLiteral("<ERROR>");
    }
}

QString ImageView::UserLogin() const
{
    if (!mUtilities)
        return {};
    try {
        return cUtilities::GetNTLogin();
    } catch (...) {
        return QStringLiteral("<ERROR>");
    }
}

void ImageView::setDocID(qint32 value)
{
    if (value != mDocID)
        LoadDocumentByDocID(value, 1, QString());
}

void ImageView::setPage(qint32 value)
{
    // Throws 6 (overflow) outside -32768..32767; nothing is loaded then.
    mPage = conv::toInt16(double(value));
    qint16 page = mPage;
    bool delayed = false;
    LoadPage(page, delayed, false);
}

qint32 ImageView::PageCount() const
{
    qint32 count = mPageCount;
    try {
        const qint32 highest = qint32(mPagePaths.size()) - 1;
        if (!mPagePaths.isEmpty() && highest > count)
            count = highest;
    } catch (const PlatformError &e) {
        errs().Push(e, QStringLiteral("ScrivioInet.ImageView.PageCount(Property Get)"), true);
    }
    return count;
}

void ImageView::setDfPrintAllPages(bool value)
{
    mDfPrintAllPages = value;
    PropertyChanged(QStringLiteral("DfPrintAllPages"));
}

void ImageView::setDfPrintPaperSize(fpPaperSize value)
{
    mDfPrintPaperSize = value;
    PropertyChanged(QStringLiteral("DfPrintPaperSize"));
}

void ImageView::setPrintPageNumStyle(fpPageNumStyle value)
{
    mPrintPageNumStyle = value;
    PropertyChanged(QStringLiteral("PrintPageNumStyle"));
}

void ImageView::setThumbsAvailable(bool value)
{
    if (value == mThumbsAvailable)
        return;
    mThumbsAvailable = value;
    tlbImage_Init();
    UpdateUI();
    PropertyChanged(QStringLiteral("ThumbsAvailable"));
}

void ImageView::setBookmarkAvailable(bool value)
{
    if (value == mBookmarkAvailable)
        return;
    mBookmarkAvailable = value;
    tlbImage_Init();
    UpdateUI();
    PropertyChanged(QStringLiteral("BookmarkAvailable"));
}

void ImageView::setPrintCapFontSize(qint16 value)
{
    mPrintCapFontSize = value;
    PropertyChanged(QStringLiteral("PrintCapFontSize"));
}

void ImageView::setPrintPageNums(bool value)
{
    mPrintPageNums = value;
    PropertyChanged(QStringLiteral("PrintPageNums"));
}

void ImageView::setPrintImageDesc(const QString &value)
{
    mPrintImageDesc = value;
    PropertyChanged(QStringLiteral("ImageDesc"));
}

void ImageView::setPrintCoverSheet(bool value)
{
    mPrintCoverSheet = value;
    PropertyChanged(QStringLiteral("PrintCoverSheet"));
}

void ImageView::setPrintUserName(const QString &value)
{
    mPrintUserName = value;
    PropertyChanged(QStringLiteral("PrintUserName"));
}

void ImageView::setPrintItemDesc(const QString &value)
{
    mPrintItemDesc = value;
    PropertyChanged(QStringLiteral("PrintItemDesc"));
}

void ImageView::setPrintFee(const QString &value)
{
    mPrintFee = value;
    PropertyChanged(QStringLiteral("PrintFee"));
}

void ImageView::setDelimiter(const QString &value)
{
    // The first character once blanks at both ends are gone; never longer than one character.
    mDelimiter = value.trimmed().left(1);
    PropertyChanged(QStringLiteral("Delimiter"));
}

void ImageView::setPublicKey(const QString &value)
{
    if (value.isEmpty())
        throw PlatformError::standard(err::kInvalidPropertyValue, QStringLiteral("ScrivioInet.ImageView"));
    mPublicKey = value;
    PropertyChanged(QStringLiteral("PublicKey"));
}

QString ImageView::KeyBindings() const
{
    return mKeyMap->toText();
}

void ImageView::setKeyBindings(const QString &value)
{
    KeyMap map;
    if (!map.fromText(value))
        throw PlatformError::standard(err::kInvalidPropertyValue, QStringLiteral("ScrivioInet.ImageView"));
    *mKeyMap = map;
    PropertyChanged(QStringLiteral("KeyBindings"));
}

void ImageView::setEncBytes(qint32 value)
{
    mEncBytes = value;
    PropertyChanged(QStringLiteral("EncBytes"));
}

void ImageView::setPrintCaption(const QString &value)
{
    mPrintCaption = value;
    PropertyChanged(QStringLiteral("PrintCaption"));
}

void ImageView::setEngineAddress(const QString &value)
{
    mEngineAddress = value;
    PropertyChanged(QStringLiteral("EngineAddress"));
}

qint32 ImageView::FetchDelay() const
{
    return tmrDelay->interval();
}

void ImageView::setFetchDelay(qint32 value)
{
    // A negative interval would never tick: paging would never fetch and the control never idle.
    if (value < 0)
        throw PlatformError::standard(err::kInvalidPropertyValue, QStringLiteral("ScrivioInet.ImageView"));
    tmrDelay->setInterval(value);
    PropertyChanged(QStringLiteral("FetchDelay"));
}

void ImageView::setPrefetchPages(qint32 value)
{
    if (value < 0 || value > kMaxPrefetchPages)
        throw PlatformError::standard(err::kInvalidPropertyValue, QStringLiteral("ScrivioInet.ImageView"));
    mPrefetchPages = value;
    PropertyChanged(QStringLiteral("PrefetchPages"));
}

qint32 ImageView::ResizeDelay() const
{
    return tmrResizeDelay->interval();
}

void ImageView::setResizeDelay(qint32 value)
{
    // A negative interval would never tick: grayscale would stay off after the first resize.
    if (value < 0)
        throw PlatformError::standard(err::kInvalidPropertyValue, QStringLiteral("ScrivioInet.ImageView"));
    tmrResizeDelay->setInterval(value);
    PropertyChanged(QStringLiteral("ResizeDelay"));
}

void ImageView::setBorderStyle(qint32 value)
{
    mBorderStyle = value;
    applyBorder();
    PropertyChanged(QStringLiteral("BorderStyle"));
}

qint32 ImageView::MinLogLevel() const
{
    return mLog ? mLog->MinimumEventLevel() : cLogEvent::kInformation;
}

void ImageView::setMinLogLevel(qint32 value)
{
    if (mLog)
        mLog->setMinimumEventLevel(value);
    PropertyChanged(QStringLiteral("MinLogLevel"));
}

QString ImageView::LogFileName() const
{
    // The log service keeps its last target after logging stops; only a running log has a file.
    return mLog && mLog->IsLogging() ? mLog->LogPath() : QString();
}

void ImageView::setLogFileName(const QString &value)
{
    if (mLog) {
        if (value.isEmpty()) {
            mLog->StopLogging();
        } else {
            qint32 mode = 2;
            mLog->StartLogging(value, mode);
        }
    }
    PropertyChanged(QStringLiteral("LogFileName"));
}

void ImageView::setBackColor(quint32 value)
{
    mBackColor = value;
    applyColors();
    PropertyChanged(QStringLiteral("BackColor"));
}

void ImageView::setForeColor(quint32 value)
{
    mForeColor = value;
    applyColors();
    PropertyChanged(QStringLiteral("ForeColor"));
}

void ImageView::setEnabledProperty(bool value)
{
    QWidget::setEnabled(value);
    PropertyChanged(QStringLiteral("Enabled"));
}

void ImageView::setFontProperty(const QFont &value)
{
    // A stored font can carry a point size that is not a number (QFont takes NaN and infinity);
    // such a font takes the size of the container's font, or else of the application's.
    QFont font = value;
    if (!std::isfinite(font.pointSizeF())) {
        const auto usable = [](qreal size) { return std::isfinite(size) && size > 0; };
        qreal size = mAmbient.Font.pointSizeF();
        if (!usable(size))
            size = QApplication::font().pointSizeF();
        font.setPointSizeF(usable(size) ? size : 9.0);
    }
    QWidget::setFont(font);
    PropertyChanged(QStringLiteral("Font"));
}

} // namespace scrivio
