#pragma once

#include <QByteArray>
#include <QImage>
#include <QRect>
#include <QRectF>
#include <QSize>

namespace scrivio
{

class PrintSurface;
class Raster;

// Puts a part of a page onto a printer's painter as the page is, so that a PDF keeps it without
// loss: black-and-white pages as 1-bit images, grey pages (and colour or palette pages whose
// pixels are all grey) as 8-bit grey, colour pages without lossy re-encoding unless the file
// itself was lossy. A part with more pixels than the device gives it is first scaled to the
// device's own pixels in the page's depth (1-bit pages by area coverage, thresholded), working
// in bands of rows so that the extra memory stays a fraction of the page.
class PrintRaster
{
public:
    enum class Kind { Bilevel, Grey, Colour };

    // What the pixels are: 1-bit, grey (8-bit grey, or palette or colour pixels that are all
    // grey) or colour.
    static Kind kindOf(const QImage &image);

    // The image to draw for the source part (image pixels, inside the raster) at deviceSize
    // device pixels: the part as it is when the device has at least as many pixels on either
    // axis, else scaled to deviceSize. Bilevel results are Format_Mono with black at index 0,
    // grey ones Format_Grayscale8. Null when the part is empty or memory runs out.
    static QImage prepare(const Raster &raster, const QRect &source, const QSize &deviceSize);

    // Draws the source part (image pixels) at target (device pixels of the page being printed).
    // pageFile, when given, is the file the raster was decoded from: a surface that takes 1-bit
    // images keeps its group 4 data when the whole page prints at its own pixels (where that data
    // decodes to exactly the raster's pixels). Returns 0, or a raster error number when nothing
    // could be drawn.
    static int draw(PrintSurface &surface,
        const Raster &raster,
        const QRect &source,
        const QRectF &target,
        const QByteArray &pageFile = QByteArray());
};

} // namespace scrivio
