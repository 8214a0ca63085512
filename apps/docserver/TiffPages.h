#pragma once

#include <QByteArray>
#include <QString>

namespace scrivio
{

// Pages of a multi-page TIFF file. A page is handed out as a single-page TIFF file of its own
// whose image data are the page's stored strips or tiles copied unchanged, so the page keeps its
// own compression (G4, LZW, PackBits, JPEG, ...).
class TiffPages
{
public:
    // fd: the open file, which stays the caller's. Number of pages (image directories); 0 when the
    // file is no readable TIFF.
    static int pageCount(int fd);
    // Page 1..pageCount as a TIFF file; empty, with a reason in error, when it cannot be made.
    static QByteArray extractPage(int fd, int page, QString *error);
};

} // namespace scrivio
