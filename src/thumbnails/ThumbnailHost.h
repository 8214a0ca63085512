#pragma once

#include <QList>
#include <QSize>
#include <QString>
#include <QStringList>

class QWidget;

namespace scrivio
{

class Prompter;
class cErrObject;
class cLeadImageFunctions;
class cUtilities;

// What the thumbnail feed needs from the control that owns it: the document state it reads, the
// page loading it sends requests through, and the objects it hands to the thumbnail window.
// The control implements it; the feed never sees the server, the transfer driver or the view.
class ThumbnailHost
{
public:
    virtual ~ThumbnailHost() = default;

    // mDocID: the document open in the control (0 for none).
    virtual qint32 thumbDocID() const = 0;
    // The PageCount property: the larger of the page count and the highest page held.
    virtual qint32 thumbPageCount() const = 0;
    // mPagePaths: element p is the local file of page p (empty when not held; element 0 unused).
    virtual const QStringList &thumbPagePaths() const = 0;
    // mThumbRequests: element p tells whether page p is wanted by the thumbnail window.
    virtual QList<bool> &thumbRequests() = 0;
    virtual qint32 thumbEncBytes() const = 0;
    // Size in pixels of the bitmap in the view, in its current orientation; empty for no bitmap.
    virtual QSize thumbViewBitmapSize() const = 0;
    // LoadPage (page, delayed, forThumbnail); the result is the control's status.
    virtual qint32 thumbLoadPage(qint16 page, bool delayed, bool forThumbnail) = 0;
    // The print job for the pages of the window's selection (first page at index 0).
    virtual void thumbPrintPages(QList<qint16> &pages) = 0;
    virtual void thumbDebugWrite(const QString &text) = 0;

    virtual cErrObject &thumbErrors() = 0;
    virtual cUtilities *thumbUtilities() = 0;
    virtual cLeadImageFunctions *thumbImaging() = 0;
    virtual Prompter *thumbPrompter() = 0;
    // The control's top-level window, whose tool window the thumbnail window is; none for a
    // window of its own.
    virtual QWidget *thumbOwnerWindow() { return nullptr; }
    // Every page posted to the window has come back from its decode (the control may be idle now).
    virtual void thumbDecodesSettled() { }
};

} // namespace scrivio
