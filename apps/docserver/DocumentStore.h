#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

namespace scrivio
{

// The documents of one folder. A document is either a folder DIR/<DocID>/ whose page files are
// named by page number with any image extension (1.tif, 2.png, ...), or a multi-page TIFF
// DIR/<DocID>.tif. Document numbers are positive 32-bit numbers and page numbers positive 16-bit
// numbers, so every path is built from numbers only; a file whose real location lies outside the
// folder (through a link) is treated as absent. Safe to use from several threads at once.
class DocumentStore
{
public:
    explicit DocumentStore(QString folder);

    const QString &folder() const { return mFolder; }
    bool exists() const;

    // Pages 1..n present without a gap; nullopt when there is no such document.
    std::optional<int> pageCount(qint32 docId) const;

    enum class PageStatus { Ok, NoDocument, NoPage, Unreadable };
    struct Page {
        PageStatus status = PageStatus::NoDocument;
        QByteArray bytes; // the page file as stored (a TIFF made for the page of a multi-page TIFF)
        QString fileName; // for the log and error texts: "12.png" or "4714.tif page 3"
        QString reason; // why an unreadable page could not be read
    };
    Page page(qint32 docId, qint16 page) const;

private:
    QString documentFolder(qint32 docId) const;
    QString multiPageFile(qint32 docId) const;
    QString pageFile(const QString &docFolder, qint16 page) const;
    bool inside(const QString &path) const;

    QString mFolder;
    QString mCanonicalFolder;
};

} // namespace scrivio
