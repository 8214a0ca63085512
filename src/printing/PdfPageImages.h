#pragma once

#include <QByteArray>
#include <QImage>
#include <QThreadPool>

#include <future>
#include <vector>

namespace scrivio
{

// The 1-bit page images of one PDF document that the PDF printer writes itself instead of through
// Qt's PDF engine (which deflates every image, only for the page to be re-encoded afterwards):
// each is drawn as a small stand-in image of its own, while a pool of threads works out its data;
// once the file is written, PdfG4Images::rewrite puts the data in the stand-ins' place. The pool
// does only pixel and byte work on copies and hands the results back as values.
class PdfPageImages
{
public:
    // The data of one image: group 4 (K -1, BlackIs1 false) or else Flate, each of rows with 0
    // for black; empty when it could not be made (out of memory).
    struct Encoded {
        QByteArray data;
        int width = 0;
        int height = 0;
        bool groupFour = false;
    };

    // The stand-in images are a single row of this many pixels.
    static constexpr int kStandInWidth = 128;

    PdfPageImages();
    // Waits for the work still running.
    ~PdfPageImages();
    PdfPageImages(const PdfPageImages &) = delete;
    PdfPageImages &operator=(const PdfPageImages &) = delete;

    // Starts the work for a 1-bit image (Format_Mono, one colour black and one white) and returns
    // the stand-in to draw in its place; null when out of memory. groupFour, when not empty, is
    // group 4 data (0 for white) said to hold the image: kept when it decodes to exactly its
    // pixels, else made from the pixels; Flate instead where that is smaller and group 4 takes
    // more than a sixteenth of the rows' bytes (encode). Waits first while many
    // images are still being worked on, so that pages wait in memory only a few at a time.
    QImage add(const QImage &mono, const QByteArray &groupFour);
    qsizetype size() const { return qsizetype(mWork.size()); }
    // The image whose stand-in row holds these bytes (as Qt's PDF engine writes a 1-bit row), or -1.
    qsizetype indexOf(const QByteArray &standInRow) const;
    // The data of image i, waiting for its work to finish; once only.
    Encoded take(qsizetype i);

    // Whether Qt's PDF engine writes stand-ins the way PdfG4Images::rewrite finds them; tried once
    // per process on a small PDF in memory. Where it does not, 1-bit pages go through Qt's engine.
    static bool fitsQtsWriter();

    // The work on one image, as the pool does it.
    static Encoded encode(const QImage &mono, const QByteArray &groupFour);

private:
    QThreadPool mPool;
    // Tells this document's stand-ins from any other 1-bit row of 128 pixels.
    QByteArray mTag;
    std::vector<std::future<Encoded>> mWork;
    size_t mOldestRunning = 0;
};

} // namespace scrivio
