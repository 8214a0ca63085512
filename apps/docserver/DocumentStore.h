#pragma once

#include "PageSource.h"

#include <QByteArray>
#include <QString>

#include <memory>
#include <mutex>
#include <optional>
#include <unordered_map>

namespace scrivio
{

// The documents of one folder. A document is either a folder DIR/<DocID>/ whose page files are
// named by page number with any image extension (1.tif, 2.png, ...), or a multi-page TIFF
// DIR/<DocID>.tif. Document numbers are positive 32-bit numbers and page numbers positive 16-bit
// numbers, so every path is built from numbers and listed names only.
//
// Every file is opened beneath the folder without following a link out of it, and what was opened
// is then checked (a folder, a regular file), so a name swapped for a link between listing and
// opening never leads outside; a link leading out counts as absent.
//
// Each document's page list is kept and listed again only when the system reports a change of its
// folder (or its TIFF file), so a request costs the same in a document of 5 pages as in one of
// 5000. Without change reports (no inotify), every request lists again.
// Safe to use from several threads at once.
class DocumentStore
{
public:
    explicit DocumentStore(QString folder);
    ~DocumentStore();
    DocumentStore(const DocumentStore &) = delete;
    DocumentStore &operator=(const DocumentStore &) = delete;

    const QString &folder() const { return mFolder; }
    bool exists() const { return mRoot >= 0; }

    // Pages 1..n present without a gap; nullopt when there is no such document.
    std::optional<int> pageCount(qint32 docId) const;

    enum class PageStatus { Ok, NoDocument, NoPage, Unreadable };
    struct Page {
        PageStatus status = PageStatus::NoDocument;
        PageSource source; // the page file as stored (a TIFF made for the page of a multi-page TIFF)
        QString fileName; // for the log and error texts: "12.png" or "4714.tif page 3"
        QString reason; // why an unreadable page could not be read
    };
    Page page(qint32 docId, qint16 page) const;

private:
    struct Listing;
    struct Opened;
    Opened openDocument(qint32 docId) const;
    std::shared_ptr<const Listing> listing(qint32 docId, const Opened &document) const;
    void forgetChangedListings() const; // with mMutex held

    QString mFolder;
    int mRoot = -1; // the served folder, open for the store's life
    int mChanges = -1; // inotify: the changes of listed folders and files
    mutable std::mutex mMutex;
    mutable std::unordered_map<qint32, std::shared_ptr<const Listing>> mListings;
};

} // namespace scrivio
