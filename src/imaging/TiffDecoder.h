#pragma once

#include <QByteArray>
#include <QImage>

namespace scrivio
{

// Decodes the first page of a TIFF file held in memory with libtiff, straight into the layouts
// Raster keeps (1-bit Format_Mono, 8-bit grey or palette, colour RGB32; translucent pixels laid on
// white paper). Layouts it cannot decode raise the invalid-format error, a failed allocation
// kNoMemory, damaged data kCorrupt. libtiff's messages
// are collected per file and never reach stderr. Throws PlatformError (raster error numbers).
class TiffDecoder
{
public:
    struct Result {
        QImage image;
        int bitsPerPixel = 0;
        int xDpi = 0;
        int yDpi = 0;
        bool lossy = false; // JPEG-compressed strips or tiles
        // The Orientation tag (1 to 8): the image holds the rows as stored; the caller turns it.
        int orientation = 1;
    };

    static bool looksLikeTiff(const QByteArray &bytes);
    // A page whose pixel buffer would exceed Raster's decode budget is refused before it is
    // allocated; every layout is decoded into one buffer of the final layout (16-bit samples too).
    static Result decode(const QByteArray &bytes);

    // The group 4 data of the first page as the file stores it, with the page's size, when that
    // is the whole page in one strip: 1 bit, 0 for white (MinIsWhite), first bit most significant,
    // top-left orientation, no uncompressed mode. Empty for any other page; nothing is decoded, so
    // the data is only what the file claims.
    static QByteArray groupFourData(const QByteArray &bytes, QSize &size);
};

} // namespace scrivio
