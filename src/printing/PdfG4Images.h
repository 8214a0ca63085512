#pragma once

#include <QByteArray>
#include <QString>

namespace scrivio
{

// Rewrites the 1-bit page images of a PDF file written by Qt's PDF engine with CCITT group 4
// compression, which scanned pages compress far better than Flate does; the pixels stay exactly
// as they were. Only images Qt writes as 1-bit DeviceGray with Flate are touched, and each only
// when group 4 is smaller. A file whose layout is not the one expected is left as it is.
class PdfG4Images
{
public:
    // The rewritten bytes of the PDF `pdf`, or an empty array when nothing was rewritten.
    static QByteArray rewrite(const QByteArray &pdf);
    // rewrite() on a file, replaced through a file beside it. True when the file was rewritten.
    static bool rewriteFile(const QString &path);

    // Group 4 data of a 1-bit image whose rows (bytesPerLine each, MSB first) hold 0 for black;
    // empty on failure. Decoded with BlackIs1 false it gives the rows back.
    static QByteArray encodeG4(const QByteArray &rows, int width, int height, int bytesPerLine);
};

} // namespace scrivio
