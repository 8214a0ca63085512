#include "Raster.h"

#include "TiffDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace scrivio
{

namespace
{

    std::atomic<qint64> gMaxPixels {Raster::kDefaultMaxPixels};
    std::atomic<quint64> gSerial {0};

    PlatformError rasterError(qint32 number, const QString &text)
    {
        return PlatformError(number, text, QStringLiteral("Raster"));
    }

    PlatformError tooLarge(qint64 width, qint64 height)
    {
        return rasterError(rasterr::kTooLarge,
            QStringLiteral("The image is too large to display: %1 x %2 pixels exceeds the limit of %3 pixels.")
                .arg(width)
                .arg(height)
                .arg(gMaxPixels.load()));
    }

    // Bit depth of the file as far as the decoded layout tells it (Qt reports opaque colour as RGB32).
    int storedDepth(const QImage &image)
    {
        switch (image.format()) {
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
            return 1;
        case QImage::Format_Indexed8:
        case QImage::Format_Grayscale8:
        case QImage::Format_Alpha8:
            return 8;
        case QImage::Format_Grayscale16:
        case QImage::Format_RGB16:
        case QImage::Format_RGB555:
        case QImage::Format_RGB444:
            return 16;
        case QImage::Format_RGB32:
        case QImage::Format_RGB888:
        case QImage::Format_BGR888:
        case QImage::Format_RGBX8888:
            return 24;
        case QImage::Format_RGBX64:
            return 48;
        case QImage::Format_RGBA64:
        case QImage::Format_RGBA64_Premultiplied:
            return 64;
        default:
            return image.depth();
        }
    }

    // The bit depth written in the headers of the formats that state one plainly; 0 for the others.
    int headerDepth(const QByteArray &bytes, const QByteArray &format)
    {
        const auto at = [&bytes](int i) { return i < bytes.size() ? int(quint8(bytes[i])) : 0; };
        if (format == "gif" && (at(10) & 0x80))
            return (at(10) & 0x07) + 1;
        if (format == "png" && bytes.size() > 26) {
            static const int channels[7] = {1, 0, 3, 1, 2, 0, 4};
            const int type = at(25);
            return type <= 6 ? at(24) * channels[type] : 0;
        }
        if (format == "bmp" && bytes.size() > 30)
            return at(28) | at(29) << 8;
        return 0;
    }

    // A quarter turn of a 1-bit page, visiting only the set bits (ink on paper is sparse); Qt's
    // general transform takes a third of a second for a 300 dpi page.
    QImage quarterTurnMono(const QImage &in, bool right)
    {
        const int w = in.width();
        const int h = in.height();
        QImage out(h, w, QImage::Format_Mono);
        if (out.isNull())
            return out;
        out.setColorTable(in.colorTable());
        out.fill(0);
        uchar *bits = out.bits();
        const qsizetype bpl = out.bytesPerLine();
        const int bytes = (w + 7) / 8;
        for (int y = 0; y < h; ++y) {
            const uchar *line = in.constScanLine(y);
            // Right: (x, y) goes to (h - 1 - y, x); left: to (y, w - 1 - x).
            const int ox = right ? h - 1 - y : y;
            const uchar mask = uchar(0x80 >> (ox & 7));
            uchar *column = bits + ox / 8;
            for (int b = 0; b < bytes; ++b) {
                int v = line[b];
                if (b == bytes - 1 && (w & 7))
                    v &= 0xff << (8 - (w & 7));
                while (v) {
                    const int i = __builtin_clz(unsigned(v)) - 24;
                    v &= ~(0x80 >> i);
                    const int x = b * 8 + i;
                    const int oy = right ? x : w - 1 - x;
                    column[qsizetype(oy) * bpl] |= mask;
                }
            }
        }
        return out;
    }

    // The four layouts the view and the scalers work on.
    QImage normalised(QImage image)
    {
        switch (image.format()) {
        case QImage::Format_Mono:
        case QImage::Format_Indexed8:
        case QImage::Format_Grayscale8:
        case QImage::Format_RGB32:
        case QImage::Format_ARGB32:
            return image;
        case QImage::Format_MonoLSB:
            return image.convertToFormat(QImage::Format_Mono);
        case QImage::Format_Grayscale16:
            return image.convertToFormat(QImage::Format_Grayscale8);
        default:
            return image.convertToFormat(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
        }
    }

} // namespace

// Qt's own allocation guard (in MiB, process-wide) must not refuse what the pixel limit allows.
// Set once per limit, not per decode, so decodes on several threads do not race on it.
static void applyQtAllocationLimit()
{
    static std::atomic<qint64> applied {-1};
    const qint64 pixels = gMaxPixels.load();
    if (applied.exchange(pixels) == pixels)
        return;
    const qint64 limitMiB = std::min<qint64>(std::numeric_limits<int>::max(), pixels * 8 / (1024 * 1024) + 1);
    QImageReader::setAllocationLimit(int(std::max<qint64>(256, limitMiB)));
}

qint64 Raster::maxPixels()
{
    return gMaxPixels.load();
}

void Raster::setMaxPixels(qint64 pixels)
{
    gMaxPixels.store(pixels > 0 ? pixels : kDefaultMaxPixels);
}

void Raster::adopt(QImage image, int bitsPerPixel, int xDpi, int yDpi)
{
    mImage = std::move(image);
    mBitsPerPixel = mImage.isNull() ? 0 : bitsPerPixel;
    mXDpi = xDpi;
    mYDpi = yDpi;
    mSerial = ++gSerial;
}

void Raster::loadFromMemory(const QByteArray &bytes)
{
    if (bytes.isEmpty())
        throw rasterError(rasterr::kInvalidFormat, QStringLiteral("Invalid file format (no data)."));
    if (TiffDecoder::looksLikeTiff(bytes)) {
        TiffDecoder::Result r = TiffDecoder::decode(bytes, maxPixels());
        adopt(std::move(r.image), r.bitsPerPixel, r.xDpi, r.yDpi);
        return;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (reader.format().isEmpty() || !reader.canRead())
        throw rasterError(rasterr::kInvalidFormat, QStringLiteral("Invalid file format."));
    const QSize declared = reader.size();
    if (declared.isValid() && qint64(declared.width()) * declared.height() > maxPixels())
        throw tooLarge(declared.width(), declared.height());
    applyQtAllocationLimit();
    const QByteArray format = reader.format();
    QImage image = reader.read();
    if (image.isNull()) {
        if (reader.error() == QImageReader::UnsupportedFormatError)
            throw rasterError(rasterr::kInvalidFormat, QStringLiteral("Invalid file format."));
        throw rasterError(rasterr::kCorrupt,
            QStringLiteral("The image data is corrupt or truncated (%1).").arg(reader.errorString()));
    }
    if (qint64(image.width()) * image.height() > maxPixels())
        throw tooLarge(image.width(), image.height());
    const int fromHeader = headerDepth(bytes, format);
    const int bpp = fromHeader > 0 ? fromHeader : storedDepth(image);
    const int xd = int(std::lround(image.dotsPerMeterX() * 0.0254));
    const int yd = int(std::lround(image.dotsPerMeterY() * 0.0254));
    adopt(normalised(std::move(image)), bpp, xd, yd);
}

void Raster::loadFromFile(const QString &path)
{
    QFile file(path);
    if (!file.exists())
        throw PlatformError::standard(err::kFileNotFound, QStringLiteral("Raster"));
    if (!file.open(QIODevice::ReadOnly))
        throw PlatformError(75, QStringLiteral("Path/File access error"), QStringLiteral("Raster"));
    loadFromMemory(file.readAll());
}

void Raster::free()
{
    adopt(QImage(), 0, 0, 0);
}

void Raster::createBitmap(int width, int height)
{
    if (width < 1 || height < 1)
        throw rasterError(rasterr::kInvalidParameter, QStringLiteral("Invalid bitmap size."));
    if (qint64(width) * height > maxPixels())
        throw tooLarge(width, height);
    QImage image(width, height, QImage::Format_Mono);
    if (image.isNull())
        throw rasterError(rasterr::kNoMemory, QStringLiteral("Not enough memory for the image."));
    image.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    image.fill(0);
    adopt(std::move(image), 1, 0, 0);
}

void Raster::rotate(int hundredthsOfDegree)
{
    if (!hasImage())
        throw rasterError(rasterr::kNoImage, QStringLiteral("There is no image to rotate."));
    if (hundredthsOfDegree != 9000 && hundredthsOfDegree != -9000)
        throw rasterError(rasterr::kInvalidParameter, QStringLiteral("Only quarter turns are supported."));
    QImage turned = mImage.format() == QImage::Format_Mono
        ? quarterTurnMono(mImage, hundredthsOfDegree > 0)
        : mImage.transformed(QTransform().rotate(hundredthsOfDegree / 100.0));
    if (turned.isNull())
        throw rasterError(rasterr::kNoMemory, QStringLiteral("Not enough memory to rotate the image."));
    adopt(std::move(turned), mBitsPerPixel, mYDpi, mXDpi);
}

Raster Raster::fromImage(const QImage &image)
{
    Raster r;
    r.adopt(image,
        image.depth(),
        int(std::lround(image.dotsPerMeterX() * 0.0254)),
        int(std::lround(image.dotsPerMeterY() * 0.0254)));
    return r;
}

} // namespace scrivio
