#pragma once

#include <QString>

namespace scrivio
{

// Writes the sample documents the demo and the tests serve: pages that look like scanned office
// documents (US letter at 300 dpi, 2550 x 3300 pixels, headings, paragraphs, a table and a large
// page number). The same bytes come out on every run; pages are drawn on several threads.
// Drawing text needs a QGuiApplication (the offscreen platform will do).
//   4711/     5 pages, 1-bit CCITT G4 TIFF
//   4712/     mixed: 1.tif G4 memo, 2.jpg colour letterhead, 3.png grayscale form,
//             4.tif G4 landscape ledger (3300 x 2550)
//   4713/     120 pages, G4 TIFF (thumbnails, benchmarks)
//   4714.tif  multi-page TIFF of 4 pages: G4, 8-bit grayscale LZW, 1-bit PackBits landscape, G4
class SampleMaker
{
public:
    static constexpr qint32 kFivePageDocument = 4711;
    static constexpr qint32 kMixedDocument = 4712;
    static constexpr qint32 kLongDocument = 4713;
    static constexpr qint32 kMultiPageTiffDocument = 4714;

    struct Options {
        int longDocumentPages = 120;
        int threads = 0; // 0: one per processor, at most 8
    };

    // Creates the folder when needed and writes every sample; false, with the reason, on failure.
    static bool make(const QString &folder, QString *error);
    static bool make(const QString &folder, const Options &options, QString *error);
};

} // namespace scrivio
