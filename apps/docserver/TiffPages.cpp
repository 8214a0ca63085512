/*
 * Counts the pages of a TIFF file and copies one of them into a TIFF file of its own in memory.
 * extractPage selects the page's directory, copies the tags that describe it, then the strips or
 * tiles as stored, and writes the new directory last. Nothing is decoded, so the copied tags have
 * to fit the stored bytes. Both functions work on a duplicate of the caller's descriptor and close
 * it again.
 */
#include "TiffPages.h"

#include "TiffMemoryStream.h"

#include <fcntl.h>
#include <memory>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace scrivio
{
namespace
{

    struct TiffCloser {
        void operator()(TIFF *tif) const { TIFFClose(tif); }
    };
    using TiffHandle = std::unique_ptr<TIFF, TiffCloser>;

    // libtiff warns about every private tag it does not know; the server has no use for that noise.
    void quietWarnings()
    {
        // The handler is one setting for the whole process, so other users of libtiff in it lose
        // their warnings too.
        static std::once_flag once;
        std::call_once(once, [] { TIFFSetWarningHandler(nullptr); });
    }

    // libtiff closes the descriptor it is given, so it gets a duplicate; the caller keeps its own.
    TiffHandle openFile(int fd)
    {
        quietWarnings();
        // A duplicate shares the file position, and libtiff reads the header from where it is.
        const int own = ::fcntl(fd, F_DUPFD_CLOEXEC, 0);
        if (own < 0)
            return {};
        // The seek moves the caller's position as well, so code that reads from fd afterwards must
        // seek first, and two threads must not use the same descriptor at once.
        if (::lseek(own, 0, SEEK_SET) != 0) {
            ::close(own);
            return {};
        }
        TIFF *tif = TIFFFdOpen(own, "page", "r");
        // A failed TIFFFdOpen leaves the descriptor open; after success TIFFClose closes it
        // through the handle.
        if (!tif)
            ::close(own);
        return TiffHandle(tif);
    }

    template <typename T> void copyScalar(TIFF *in, TIFF *out, ttag_t tag)
    {
        // TIFFGetField writes through an untyped pointer, so T must be the type libtiff uses for
        // the tag; a narrower one would let it write past value. An absent tag is skipped, not
        // replaced by its default.
        T value {};
        if (TIFFGetField(in, tag, &value))
            TIFFSetField(out, tag, value);
    }

    void copyText(TIFF *in, TIFF *out, ttag_t tag)
    {
        const char *value = nullptr;
        if (TIFFGetField(in, tag, &value) && value)
            TIFFSetField(out, tag, value);
    }

    // Tags that describe the page, in an order that sets the compression before its codec's tags.
    void copyTags(TIFF *in, TIFF *out, uint16_t compression)
    {
        copyScalar<uint32_t>(in, out, TIFFTAG_SUBFILETYPE);
        copyScalar<uint32_t>(in, out, TIFFTAG_IMAGEWIDTH);
        copyScalar<uint32_t>(in, out, TIFFTAG_IMAGELENGTH);
        copyScalar<uint16_t>(in, out, TIFFTAG_BITSPERSAMPLE);
        copyScalar<uint16_t>(in, out, TIFFTAG_SAMPLESPERPIXEL);
        TIFFSetField(out, TIFFTAG_COMPRESSION, compression);
        copyScalar<uint16_t>(in, out, TIFFTAG_PHOTOMETRIC);
        copyScalar<uint16_t>(in, out, TIFFTAG_PLANARCONFIG);
        copyScalar<uint16_t>(in, out, TIFFTAG_FILLORDER);
        copyScalar<uint16_t>(in, out, TIFFTAG_ORIENTATION);
        copyScalar<uint16_t>(in, out, TIFFTAG_SAMPLEFORMAT);
        copyScalar<uint16_t>(in, out, TIFFTAG_THRESHHOLDING);
        copyScalar<uint16_t>(in, out, TIFFTAG_INKSET);
        copyScalar<uint16_t>(in, out, TIFFTAG_RESOLUTIONUNIT);
        copyScalar<float>(in, out, TIFFTAG_XRESOLUTION);
        copyScalar<float>(in, out, TIFFTAG_YRESOLUTION);
        copyScalar<float>(in, out, TIFFTAG_XPOSITION);
        copyScalar<float>(in, out, TIFFTAG_YPOSITION);
        // The layout has to match the source because pieces are copied by number: 3300 rows at 100
        // rows per strip are strips 0 to 32 in both files.
        if (TIFFIsTiled(in)) {
            copyScalar<uint32_t>(in, out, TIFFTAG_TILEWIDTH);
            copyScalar<uint32_t>(in, out, TIFFTAG_TILELENGTH);
        } else {
            copyScalar<uint32_t>(in, out, TIFFTAG_ROWSPERSTRIP);
        }
        // These options decide how the stored bytes are read back: LZW data written with a
        // predictor would decode to wrong pixels if the tag were lost.
        switch (compression) {
        case COMPRESSION_CCITTFAX3:
            copyScalar<uint32_t>(in, out, TIFFTAG_GROUP3OPTIONS);
            break;
        case COMPRESSION_CCITTFAX4:
            copyScalar<uint32_t>(in, out, TIFFTAG_GROUP4OPTIONS);
            break;
        case COMPRESSION_LZW:
        case COMPRESSION_ADOBE_DEFLATE:
        case COMPRESSION_DEFLATE:
            copyScalar<uint16_t>(in, out, TIFFTAG_PREDICTOR);
            break;
        case COMPRESSION_JPEG: {
            uint32_t count = 0;
            void *tables = nullptr;
            if (TIFFGetField(in, TIFFTAG_JPEGTABLES, &count, &tables) && count > 0)
                TIFFSetField(out, TIFFTAG_JPEGTABLES, count, tables);
            break;
        }
        default:
            break;
        }
        uint16_t subX = 0, subY = 0;
        if (TIFFGetField(in, TIFFTAG_YCBCRSUBSAMPLING, &subX, &subY))
            TIFFSetField(out, TIFFTAG_YCBCRSUBSAMPLING, subX, subY);
        float *refBlackWhite = nullptr;
        if (TIFFGetField(in, TIFFTAG_REFERENCEBLACKWHITE, &refBlackWhite) && refBlackWhite)
            TIFFSetField(out, TIFFTAG_REFERENCEBLACKWHITE, refBlackWhite);
        // libtiff takes the length of the three arrays from the bits per sample, 256 entries each
        // for 8 bits, so that tag has to be set already.
        uint16_t *red = nullptr, *green = nullptr, *blue = nullptr;
        if (TIFFGetField(in, TIFFTAG_COLORMAP, &red, &green, &blue))
            TIFFSetField(out, TIFFTAG_COLORMAP, red, green, blue);
        uint16_t extraCount = 0;
        uint16_t *extra = nullptr;
        if (TIFFGetField(in, TIFFTAG_EXTRASAMPLES, &extraCount, &extra) && extraCount > 0)
            TIFFSetField(out, TIFFTAG_EXTRASAMPLES, extraCount, extra);
        uint32_t iccCount = 0;
        void *icc = nullptr;
        if (TIFFGetField(in, TIFFTAG_ICCPROFILE, &iccCount, &icc) && iccCount > 0)
            TIFFSetField(out, TIFFTAG_ICCPROFILE, iccCount, icc);
        for (ttag_t tag : {TIFFTAG_DOCUMENTNAME,
                 TIFFTAG_IMAGEDESCRIPTION,
                 TIFFTAG_MAKE,
                 TIFFTAG_MODEL,
                 TIFFTAG_SOFTWARE,
                 TIFFTAG_DATETIME,
                 TIFFTAG_ARTIST,
                 TIFFTAG_HOSTCOMPUTER,
                 TIFFTAG_PAGENAME})
            copyText(in, out, tag);
    }

    // Copies every stored strip or tile unchanged. Byte counts come from the file, so each is checked
    // against the file's size before a buffer is made for it.
    bool copyData(TIFF *in, TIFF *out, quint64 fileSize, QString *error)
    {
        const bool tiled = TIFFIsTiled(in);
        const uint32_t pieces = tiled ? TIFFNumberOfTiles(in) : TIFFNumberOfStrips(in);
        uint64_t *counts = nullptr;
        if (!TIFFGetField(in, tiled ? TIFFTAG_TILEBYTECOUNTS : TIFFTAG_STRIPBYTECOUNTS, &counts) || !counts) {
            *error = QStringLiteral("the page has no image data");
            return false;
        }
        std::vector<unsigned char> buffer;
        for (uint32_t i = 0; i < pieces; ++i) {
            // A count of 4000000000 in a file of 50000 bytes stops here instead of asking for a
            // buffer of 4 GB.
            if (counts[i] > fileSize) {
                *error = QStringLiteral("a strip of the page is larger than the file");
                return false;
            }
            buffer.resize(size_t(counts[i]));
            const tmsize_t n = tiled ? TIFFReadRawTile(in, i, buffer.data(), tmsize_t(buffer.size()))
                                     : TIFFReadRawStrip(in, i, buffer.data(), tmsize_t(buffer.size()));
            if (n < 0) {
                *error = QStringLiteral("the page's image data cannot be read");
                return false;
            }
            const tmsize_t written
                = tiled ? TIFFWriteRawTile(out, i, buffer.data(), n) : TIFFWriteRawStrip(out, i, buffer.data(), n);
            if (written != n) {
                *error = QStringLiteral("the page's image data cannot be copied");
                return false;
            }
        }
        return true;
    }

} // namespace

int TiffPages::pageCount(int fd)
{
    const TiffHandle tif = openFile(fd);
    if (!tif)
        return 0;
    const tdir_t n = TIFFNumberOfDirectories(tif.get());
    // The cap keeps the count within a positive signed 16-bit number: 40000 directories would be
    // reported as 32767.
    return n > 0x7FFF ? 0x7FFF : int(n);
}

QByteArray TiffPages::extractPage(int fd, int page, QString *error)
{
    const TiffHandle in = openFile(fd);
    if (!in) {
        *error = QStringLiteral("not a readable TIFF file");
        return {};
    }
    // Pages count from 1 and directories from 0, so page 3 selects directory 2. The range is
    // tested before the cast to the unsigned tdir_t, where page 0 would wrap around.
    if (page < 1 || page > int(TIFFNumberOfDirectories(in.get())) || !TIFFSetDirectory(in.get(), tdir_t(page - 1))) {
        *error = QStringLiteral("no such page");
        return {};
    }
    // A file may omit the compression tag; the defaulted read then gives uncompressed, and
    // copyTags writes that out.
    uint16_t compression = COMPRESSION_NONE;
    TIFFGetFieldDefaulted(in.get(), TIFFTAG_COMPRESSION, &compression);
    if (compression == COMPRESSION_OJPEG) {
        // Old-style JPEG keeps its tables in tags that cannot be carried over to a new file.
        *error = QStringLiteral("old-style JPEG pages cannot be served");
        return {};
    }

    // Declared outside the block so that it outlives the handle out. The end of the block closes
    // that handle, which finishes the file before its bytes are returned.
    TiffMemoryStream stream;
    {
        const TiffHandle out(stream.open("w"));
        if (!out) {
            *error = QStringLiteral("cannot create the page file");
            return {};
        }
        copyTags(in.get(), out.get(), compression);
        // The new file holds a single page, so it gets index 0 of 1 in place of the source's own
        // page number.
        TIFFSetField(out.get(), TIFFTAG_PAGENUMBER, uint16_t(0), uint16_t(1));
        struct stat info {
        };
        if (::fstat(fd, &info) != 0 || !copyData(in.get(), out.get(), quint64(info.st_size), error))
            return {};
        // The directory records where each piece lies and how long it is, so it follows the data.
        // Writing it here gives a result to test; TIFFClose returns none.
        if (!TIFFWriteDirectory(out.get())) {
            *error = QStringLiteral("cannot write the page file");
            return {};
        }
    }
    return stream.data();
}

} // namespace scrivio
