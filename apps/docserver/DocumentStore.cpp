#include "DocumentStore.h"

#include "TiffPages.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

namespace scrivio
{
namespace
{

    // "12.png" -> 12; anything not of the form <positive number>.<extension> -> 0.
    int pageNumberOf(const QString &fileName)
    {
        const qsizetype dot = fileName.indexOf(QLatin1Char('.'));
        if (dot <= 0 || dot == fileName.size() - 1 || fileName.at(0) == QLatin1Char('0'))
            return 0;
        int n = 0;
        for (qsizetype i = 0; i < dot; ++i) {
            const QChar c = fileName.at(i);
            if (c < QLatin1Char('0') || c > QLatin1Char('9'))
                return 0;
            n = n * 10 + (c.unicode() - u'0');
            if (n > 0x7FFF)
                return 0;
        }
        return n;
    }

} // namespace

DocumentStore::DocumentStore(QString folder)
    : mFolder(std::move(folder))
{
    mCanonicalFolder = QFileInfo(mFolder).canonicalFilePath();
}

bool DocumentStore::exists() const
{
    return !mCanonicalFolder.isEmpty() && QFileInfo(mCanonicalFolder).isDir();
}

bool DocumentStore::inside(const QString &path) const
{
    if (mCanonicalFolder.isEmpty())
        return false;
    const QString real = QFileInfo(path).canonicalFilePath();
    return !real.isEmpty() && real.startsWith(mCanonicalFolder + QLatin1Char('/'));
}

QString DocumentStore::documentFolder(qint32 docId) const
{
    if (docId < 1)
        return {};
    const QString path = mCanonicalFolder + QLatin1Char('/') + QString::number(docId);
    return QFileInfo(path).isDir() && inside(path) ? path : QString();
}

QString DocumentStore::multiPageFile(qint32 docId) const
{
    if (docId < 1)
        return {};
    for (const char *ext : {".tif", ".tiff", ".TIF", ".TIFF"}) {
        const QString path = mCanonicalFolder + QLatin1Char('/') + QString::number(docId) + QLatin1String(ext);
        if (QFileInfo(path).isFile() && inside(path))
            return path;
    }
    return {};
}

// The page's file in a document folder; the first by name when several share the number.
QString DocumentStore::pageFile(const QString &docFolder, qint16 page) const
{
    if (page < 1)
        return {};
    const QString prefix = QString::number(page) + QLatin1Char('.');
    const QStringList names = QDir(docFolder).entryList({prefix + QLatin1Char('*')}, QDir::Files, QDir::Name);
    for (const QString &name : names) {
        const QString path = docFolder + QLatin1Char('/') + name;
        if (pageNumberOf(name) == page && inside(path))
            return path;
    }
    return {};
}

std::optional<int> DocumentStore::pageCount(qint32 docId) const
{
    const QString folder = documentFolder(docId);
    if (!folder.isEmpty()) {
        QList<bool> present;
        const QStringList names = QDir(folder).entryList(QDir::Files);
        for (const QString &name : names) {
            const int n = pageNumberOf(name);
            if (n < 1 || !inside(folder + QLatin1Char('/') + name))
                continue;
            if (present.size() <= n)
                present.resize(n + 1, false);
            present[n] = true;
        }
        int count = 0;
        while (count + 1 < present.size() && present[count + 1])
            ++count;
        return count;
    }
    const QString tiff = multiPageFile(docId);
    if (!tiff.isEmpty())
        return TiffPages::pageCount(tiff);
    return std::nullopt;
}

DocumentStore::Page DocumentStore::page(qint32 docId, qint16 pageNumber) const
{
    Page result;
    const QString folder = documentFolder(docId);
    if (!folder.isEmpty()) {
        const std::optional<int> count = pageCount(docId);
        const QString path = pageNumber <= count.value_or(0) ? pageFile(folder, pageNumber) : QString();
        if (path.isEmpty()) {
            result.status = PageStatus::NoPage;
            return result;
        }
        result.fileName = QFileInfo(path).fileName();
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            result.status = PageStatus::Unreadable;
            result.reason = file.errorString();
            return result;
        }
        result.bytes = file.readAll();
        result.status = PageStatus::Ok;
        return result;
    }
    const QString tiff = multiPageFile(docId);
    if (tiff.isEmpty())
        return result;
    result.fileName = QFileInfo(tiff).fileName() + QStringLiteral(" page ") + QString::number(pageNumber);
    const int count = TiffPages::pageCount(tiff);
    if (count == 0) {
        result.status = PageStatus::Unreadable;
        result.reason = QStringLiteral("not a readable TIFF file");
        return result;
    }
    if (pageNumber < 1 || pageNumber > count) {
        result.status = PageStatus::NoPage;
        return result;
    }
    result.bytes = TiffPages::extractPage(tiff, pageNumber, &result.reason);
    result.status = result.bytes.isEmpty() ? PageStatus::Unreadable : PageStatus::Ok;
    return result;
}

} // namespace scrivio
