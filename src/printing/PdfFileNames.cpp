/*
 * Works out where a PDF is written: a default path in the user's documents folder, or a numbered
 * variant of a given path.
 */
#include "PdfFileNames.h"

#include "AppInfo.h"

#include <QDir>
#include <QFileInfo>
#include <QStandardPaths>

namespace scrivio
{

QString PdfFileNames::numbered(const QString &file, int n)
{
    if (n <= 1)
        return file;
    const QFileInfo info(file);
    const QString name = info.fileName();
    const qsizetype dot = name.lastIndexOf(QLatin1Char('.'));
    // A dot in first place is not taken as the start of a suffix: for n = 2, ".pdf" becomes
    // ".pdf-2" and "a.b.pdf" becomes "a.b-2.pdf".
    const QString stem = dot > 0 ? name.left(dot) : name;
    const QString suffix = dot > 0 ? name.mid(dot) : QString();
    const QString numberedName = stem + QLatin1Char('-') + QString::number(n) + suffix;
    const qsizetype slash = file.lastIndexOf(QLatin1Char('/'));
    return slash < 0 ? numberedName : file.left(slash + 1) + numberedName;
}

QString PdfFileNames::next(const QString &file, int &n, bool keepExisting)
{
    QString name = numbered(file, n);
    // The caller's n ends at the number used. From 0 or 1 the plain name is tried first, and "-2"
    // is the first suffix.
    while (keepExisting && QFileInfo::exists(name))
        name = numbered(file, ++n);
    return name;
}

QString PdfFileNames::defaultFile()
{
    QString folder = QStandardPaths::writableLocation(QStandardPaths::DocumentsLocation);
    if (folder.isEmpty() || !QFileInfo(folder).isDir())
        folder = QDir::homePath();
    return folder + QLatin1Char('/') + AppInfo::title() + QStringLiteral(".pdf");
}

} // namespace scrivio
