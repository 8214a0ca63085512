#pragma once

#include <QList>
#include <QRectF>
#include <QString>

namespace scrivio::test
{

// Reads a printed PDF back with poppler's command-line tools.
struct PdfWord {
    QString text;
    int page = 0; // from 1
    QRectF box; // points, origin at the paper's top-left corner
};

// "Pages", "Title", "Page size" ... as pdfinfo prints them; empty when pdfinfo fails.
QString pdfInfo(const QString &file, const QString &field);
int pdfPageCount(const QString &file);
QString pdfText(const QString &file);
// Every word with its bounding box (pdftotext -bbox).
QList<PdfWord> pdfWords(const QString &file);
// The font names pdffonts lists.
QStringList pdfFonts(const QString &file);

} // namespace scrivio::test
