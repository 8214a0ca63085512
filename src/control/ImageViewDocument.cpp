#include "AppInfo.h"
#include "AsyncReader.h"
#include "DialogRunner.h"
#include "ImageView_p.h"
#include "PlatformError.h"
#include "PrivateTempDir.h"
#include "Raster.h"
#include "RasterView.h"
#include "SettingsStore.h"
#include "StepRunner.h"
#include "ThumbnailFeed.h"
#include "ToolBarRoutines.h"
#include "TransferDriver.h"
#include "cClientHandlers.h"
#include "cErrObject.h"
#include "cLeadImageFunctions.h"
#include "cLogEvent.h"
#include "dlgGotoPage.h"

#include <QAction>
#include <QFile>
#include <QTimer>
#include <QToolBar>

#include <algorithm>
#include <cstdlib>

// The document and the commands behind the toolbar: clearing, the page cache, navigation,
// the view commands and the call sites of the transfer, print and thumbnail work.

namespace scrivio
{

namespace
{

    const QString kPrefix = QStringLiteral("ScrivioInet.ImageView.");

    QString proc(const char *name)
    {
        return kPrefix + QString::fromLatin1(name);
    }

    // A cap in bytes from the settings: a whole number above 0, else the default.
    qint64 limitSetting(const SettingsStore &store, const char *key, qint64 defaultValue)
    {
        bool ok = false;
        const qint64 value = store.read(AppInfo::title(), QStringLiteral("Settings"), QString::fromLatin1(key))
                                 .trimmed()
                                 .toLongLong(&ok);
        return ok && value > 0 ? value : defaultValue;
    }

} // namespace

void ImageViewPrivate::usePageFolder()
{
    if (mPageFolder && mPageFolder->isValid())
        return;
    auto folder = std::make_unique<PrivateTempDir>();
    if (!folder->isValid())
        throw PlatformError(75, folder->errorString());
    mPageFolder = std::move(folder);
    if (mReader)
        mReader->setFileFolder(mPageFolder->path());
}

void ImageViewPrivate::applyInputLimits()
{
    if (mReader)
        mReader->setLimits(limitSetting(settings(), "MaxTextAnswerBytes", AsyncReader::kDefaultTextLimit),
            limitSetting(settings(), "MaxPageAnswerBytes", AsyncReader::kDefaultFileLimit));
    Raster::setMaxDecodedBytes(limitSetting(settings(), "MaxDecodedPageBytes", Raster::kDefaultMaxDecodedBytes));
}

void ImageViewPrivate::Refresh()
{
    StepRunner run(errs(), prompter(), proc("Refresh"), StepRunner::Box::Status);
    run([&] { q->update(); }) && run([&] {
        if (mPage > 0 && IsPageCached(mPage))
            DisplayPage(mPage);
    });
}

void ImageViewPrivate::clearCache()
{
    StepRunner run(errs(), prompter(), proc("clearCache"), StepRunner::Box::Continue);
    const auto log = [this](const QString &text) {
        if (mLog)
            mLog->LogEvent(text, cLogEvent::kInformation);
    };
    run([&] { log(QStringLiteral("Clearing temp files.")); });
    run([&] {
        if (!mPagePaths.isEmpty()) {
            for (qsizetype i = 1; i < mPagePaths.size(); ++i) {
                if (mPagePaths.at(i).isEmpty())
                    continue;
                log(QStringLiteral("   -->removing temp file ") + mPagePaths.at(i));
                QFile::remove(mPagePaths.at(i));
            }
        } else {
            log(QStringLiteral("   -->no cache files to remove!"));
        }
    });
    run([&] {
        mPagePaths = QStringList {QString()};
        mThumbRequests = QList<bool> {false};
    });
}

qint32 ImageViewPrivate::Clear()
{
    StepRunner run(errs(), prompter(), proc("Clear"), StepRunner::Box::AbortRetryIgnore);
    run([&] {
        // A page waiting out the fetch delay belongs to the document being cleared, and so does
        // a load still waiting for its initial contact.
        tmrDelay->stop();
        ++mLoadSerial;
        mDocID = 0;
        mPageCount = 0;
        mPage = 0;
    });
    run([&] { Q_EMIT q->PageChanged(0, 0); });
    run([&] {
        if (LeadImageHelp)
            LeadImageHelp->LoadImageInViewer(QString());
        else
            lvrImage->freeRaster();
    });
    run([&] {
        // The document's downloads are cancelled, not just forgotten: a file still on its way would
        // arrive after the page folder was emptied.
        if (mTransfer)
            mTransfer->cancelDocumentDownloads();
        else
            mPendingRequests.clear();
    });
    run([&] {
        if (mThumbs)
            mThumbs->clearWindow();
    });
    run([&] { clearCache(); });
    if (run.endingAnswer() == Prompter::Abort) {
        UpdateUI();
        return run.result();
    }
    run([&] { UpdateUI(); });
    return run.result();
}

qint32 ImageViewPrivate::LoadDocumentByDocID(qint32 DocID, qint16 PageNum, const QString &EngineAddress)
{
    StepRunner run(errs(), prompter(), proc("LoadDocumentByDocID"), StepRunner::Box::AbortRetryIgnore);
    bool done = false;
    run([&] {
        if (!mLog)
            return;
        mLog->LogEvent(QStringLiteral("\r\n"), cLogEvent::kInformation);
        mLog->LogEvent(QString(42, QLatin1Char('v')), cLogEvent::kInformation);
        mLog->LogEvent(QStringLiteral("LoadDocumentByDocID - ") + QString::number(DocID), cLogEvent::kInformation);
        mLog->LogEvent(QString(42, QLatin1Char('^')), cLogEvent::kInformation);
    });
    run([&] { Clear(); });
    // A Clear or another load made while this one waits for the initial contact supersedes it:
    // the last call wins.
    const quint64 serial = mLoadSerial;
    run([&] {
        if (!EngineAddress.isEmpty())
            setEngineAddress(EngineAddress);
    });
    run([&] { done = DocID == 0; });
    if (!done) {
        run([&] { mDocID = DocID; });
        run([&] { usePageFolder(); });
        run([&] { applyInputLimits(); });
        run([&] {
            // Only the setting that supplies the default can leave the key empty.
            if (mPublicKey.isEmpty())
                throw PlatformError(cClientHandlers::kInvalidPublicKeyLength,
                    QStringLiteral("Invalid public key length. The key text is empty: set PublicKey, or the setting "
                                   "\"%1\" in section \"Settings\".")
                        .arg(QString::fromLatin1(kDefaultPublicKeySetting)));
        });
        run([&] {
            if (!mInitialContact && DoInitialContact() != 0) {
                UpdateUI();
                done = true;
            }
        });
        if (serial != mLoadSerial)
            done = true;
    }
    if (!done) {
        run([&] { GetPageCount(DocID); });
        run([&] {
            qint16 page = PageNum == 0 ? qint16(1) : qint16(std::abs(PageNum));
            bool delayed = false;
            LoadPage(page, delayed, false);
        });
    }
    if (run.endingAnswer() == Prompter::Abort)
        UpdateUI();
    return run.result();
}

qint32 ImageViewPrivate::GetLastError(
    QVariant &Number, QVariant &Source, QVariant &Description, QVariant &HelpFile, QVariant &HelpContext)
{
    const cErrObject &e = errs();
    Number = e.Number();
    Source = e.Source();
    Description = e.Description();
    HelpFile = e.HelpFile();
    HelpContext = e.HelpContext();
    return 0;
}

qint32 ImageViewPrivate::GetLastError(QVariant &Number, QVariant &Source, QVariant &Description, QVariant &HelpFile)
{
    QVariant context;
    return GetLastError(Number, Source, Description, HelpFile, context);
}

qint32 ImageViewPrivate::GetLastError(QVariant &Number, QVariant &Source, QVariant &Description)
{
    QVariant helpFile;
    return GetLastError(Number, Source, Description, helpFile);
}

qint32 ImageViewPrivate::GetLastError(QVariant &Number, QVariant &Source)
{
    QVariant description;
    return GetLastError(Number, Source, description);
}

qint32 ImageViewPrivate::GetLastError(QVariant &Number)
{
    QVariant source;
    return GetLastError(Number, source);
}

qint32 ImageViewPrivate::LoadPage(qint16 &page, bool &delayed, bool forThumbnail)
{
    StepRunner run(errs(), prompter(), proc("LoadPage"), StepRunner::Box::AbortRetryIgnore);
    run.setMessage([&](const PlatformError &) {
        return QStringLiteral("The following error was reported while attempting to fetch page %1:\n").arg(page)
            + errs().ShortErrStr();
    });
    run([&] {
        if (page < 1)
            page = 1;
        if (page > mPageCount && mPageCount > 0)
            page = mPageCount;
    });
    run([&] {
        while (mThumbRequests.size() <= page)
            mThumbRequests.append(false);
        mThumbRequests[page] = forThumbnail;
    });
    run([&] {
        if (!forThumbnail) {
            mPage = page;
            UpdateUI();
        }
    });
    run([&] {
        if (IsPageCached(page)) {
            if (mLog)
                mLog->LogEvent(QStringLiteral("  ->Page was cached @ ") + mPagePaths.at(page), cLogEvent::kInformation);
            DisplayPage(page);
        } else if (delayed) {
            FetchWithDelay(page);
        } else {
            FetchPageFromServer(mDocID, page);
        }
    });
    return run.result();
}

bool ImageViewPrivate::IsPageCached(qint16 page) const
{
    return page >= 0 && page < mPagePaths.size() && !mPagePaths.at(page).isEmpty();
}

qint32 ImageViewPrivate::DisplayPage(qint16 page)
{
    StepRunner run(errs(), prompter(), proc("DisplayPage"), StepRunner::Box::AbortRetryIgnore);
    run.setMessage([&](const PlatformError &) {
        const QString path = page >= 0 && page < mPagePaths.size() ? mPagePaths.at(page) : QString();
        return errs().LongErrStr() + QStringLiteral("\nmPagePaths(%1)='%2'").arg(page).arg(path);
    });
    bool thumbnail = false;
    run([&] {
        // A page fetched for the thumbnail window goes to the thumbnail feed.
        thumbnail = page >= 0 && page < mThumbRequests.size() && mThumbRequests.at(page);
    });
    if (thumbnail)
        return PostImageToThumbnail(page);
    run([&] {
        if (page > 0) {
            mPage = page;
            Q_EMIT q->PageChanged(mDocID, mPage);
        }
    });
    run([&] {
        const bool firstPicture = !lvrImage->raster().hasImage();
        const QString path = mPage >= 0 && mPage < mPagePaths.size() ? mPagePaths.at(mPage) : QString();
        if (LeadImageHelp && LeadImageHelp->imgDisplayEncryptedPage(path, mEncBytes) != 0)
            errs().ReRaise();
        // A resize hold taken while the view was empty spares no redrawing: the first page is shown
        // with grayscale at once instead of coarse until the hold runs out.
        if (firstPicture && mGrayHold != -1 && tmrResizeDelay->isActive()) {
            tmrResizeDelay->stop();
            lvrImage->setGrayscale(mGrayHold);
            mGrayHold = -1;
        }
    }) && run([&] { UpdateUI(); })
        && run([&] { prefetchAfterShownPage(); });
    return run.result();
}

void ImageViewPrivate::prefetchAfterShownPage()
{
    if (mPrefetchPages <= 0 || mDocID < 1 || mPage < 1 || !mInitialContact || !IsPageCached(mPage))
        return;
    // The page count bounds the pages asked for; until it has arrived nothing is.
    const qint32 last = std::min<qint32>(mPage + mPrefetchPages, mPageCount);
    for (qint32 page = mPage + 1; page <= last; ++page) {
        // A page on its way is not asked for again (the driver knows its request).
        if (!IsPageCached(qint16(page)))
            FetchPageFromServer(mDocID, qint16(page));
    }
}

void ImageViewPrivate::FetchWithDelay(qint16 page)
{
    StepRunner run(errs(), prompter(), proc("FetchWithDelay"), StepRunner::Box::Continue);
    run.setOnError([&](const PlatformError &) {
        if (mLog)
            mLog->LogEvent(QStringLiteral("PageNum=%1").arg(page), cLogEvent::kError);
    });
    run([&] { setViewPointer(kPointerHourglass); });
    run([&] {
        tmrDelay->stop();
        tmrDelay->setProperty("Tag", QString::number(page));
        tmrDelay->setProperty("DocID", mDocID);
        tmrDelay->start();
        updateLoadingNote();
    });
}

void ImageViewPrivate::tmrDelay_Timer()
{
    StepRunner run(errs(), prompter(), proc("tmrDelay_Timer"), StepRunner::Box::Continue);
    run([&] { tmrDelay->stop(); });
    run([&] {
        // A tick set for another document has nothing to fetch.
        if (tmrDelay->property("DocID").toInt() != mDocID || mDocID == 0)
            return;
        const qint16 page = qint16(tmrDelay->property("Tag").toString().toInt());
        // A page fetched ahead may have arrived, and been shown, while the delay ran.
        if (mPrefetchPages > 0 && page == mPage && IsPageCached(page)) {
            UpdateUI();
            return;
        }
        FetchPageFromServer(mDocID, page);
    });
}

qint32 ImageViewPrivate::imgPagePrev()
{
    StepRunner run(errs(), prompter(), proc("imgPagePrev"), StepRunner::Box::RetryCancel);
    run([&] {
        qint16 page = qint16(mPage - 1);
        bool delayed = true;
        LoadPage(page, delayed, false);
    });
    return run.result();
}

qint32 ImageViewPrivate::imgPageNext()
{
    StepRunner run(errs(), prompter(), proc("imgPageNext"), StepRunner::Box::RetryCancel);
    run([&] {
        qint16 page = qint16(mPage + 1);
        bool delayed = true;
        LoadPage(page, delayed, false);
    });
    return run.result();
}

qint32 ImageViewPrivate::imgPageGoto()
{
    StepRunner run(errs(), prompter(), proc("imgPageGoto"), StepRunner::Box::RetryCancel);
    run([&] {
        dlgGotoPage dialog(q);
        dialog.setPageNumber(mPage);
        dialogRunner()->run(dialog);
        qint16 page = dialog.PageNumber();
        if (page != 0) {
            bool delayed = false;
            LoadPage(page, delayed, false);
        }
    });
    return run.result();
}

void ImageViewPrivate::requestBookmark()
{
    StepRunner run(errs(), prompter(), proc("requestBookmark"), StepRunner::Box::OK);
    run([&] { Q_EMIT q->BookmarkRequested(mDocID, mPage); });
}

bool ImageViewPrivate::imgDisplayed() const
{
    return lvrImage->raster().hasImage();
}

// The view commands (rotation, fits, drag modes) are in ImageViewView.cpp.

// The print commands are in ImageViewPrint.cpp.

qint32 ImageViewPrivate::CancelDownloads()
{
    return mTransfer ? mTransfer->CancelDownloads() : 0;
}

qint32 ImageViewPrivate::ShowThumbNails()
{
    return mThumbs ? mThumbs->ShowThumbNails() : 0;
}

qint32 ImageViewPrivate::PostImageToThumbnail(qint32 page)
{
    if (mThumbs)
        return mThumbs->PostImageToThumbnail(page);
    if (page >= 0 && page < mThumbRequests.size())
        mThumbRequests[page] = false;
    return 0;
}

QSize ImageViewPrivate::thumbViewBitmapSize() const
{
    if (!lvrImage || !lvrImage->raster().hasImage())
        return {};
    // The page's size on paper, so that the thumbnails take the shape of the page.
    const Raster &raster = lvrImage->raster();
    return ViewGeometry::physicalSize(
        QSizeF(raster.width(), raster.height()), raster.xResolution(), raster.yResolution())
        .toSize();
}

// The server exchange is the transfer driver's; without one (its creation failed) nothing is sent.
qint32 ImageViewPrivate::DoInitialContact()
{
    return mTransfer ? mTransfer->DoInitialContact() : 1;
}

qint32 ImageViewPrivate::GetPageCount(qint32 docID)
{
    return mTransfer ? mTransfer->GetPageCount(docID) : 0;
}

qint32 ImageViewPrivate::FetchPageFromServer(qint32 docID, qint16 page)
{
    return mTransfer ? mTransfer->FetchPageFromServer(docID, page) : 0;
}

void ImageViewPrivate::transferPutProperty(const QString &property, const QVariant &value)
{
    hostPut(property, value);
}

void ImageViewPrivate::transferSetButtonEnabled(const QString &key, bool enabled)
{
    if (QAction *button = ToolBarRoutines::button(tlbImage, key))
        button->setEnabled(enabled);
    // The driver enables the cancel button once a read it waits for has started.
    notifyChanges();
}

} // namespace scrivio
