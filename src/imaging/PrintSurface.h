#pragma once

#include <QByteArray>
#include <QString>

class QImage;
class QPainter;
class QRectF;

namespace scrivio
{

// The printer as page composition sees it: a document of pages measured in printer device pixels
// (origin at the top-left corner of the printable area) and text in the selected font. Results
// follow the device calls they stand for: positive (or non-zero) is success, 0 or -1 failure.
// The printer wrapper implements it; composition needs nothing else of a printer.
class PrintSurface
{
public:
    virtual ~PrintSurface() = default;

    // Device pixels per inch, and the printable area and its offset from the paper's corner.
    virtual qint32 LogPixels_X() const = 0;
    virtual qint32 LogPixels_Y() const = 0;
    virtual qint32 Horz_Res() const = 0;
    virtual qint32 Vert_Res() const = 0;
    virtual qint32 PhysicalOffset_X() const = 0;
    virtual qint32 PhysicalOffset_Y() const = 0;

    // A document is Start_Doc, then Start_Page ... End_Page per page, then End_Doc.
    virtual qint32 Start_Doc(const QString &name) = 0;
    virtual qint32 Start_Page() = 0;
    virtual qint32 End_Page() = 0;
    virtual qint32 End_Doc() = 0;
    // Why the last Start_Doc, Start_Page or End_Doc failed, naming the queue or file where known;
    // empty when nothing is known.
    virtual QString lastError() const = 0;
    // The painter of the page being printed (Start_Page .. End_Page); null otherwise.
    virtual QPainter *painter() const = 0;
    // While on, images drawn are written as 8-bit grey (a PDF writer keeps an image as grey only
    // in that mode); off again for everything else.
    virtual void setGreyImages(bool on) = 0;
    // True while the page open takes 1-bit images through drawBilevel: the PDF printer, which
    // writes them itself in group 4 or Flate (whichever is smaller), worked out off the UI thread.
    virtual bool takesBilevelImages() const = 0;
    // Draws a 1-bit image (Format_Mono, one colour black and the other white) at target (device
    // pixels of the open page). groupFour, when not empty, is the page file's own group 4 data
    // (K -1, 0 for white) said to hold these pixels: it is kept as it is once it has been found to
    // decode to exactly them.
    // False when the image cannot be drawn (out of memory, or takesBilevelImages() is false).
    virtual bool drawBilevel(const QRectF &target, const QImage &mono, const QByteArray &groupFour) = 0;

    // Text in the current font: its extent, and drawn with its top-left corner at (x, y); a
    // negative y means the line after the current one.
    virtual qint32 GetTextExtentPoint_32(const QString &text, qint32 &width, qint32 &height) const = 0;
    virtual qint32 Text_Out(const QString &text, qint32 x, qint32 y) = 0;
    virtual qint32 SetFont(qint16 points, const QString &faceName, qint32 weight, qint32 flags) = 0;
    virtual qint32 DeleteFont() = 0;
};

} // namespace scrivio
