#pragma once

#include "ThumbnailDecoder.h"

#include <QJsonObject>
#include <QList>

#include <memory>

namespace scrivio
{

class ThumbnailHost;
class dlgThumbs;

// The control's side of the thumbnail window: creates the one window (fThumbNails) on the first
// ShowThumbNails, fills it with a placeholder per page, answers its requests through the
// control's page loading marked for the thumbnail, posts arriving page files to it as image bytes
// (never through the view), decoded on worker threads, and turns a pick into a page change.
// Owned by the control.
class ThumbnailFeed
{
public:
    explicit ThumbnailFeed(ThumbnailHost &host);
    ~ThumbnailFeed();
    ThumbnailFeed(const ThumbnailFeed &) = delete;
    ThumbnailFeed &operator=(const ThumbnailFeed &) = delete;

    // The THUMBS command. Status 0 or the number recorded under "ScrivioInet.ImageView.ShowThumbNails".
    qint32 ShowThumbNails();
    // Called by DisplayPage for a page whose thumbnail flag is set; clears the flag in every case.
    qint32 PostImageToThumbnail(qint32 page);

    // Handlers of the window's events.
    void fThumbNails_ItemSelected(qint16 page);
    void fThumbNails_LoadThumbImage(qint16 page);
    void fThumbNails_PrintSelection(QList<qint16> &pages);

    // The control's Clear: the window is emptied, its DocID set to 0 and hidden; flags reset by the control.
    void clearWindow();
    // The control's end: the window stores its settings and goes.
    void unload();

    // The window, or nullptr before the first ShowThumbNails.
    dlgThumbs *window() const { return mWindow.get(); }
    bool isLoadTimerActive() const;
    // The window's load delay runs and will ask for a page when it ends (dlgThumbs::isLoadPending).
    bool isLoadPending() const;
    // Page images posted to the window are still being decoded.
    bool isDecoding() const { return mDecoder.pendingCount() > 0; }
    // {"window": bool, "visible": bool, "docID": n, "items": n, "loaded": [pages]} for the automation.
    QJsonObject state() const;

private:
    void decoded(qint32 docID, qint16 page, const QString &text, const ThumbnailDecoder::Result &result);

    ThumbnailHost &mHost;
    std::unique_ptr<dlgThumbs> mWindow;
    // Destroyed before the window: no result arrives for a window that has gone.
    ThumbnailDecoder mDecoder;
};

} // namespace scrivio
