#include "TiffDecoder.h"

#include "PlatformError.h"
#include "Raster.h"

#include <QString>

#include <algorithm>
#include <cmath>
#include <cstdarg>
#include <cstring>
#include <new>
#include <tiffio.h>
#include <vector>

namespace scrivio
{

namespace
{

    // The file bytes and the messages libtiff produced for them.
    struct MemoryFile {
        const QByteArray *bytes = nullptr;
        toff_t position = 0;
        QString errors;
        bool prematureEnd = false;
    };

    tmsize_t readProc(thandle_t h, void *buf, tmsize_t size)
    {
        auto *f = static_cast<MemoryFile *>(h);
        const toff_t total = toff_t(f->bytes->size());
        if (size <= 0 || f->position >= total)
            return 0;
        const tmsize_t n = tmsize_t(std::min<toff_t>(toff_t(size), total - f->position));
        std::memcpy(buf, f->bytes->constData() + f->position, size_t(n));
        f->position += toff_t(n);
        return n;
    }

    tmsize_t writeProc(thandle_t, void *, tmsize_t)
    {
        return -1;
    }

    toff_t seekProc(thandle_t h, toff_t offset, int whence)
    {
        auto *f = static_cast<MemoryFile *>(h);
        toff_t base = 0;
        if (whence == SEEK_CUR)
            base = f->position;
        else if (whence == SEEK_END)
            base = toff_t(f->bytes->size());
        f->position = base + offset;
        return f->position;
    }

    int closeProc(thandle_t)
    {
        return 0;
    }

    toff_t sizeProc(thandle_t h)
    {
        return toff_t(static_cast<MemoryFile *>(h)->bytes->size());
    }

    int mapProc(thandle_t h, void **base, toff_t *size)
    {
        auto *f = static_cast<MemoryFile *>(h);
        *base = const_cast<char *>(f->bytes->constData());
        *size = toff_t(f->bytes->size());
        return 1;
    }

    void unmapProc(thandle_t, void *, toff_t)
    {
    }

    QString format(const char *module, const char *fmt, va_list ap)
    {
        char text[512];
        std::vsnprintf(text, sizeof text, fmt, ap);
        QString line = QString::fromLocal8Bit(text);
        if (module && *module)
            line = QString::fromLocal8Bit(module) + QStringLiteral(": ") + line;
        return line;
    }

    int errorHandler(TIFF *, void *user, const char *module, const char *fmt, va_list ap)
    {
        auto *f = static_cast<MemoryFile *>(user);
        if (f->errors.isEmpty())
            f->errors = format(module, fmt, ap);
        return 1;
    }

    int warningHandler(TIFF *, void *user, const char *module, const char *fmt, va_list ap)
    {
        auto *f = static_cast<MemoryFile *>(user);
        const QString line = format(module, fmt, ap);
        // The fax decoders only warn when a strip ends early; a truncated page is an error here.
        if (line.contains(QStringLiteral("Premature EOF"), Qt::CaseInsensitive)) {
            f->prematureEnd = true;
            if (f->errors.isEmpty())
                f->errors = line;
        }
        return 1;
    }

    PlatformError noMemory()
    {
        return PlatformError(
            rasterr::kNoMemory, QStringLiteral("Not enough memory to decode the image."), QStringLiteral("Raster"));
    }

    PlatformError corrupt(const MemoryFile &f, const char *what)
    {
        // libtiff reports a failed allocation as an error of the read that needed it.
        if (f.errors.contains(QStringLiteral("memory"), Qt::CaseInsensitive)
            || f.errors.contains(QStringLiteral("allocate"), Qt::CaseInsensitive))
            return noMemory();
        QString text = QStringLiteral("The image data is corrupt or truncated");
        if (!f.errors.isEmpty())
            text += QStringLiteral(" (") + f.errors + QLatin1Char(')');
        else if (what)
            text += QStringLiteral(" (") + QLatin1String(what) + QLatin1Char(')');
        return PlatformError(rasterr::kCorrupt, text + QLatin1Char('.'), QStringLiteral("Raster"));
    }

    PlatformError unsupported(const QString &what)
    {
        return PlatformError(
            rasterr::kInvalidFormat, QStringLiteral("Unsupported TIFF image: ") + what, QStringLiteral("Raster"));
    }

    struct TiffCloser {
        void operator()(TIFF *t) const { TIFFClose(t); }
    };
    struct OptionsFree {
        void operator()(TIFFOpenOptions *o) const { TIFFOpenOptionsFree(o); }
    };

    // Opens the file's bytes for reading, its messages kept with the file and libtiff's own buffers
    // (a strip or tile, the directory's arrays) within the decoded-page budget; null when the header
    // or directory cannot be read. "m" would disable mapping; the mapping is our own buffer, so
    // reads are copy-free.
    std::unique_ptr<TIFF, TiffCloser> openForReading(MemoryFile &file)
    {
        std::unique_ptr<TIFFOpenOptions, OptionsFree> options(TIFFOpenOptionsAlloc());
        if (!options)
            return nullptr;
        TIFFOpenOptionsSetErrorHandlerExtR(options.get(), errorHandler, &file);
        TIFFOpenOptionsSetWarningHandlerExtR(options.get(), warningHandler, &file);
        TIFFOpenOptionsSetMaxSingleMemAlloc(options.get(), tmsize_t(Raster::maxDecodedBytes()));
        return std::unique_ptr<TIFF, TiffCloser>(TIFFClientOpenExt(
            "page", "r", &file, readProc, writeProc, seekProc, closeProc, sizeProc, mapProc, unmapProc, options.get()));
    }

    int toDpi(float value, uint16_t unit)
    {
        if (!(value > 0) || !std::isfinite(value))
            return 0;
        const double dpi = unit == RESUNIT_CENTIMETER ? value * 2.54 : value;
        return dpi < 1e6 ? int(std::lround(dpi)) : 0;
    }

    // Decodes the page strip by strip straight into the image's memory: each strip lands packed
    // (rowBytes apart) at its first row, then finish(dst, src) spreads its rows out to the image's
    // stride from the last row up. A row never grows shorter (rowBytes <= bytesPerLine), so the
    // packed rows not yet spread are never overwritten, and finish may work in place.
    template <typename FinishFn>
    void readStrips(TIFF *tif, MemoryFile &file, QImage &image, tmsize_t rowBytes, FinishFn finish)
    {
        const uint32_t height = uint32_t(image.height());
        const size_t stride = size_t(image.bytesPerLine());
        uint32_t rowsPerStrip = 0;
        TIFFGetFieldDefaulted(tif, TIFFTAG_ROWSPERSTRIP, &rowsPerStrip);
        rowsPerStrip = std::clamp<uint32_t>(rowsPerStrip, 1, height);
        const tstrip_t strips = TIFFNumberOfStrips(tif);
        for (tstrip_t s = 0; s < strips; ++s) {
            const uint32_t y0 = s * rowsPerStrip;
            if (y0 >= height)
                break;
            const uint32_t rows = std::min(rowsPerStrip, height - y0);
            uchar *base = image.scanLine(int(y0));
            const tmsize_t want = rowBytes * tmsize_t(rows);
            const tmsize_t got = TIFFReadEncodedStrip(tif, s, base, want);
            if (got < 0 || file.prematureEnd)
                throw corrupt(file, "strip cannot be read");
            if (got < want) // a short strip: the rows it lacks are blank, not whatever memory held
                std::memset(base + got, 0, size_t(want - got));
            for (uint32_t r = rows; r-- > 0;)
                finish(base + size_t(r) * stride, base + size_t(r) * size_t(rowBytes));
        }
    }

    QImage allocate(int width, int height, QImage::Format format)
    {
        Raster::checkBudget(width, height, Raster::imageBytes(width, height, format));
        QImage image(width, height, format);
        if (image.isNull())
            throw noMemory();
        return image;
    }

} // namespace

bool TiffDecoder::looksLikeTiff(const QByteArray &bytes)
{
    if (bytes.size() < 8)
        return false;
    const char *p = bytes.constData();
    return (p[0] == 'I' && p[1] == 'I' && (p[2] == 42 || p[2] == 43) && p[3] == 0)
        || (p[0] == 'M' && p[1] == 'M' && p[2] == 0 && (p[3] == 42 || p[3] == 43));
}

TiffDecoder::Result TiffDecoder::decode(const QByteArray &bytes)
{
    MemoryFile file;
    file.bytes = &bytes;
    const std::unique_ptr<TIFF, TiffCloser> tif = openForReading(file);
    if (!tif)
        throw corrupt(file, "header or directory cannot be read");
    TIFF *t = tif.get();

    uint32_t width = 0, height = 0;
    uint16_t bps = 1, spp = 1, photometric = PHOTOMETRIC_MINISWHITE, planar = PLANARCONFIG_CONTIG;
    uint16_t compression = COMPRESSION_NONE, resUnit = RESUNIT_INCH;
    float xres = 0, yres = 0;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height) || width == 0
        || height == 0)
        throw corrupt(file, "no image size");
    // The smallest layout a page can take (1 bit per pixel) is checked at once.
    Raster::checkBudget(width, height, Raster::imageBytes(width, height, QImage::Format_Mono));
    if (width > 0x7fffffu || height > 0x7fffffu)
        throw corrupt(file, "image size out of range");
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_PLANARCONFIG, &planar);
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    if (!TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric))
        photometric = spp >= 3 ? PHOTOMETRIC_RGB : PHOTOMETRIC_MINISWHITE;
    TIFFGetFieldDefaulted(t, TIFFTAG_RESOLUTIONUNIT, &resUnit);
    uint16_t orientation = ORIENTATION_TOPLEFT;
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    uint16_t extraCount = 0;
    uint16_t *extraTypes = nullptr;
    TIFFGetField(t, TIFFTAG_EXTRASAMPLES, &extraCount, &extraTypes);
    // The first extra sample is the alpha when it says so; unassociated alpha is not yet applied.
    const uint16_t alphaKind = extraCount > 0 && extraTypes ? extraTypes[0] : EXTRASAMPLE_UNSPECIFIED;
    const bool hasAlpha = alphaKind == EXTRASAMPLE_ASSOCALPHA || alphaKind == EXTRASAMPLE_UNASSALPHA;
    TIFFGetField(t, TIFFTAG_XRESOLUTION, &xres);
    TIFFGetField(t, TIFFTAG_YRESOLUTION, &yres);
    if (!TIFFIsCODECConfigured(compression))
        throw PlatformError(rasterr::kInvalidFormat,
            QStringLiteral("Unsupported TIFF compression %1.").arg(compression),
            QStringLiteral("Raster"));

    // Sample layouts beyond these are damaged directories, not images.
    if (bps == 0 || bps > 32 || spp == 0 || spp > 16)
        throw corrupt(file, "unsupported sample layout");

    Result result;
    result.bitsPerPixel = int(bps) * int(spp);
    result.xDpi = toDpi(xres, resUnit);
    result.yDpi = toDpi(yres, resUnit);
    result.lossy = compression == COMPRESSION_JPEG || compression == COMPRESSION_OJPEG;
    result.orientation = orientation >= ORIENTATION_TOPLEFT && orientation <= ORIENTATION_LEFTBOT ? orientation : 1;
    const int w = int(width);
    const int h = int(height);
    const bool tiled = TIFFIsTiled(t);
    const bool contig = planar == PLANARCONFIG_CONTIG || spp == 1;

    // The direct paths below need rows of exactly the size their pixels take.
    const tmsize_t rowBytes = TIFFScanlineSize(t);
    const auto rowsOf = [&](qint64 bytesPerRow) { return !tiled && contig && qint64(rowBytes) == bytesPerRow; };

    if (rowsOf((qint64(w) + 7) / 8) && bps == 1 && spp == 1
        && (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK)) {
        QImage image = allocate(w, h, QImage::Format_Mono);
        const QRgb white = qRgb(255, 255, 255), black = qRgb(0, 0, 0);
        if (photometric == PHOTOMETRIC_MINISWHITE)
            image.setColorTable({white, black});
        else
            image.setColorTable({black, white});
        readStrips(
            t, file, image, rowBytes, [&](uchar *dst, const uchar *src) { std::memmove(dst, src, size_t(rowBytes)); });
        result.image = std::move(image);
        return result;
    }
    if (rowsOf(w) && bps == 8 && spp == 1
        && (photometric == PHOTOMETRIC_MINISWHITE || photometric == PHOTOMETRIC_MINISBLACK
            || photometric == PHOTOMETRIC_PALETTE)) {
        if (photometric == PHOTOMETRIC_PALETTE) {
            uint16_t *r = nullptr, *g = nullptr, *b = nullptr;
            if (!TIFFGetField(t, TIFFTAG_COLORMAP, &r, &g, &b))
                throw corrupt(file, "palette missing");
            QImage image = allocate(w, h, QImage::Format_Indexed8);
            QList<QRgb> table(256);
            for (int i = 0; i < 256; ++i)
                table[i] = qRgb(r[i] >> 8, g[i] >> 8, b[i] >> 8);
            image.setColorTable(table);
            readStrips(
                t, file, image, rowBytes, [&](uchar *dst, const uchar *src) { std::memmove(dst, src, size_t(w)); });
            result.image = std::move(image);
        } else {
            QImage image = allocate(w, h, QImage::Format_Grayscale8);
            const bool invert = photometric == PHOTOMETRIC_MINISWHITE;
            readStrips(t, file, image, rowBytes, [&](uchar *dst, const uchar *src) {
                std::memmove(dst, src, size_t(w));
                if (invert) {
                    for (int x = 0; x < w; ++x)
                        dst[x] = uchar(255 - dst[x]);
                }
            });
            result.image = std::move(image);
        }
        return result;
    }
    if (rowsOf(qint64(w) * 3) && bps == 8 && spp == 3
        && (photometric == PHOTOMETRIC_RGB || (photometric == PHOTOMETRIC_YCBCR && compression == COMPRESSION_JPEG))) {
        if (photometric == PHOTOMETRIC_YCBCR)
            TIFFSetField(t, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
        QImage image = allocate(w, h, QImage::Format_RGB32);
        // From the last pixel back: pixel x's 4 bytes cover only source bytes of pixels after x.
        readStrips(t, file, image, rowBytes, [&](uchar *dst, const uchar *src) {
            for (int x = w; x-- > 0;) {
                const uchar *p = src + 3 * x;
                const QRgb pixel = qRgb(p[0], p[1], p[2]);
                std::memcpy(dst + 4 * x, &pixel, 4);
            }
        });
        result.image = std::move(image);
        return result;
    }

    // Row by row into RGB32 on white paper, for layouts libtiff's RGBA reader cannot take:
    // 16-bit CMYK (with or without alpha), CMYK with alpha, and RGB at 1 bit per sample.
    auto readRows = [&](auto pixelOf) {
        QImage image = allocate(w, h, QImage::Format_RGB32);
        std::vector<uchar> row;
        try {
            row.resize(size_t(rowBytes));
        } catch (const std::bad_alloc &) {
            throw noMemory();
        }
        for (uint32_t y = 0; y < height; ++y) {
            if (TIFFReadScanline(t, row.data(), y, 0) < 0 || file.prematureEnd)
                throw corrupt(file, "row cannot be read");
            auto *out = reinterpret_cast<QRgb *>(image.scanLine(int(y)));
            for (int x = 0; x < w; ++x)
                out[x] = pixelOf(row.data(), size_t(x) * spp);
        }
        result.image = std::move(image);
        return result;
    };
    const bool rowsReadable = !tiled && contig && rowBytes > 0;
    uint16_t inkSet = INKSET_CMYK;
    TIFFGetFieldDefaulted(t, TIFFTAG_INKSET, &inkSet);
    if (rowsReadable && photometric == PHOTOMETRIC_SEPARATED && inkSet == INKSET_CMYK && spp >= 4
        && (bps == 16 || (bps == 8 && hasAlpha && spp >= 5))) {
        const bool scaleInk = hasAlpha && spp >= 5 && alphaKind == EXTRASAMPLE_UNASSALPHA;
        return readRows([&](const uchar *row, size_t i) {
            auto sample = [&](size_t k) {
                return bps == 16 ? int(reinterpret_cast<const uint16_t *>(row)[i + k] >> 8) : int(row[i + k]);
            };
            int c = sample(0), m = sample(1), y = sample(2), k = sample(3);
            if (scaleInk) {
                // Ink where the page is partly transparent covers the paper only in part;
                // associated alpha has that in the ink values already.
                const int a = sample(4);
                c = c * a / 255;
                m = m * a / 255;
                y = y * a / 255;
                k = k * a / 255;
            }
            return qRgb((255 - c) * (255 - k) / 255, (255 - m) * (255 - k) / 255, (255 - y) * (255 - k) / 255);
        });
    }
    if (rowsReadable && photometric == PHOTOMETRIC_RGB && bps == 1 && spp >= 3) {
        const bool alphaBit = hasAlpha && spp >= 4;
        return readRows([&](const uchar *row, size_t i) {
            auto bit = [&](size_t k) { return (row[(i + k) >> 3] >> (7 - ((i + k) & 7))) & 1; };
            if (alphaBit && !bit(3))
                return qRgb(255, 255, 255);
            return qRgb(bit(0) * 255, bit(1) * 255, bit(2) * 255);
        });
    }

    // Everything else (tiles, planar, 2/4/16 bits, 8-bit CMYK, Lab ...) through libtiff's RGBA
    // reader, in the rows' stored order: the orientation is applied by the caller, as for the
    // paths above.
    char message[1024] = {};
    TIFFRGBAImage reader {};
    if (!TIFFRGBAImageOK(t, message) || !TIFFRGBAImageBegin(&reader, t, 0, message))
        throw unsupported(QString::fromLocal8Bit(message));
    reader.orientation = ORIENTATION_TOPLEFT;
    reader.req_orientation = ORIENTATION_TOPLEFT;
    // The reader decodes one strip or tile (of every plane) at a time into a buffer of its own.
    const qint64 pieceBytes = qint64(tiled ? TIFFTileSize64(t) : TIFFStripSize64(t)) * (contig ? 1 : spp);
    QImage image;
    try {
        Raster::checkBudget(w, h, Raster::imageBytes(w, h, QImage::Format_RGB32) + pieceBytes);
        image = allocate(w, h, QImage::Format_RGB32);
    } catch (...) {
        TIFFRGBAImageEnd(&reader);
        throw;
    }
    auto *pixels = reinterpret_cast<uint32_t *>(image.bits());
    const int got = TIFFRGBAImageGet(&reader, pixels, width, height);
    TIFFRGBAImageEnd(&reader);
    if (!got || file.prematureEnd)
        throw corrupt(file, "pixels cannot be read");
    // libtiff gives R in the low byte and the colour already multiplied by its alpha (it applies
    // unassociated alpha itself): laid on white paper, each channel gains what the alpha leaves.
    const size_t count = size_t(w) * size_t(h);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t v = pixels[i];
        const int paper = 255 - int(TIFFGetA(v));
        pixels[i] = qRgb(std::min(255, int(TIFFGetR(v)) + paper),
            std::min(255, int(TIFFGetG(v)) + paper),
            std::min(255, int(TIFFGetB(v)) + paper));
    }
    result.image = std::move(image);
    return result;
}

QByteArray TiffDecoder::groupFourData(const QByteArray &bytes, QSize &size)
{
    size = QSize();
    if (!looksLikeTiff(bytes))
        return {};
    MemoryFile file;
    file.bytes = &bytes;
    const std::unique_ptr<TIFF, TiffCloser> tif = openForReading(file);
    if (!tif)
        return {};
    TIFF *t = tif.get();
    uint32_t width = 0, height = 0, t6Options = 0;
    uint16_t bps = 1, spp = 1, fillOrder = FILLORDER_MSB2LSB, compression = COMPRESSION_NONE;
    // A 1-bit page without the tag is MinIsWhite to the decoder as well.
    uint16_t photometric = PHOTOMETRIC_MINISWHITE, orientation = ORIENTATION_TOPLEFT;
    if (!TIFFGetField(t, TIFFTAG_IMAGEWIDTH, &width) || !TIFFGetField(t, TIFFTAG_IMAGELENGTH, &height) || width == 0
        || height == 0 || width > 0x7fffffu || height > 0x7fffffu)
        return {};
    TIFFGetFieldDefaulted(t, TIFFTAG_COMPRESSION, &compression);
    TIFFGetFieldDefaulted(t, TIFFTAG_BITSPERSAMPLE, &bps);
    TIFFGetFieldDefaulted(t, TIFFTAG_SAMPLESPERPIXEL, &spp);
    TIFFGetFieldDefaulted(t, TIFFTAG_FILLORDER, &fillOrder);
    TIFFGetFieldDefaulted(t, TIFFTAG_ORIENTATION, &orientation);
    TIFFGetField(t, TIFFTAG_PHOTOMETRIC, &photometric);
    if (compression != COMPRESSION_CCITTFAX4 || bps != 1 || spp != 1 || photometric != PHOTOMETRIC_MINISWHITE
        || fillOrder != FILLORDER_MSB2LSB || orientation != ORIENTATION_TOPLEFT || TIFFIsTiled(t)
        || TIFFNumberOfStrips(t) != 1)
        return {};
    if (TIFFGetField(t, TIFFTAG_T6OPTIONS, &t6Options) && (t6Options & GROUP4OPT_UNCOMPRESSED))
        return {};
    const tmsize_t stored = TIFFRawStripSize(t, 0);
    if (stored <= 0 || qint64(stored) > qint64(bytes.size()))
        return {};
    QByteArray data(qsizetype(stored), Qt::Uninitialized);
    if (TIFFReadRawStrip(t, 0, data.data(), stored) != stored || !file.errors.isEmpty())
        return {};
    size = QSize(int(width), int(height));
    return data;
}

} // namespace scrivio
