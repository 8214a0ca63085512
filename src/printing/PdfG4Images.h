#pragma once

#include <QByteArray>
#include <QImage>
#include <QString>

namespace scrivio
{

class PdfPageImages;

// Rewrites the 1-bit page images of a PDF file written by Qt's PDF engine with CCITT group 4
// compression, which scanned pages compress far better than Flate does; the pixels stay exactly
// as they were. Only images Qt writes as 1-bit DeviceGray with Flate are touched, and each only
// when group 4 is smaller. The same pass puts the data of images the printer placed itself
// (PdfPageImages) where their stand-ins are. A file whose layout is not the one expected is left
// as it is.
class PdfG4Images
{
public:
    // The rewritten bytes of the PDF `pdf`, or an empty array when nothing was rewritten; with
    // placed images, also empty when any of them could not be put in.
    static QByteArray rewrite(const QByteArray &pdf, PdfPageImages *placed = nullptr);
    // rewrite() on a file, replaced through a file beside it. False when placed images could not
    // be put in: the file then holds their stand-ins and is no use. Without placed images a file
    // that cannot be rewritten stays as it is, and true is returned.
    static bool rewriteFile(const QString &path, PdfPageImages *placed = nullptr);

    // Group 4 data of a 1-bit image whose rows (bytesPerLine each, MSB first) hold 0 for black;
    // empty on failure. Decoded with BlackIs1 false it gives the rows back.
    static QByteArray encodeG4(const QByteArray &rows, int width, int height, int bytesPerLine);
    // True when the group 4 data (K -1, 0 for white) decodes without a complaint to exactly the
    // pixels of mono (Format_Mono, one colour black and the other white) in its first rows (data
    // beyond the image's height is left over, as PDF readers leave it).
    static bool decodesTo(const QByteArray &groupFour, const QImage &mono);
};

} // namespace scrivio
