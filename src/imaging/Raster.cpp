#include "Raster.h"

#include "TiffDecoder.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QPainter>
#include <QTransform>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <limits>

namespace scrivio
{

namespace
{

    std::atomic<qint64> gMaxDecodedBytes {Raster::kDefaultMaxDecodedBytes};
    std::atomic<quint64> gSerial {0};

    PlatformError rasterError(qint32 number, const QString &text)
    {
        return PlatformError(number, text, QStringLiteral("Raster"));
    }

    int depthOf(QImage::Format format)
    {
        return int(QImage::toPixelFormat(format).bitsPerPixel());
    }

    // A JPEG whose last scan has no end-of-image marker after it was cut short. Qt's reader shows
    // such a file with the missing part grey and reports nothing. Inside scan data a 0xFF byte is
    // always followed by 0x00 or a restart marker, so the markers found here are real ones.
    bool jpegIsTruncated(const QByteArray &bytes)
    {
        const qsizetype lastScan = bytes.lastIndexOf(QByteArrayView("\xFF\xDA"));
        return lastScan < 0 || bytes.indexOf(QByteArrayView("\xFF\xD9"), lastScan + 2) < 0;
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

    // A quarter turn of a 1-bit page, eight rows by eight columns at a time: each 8 x 8 block of
    // bits is transposed in a 64-bit word, and blank blocks are skipped. The cost is the same for
    // any content (Qt's general transform takes a third of a second for a 300 dpi page; visiting
    // the set bits alone would take seconds for a page of mostly set bits).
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
        // Output column ox is input row y, counted from the bottom for a right turn; so block k
        // of output columns 8k..8k+7 (output byte k) takes input rows from one end or the other.
        // Output row oy is input column x, counted from the right for a left turn.
        const uchar *rows[8];
        for (int k = 0; k < (h + 7) / 8; ++k) {
            for (int r = 0; r < 8; ++r) {
                const int ox = 8 * k + r;
                rows[r] = ox < h ? in.constScanLine(right ? h - 1 - ox : ox) : nullptr;
            }
            for (int b = 0; b < bytes; ++b) {
                // Row r in byte 7 - r, pixel 0 of the row in its top bit. Padding bits past the
                // row's end become output rows past the last, which are not written.
                quint64 m = 0;
                for (int r = 0; r < 8; ++r)
                    m = m << 8 | (rows[r] ? rows[r][b] : 0);
                if (!m)
                    continue;
                quint64 t = (m ^ (m >> 7)) & 0x00AA00AA00AA00AAull;
                m ^= t ^ (t << 7);
                t = (m ^ (m >> 14)) & 0x0000CCCC0000CCCCull;
                m ^= t ^ (t << 14);
                t = (m ^ (m >> 28)) & 0x00000000F0F0F0F0ull;
                m ^= t ^ (t << 28);
                // Now byte 7 - c holds input column 8b + c, input row r of the block in bit 7 - r.
                for (int c = 0; c < 8 && 8 * b + c < w; ++c) {
                    const int x = 8 * b + c;
                    bits[qsizetype(right ? x : w - 1 - x) * bpl + k] = uchar(m >> (8 * (7 - c)));
                }
            }
        }
        return out;
    }

    QImage quarterTurn(const QImage &in, bool right)
    {
        return in.format() == QImage::Format_Mono ? quarterTurnMono(in, right)
                                                  : in.transformed(QTransform().rotate(right ? 90 : -90));
    }

    // The stored pixels as a TIFF Orientation tag says they are seen: 1 as stored, 2 to 4 mirrored,
    // 5 to 8 with rows and columns exchanged (row 0 is then the left or right side).
    QImage oriented(const QImage &image, int orientation)
    {
        switch (orientation) {
        case 2:
            return image.mirrored(true, false);
        case 3:
            return image.mirrored(true, true);
        case 4:
            return image.mirrored(false, true);
        case 5:
            return quarterTurn(image, true).mirrored(true, false);
        case 6:
            return quarterTurn(image, true);
        case 7:
            return quarterTurn(image, true).mirrored(false, true);
        case 8:
            return quarterTurn(image, false);
        default:
            return image;
        }
    }

    // Translucent pixels laid on white paper: pages are looked at and printed on paper, not on
    // whatever lies behind the view. Null when memory runs out.
    QImage onPaper(QImage image)
    {
        if (!image.hasAlphaChannel())
            return image;
        if (image.format() == QImage::Format_Indexed8 || image.format() == QImage::Format_Mono) {
            QList<QRgb> table = image.colorTable();
            for (QRgb &c : table) {
                const int a = qAlpha(c), paper = 255 * (255 - a);
                c = qRgb((qRed(c) * a + paper) / 255, (qGreen(c) * a + paper) / 255, (qBlue(c) * a + paper) / 255);
            }
            image.setColorTable(table);
            return image;
        }
        QImage paper(image.size(), QImage::Format_RGB32);
        if (paper.isNull())
            return paper;
        paper.fill(Qt::white);
        QPainter painter(&paper);
        painter.drawImage(0, 0, image);
        painter.end();
        paper.setDotsPerMeterX(image.dotsPerMeterX());
        paper.setDotsPerMeterY(image.dotsPerMeterY());
        return paper;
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
            // In place: the 16-bit pixels are never copied whole.
            image.convertTo(QImage::Format_Grayscale8);
            return image;
        case QImage::Format_RGBA64:
        case QImage::Format_RGBA64_Premultiplied:
            // Both steps work in place; the direct conversion would make a second image.
            image.convertTo(QImage::Format_RGBA8888);
            image.convertTo(QImage::Format_ARGB32);
            return image;
        default:
            image.convertTo(image.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
            return image;
        }
    }

    // The layout normalised() gives for a decoded layout.
    QImage::Format normalisedFormat(QImage::Format format)
    {
        switch (format) {
        case QImage::Format_Mono:
        case QImage::Format_MonoLSB:
            return QImage::Format_Mono;
        case QImage::Format_Indexed8:
        case QImage::Format_Grayscale8:
        case QImage::Format_Grayscale16:
            return format == QImage::Format_Indexed8 ? format : QImage::Format_Grayscale8;
        case QImage::Format_RGB32:
        case QImage::Format_RGBX64:
        case QImage::Format_RGB888:
        case QImage::Format_BGR888:
        case QImage::Format_RGBX8888:
        case QImage::Format_RGB16:
        case QImage::Format_RGB555:
        case QImage::Format_RGB444:
            return QImage::Format_RGB32;
        default:
            return QImage::Format_ARGB32;
        }
    }

    // What decoding through Qt's reader takes at its peak: the image the reader makes, the
    // normalised copy when the conversion cannot work in place (it can when it makes pixels no
    // wider), and for JPEG libjpeg's coefficient buffer of a progressive file (2 bytes per sample).
    qint64 qtDecodeBytes(qint64 w, qint64 h, QImage::Format decoded, const QByteArray &format)
    {
        if (decoded == QImage::Format_Invalid) // the reader does not tell: the widest it could make
            decoded = QImage::Format_RGBA64;
        const QImage::Format target = normalisedFormat(decoded);
        qint64 bytes = Raster::imageBytes(w, h, decoded);
        if (target != decoded && depthOf(target) > depthOf(decoded))
            bytes += Raster::imageBytes(w, h, target);
        if (format == "jpeg" || format == "jpg")
            bytes += w * h * 2 * (decoded == QImage::Format_Grayscale8 ? 1 : 3);
        return bytes;
    }

} // namespace

// Qt's own allocation guard (in MiB, process-wide) must not refuse what the budget allows.
// Set once per budget, not per decode, so decodes on several threads do not race on it.
static void applyQtAllocationLimit()
{
    static std::atomic<qint64> applied {-1};
    const qint64 budget = gMaxDecodedBytes.load();
    if (applied.exchange(budget) == budget)
        return;
    const qint64 limitMiB = std::min<qint64>(std::numeric_limits<int>::max(), budget / (1024 * 1024) + 1);
    QImageReader::setAllocationLimit(int(std::max<qint64>(256, limitMiB)));
}

qint64 Raster::maxDecodedBytes()
{
    return gMaxDecodedBytes.load();
}

void Raster::setMaxDecodedBytes(qint64 bytes)
{
    gMaxDecodedBytes.store(bytes > 0 ? bytes : kDefaultMaxDecodedBytes);
}

qint64 Raster::imageBytes(qint64 width, qint64 height, QImage::Format format)
{
    const qint64 depth = depthOf(format);
    return (width * depth + 31) / 32 * 4 * height; // rows padded to 32 bits, as QImage keeps them
}

void Raster::checkBudget(qint64 width, qint64 height, qint64 bytes)
{
    if (bytes <= gMaxDecodedBytes.load())
        return;
    throw rasterError(rasterr::kTooLarge,
        QStringLiteral("The image is too large to display: %1 x %2 pixels would take %3 MB, more than the limit of "
                       "%4 MB.")
            .arg(width)
            .arg(height)
            .arg((bytes + (1 << 20) - 1) >> 20)
            .arg(gMaxDecodedBytes.load() >> 20));
}

void Raster::adopt(QImage image, int bitsPerPixel, int xDpi, int yDpi, bool lossy)
{
    mLossy = lossy;
    mImage = std::move(image);
    // The image carries the resolution too, so that code given only the pixels (thumbnails)
    // still knows the page's shape on paper.
    if (!mImage.isNull() && xDpi > 0 && yDpi > 0) {
        mImage.setDotsPerMeterX(int(std::lround(xDpi / 0.0254)));
        mImage.setDotsPerMeterY(int(std::lround(yDpi / 0.0254)));
    }
    mSize = mImage.size();
    mDeferred = QByteArray();
    mPreview = QImage();
    mBitsPerPixel = mImage.isNull() ? 0 : bitsPerPixel;
    mXDpi = xDpi;
    mYDpi = yDpi;
    mSerial = ++gSerial;
}

void Raster::loadFromMemory(const QByteArray &bytes, int previewWidth)
{
    if (bytes.isEmpty())
        throw rasterError(rasterr::kInvalidFormat, QStringLiteral("Invalid file format (no data)."));
    if (TiffDecoder::looksLikeTiff(bytes)) {
        TiffDecoder::Result r = TiffDecoder::decode(bytes);
        QImage image = oriented(r.image, r.orientation);
        if (image.isNull())
            throw rasterError(rasterr::kNoMemory, QStringLiteral("Not enough memory for the image."));
        const bool across = r.orientation >= 5; // rows and columns exchanged: so are the resolutions
        adopt(std::move(image), r.bitsPerPixel, across ? r.yDpi : r.xDpi, across ? r.xDpi : r.yDpi, r.lossy);
        return;
    }
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (reader.format().isEmpty() || !reader.canRead())
        throw rasterError(rasterr::kInvalidFormat, QStringLiteral("Invalid file format."));
    const QByteArray format = reader.format();
    // A reader that cannot tell the size beforehand is held to the budget by Qt's own allocation
    // limit, which it checks before it allocates the image.
    const QSize declared = reader.size();
    if (declared.isValid())
        checkBudget(declared.width(),
            declared.height(),
            qtDecodeBytes(declared.width(), declared.height(), reader.imageFormat(), format));
    if ((format == "jpeg" || format == "jpg") && jpegIsTruncated(bytes))
        throw rasterError(
            rasterr::kCorrupt, QStringLiteral("The image data is corrupt or truncated (the JPEG data ends early)."));
    applyQtAllocationLimit();
    // The reduction the JPEG decoder makes itself: 1/2, 1/4 or 1/8 in each direction.
    int shift = 0;
    if ((format == "jpeg" || format == "jpg") && previewWidth > 0 && declared.isValid()) {
        while (shift < 3 && (declared.width() >> (shift + 1)) >= previewWidth)
            ++shift;
    }
    const QSize reduced(
        (declared.width() + (1 << shift) - 1) >> shift, (declared.height() + (1 << shift) - 1) >> shift);
    if (shift > 0)
        reader.setScaledSize(reduced);
    QImage image = reader.read();
    if (image.isNull()) {
        if (reader.error() == QImageReader::UnsupportedFormatError)
            throw rasterError(rasterr::kInvalidFormat, QStringLiteral("Invalid file format."));
        // Qt's readers give no error of their own for an image buffer they could not allocate.
        if (declared.isValid() && QImage(declared, QImage::Format_ARGB32).isNull())
            throw rasterError(rasterr::kNoMemory, QStringLiteral("Not enough memory for the image."));
        throw rasterError(rasterr::kCorrupt,
            QStringLiteral("The image data is corrupt or truncated (%1).").arg(reader.errorString()));
    }
    if (image.size() != declared)
        checkBudget(
            image.width(), image.height(), qtDecodeBytes(image.width(), image.height(), image.format(), format));
    const int fromHeader = headerDepth(bytes, format);
    const int bpp = fromHeader > 0 ? fromHeader : storedDepth(image);
    const int xd = int(std::lround(image.dotsPerMeterX() * 0.0254));
    const int yd = int(std::lround(image.dotsPerMeterY() * 0.0254));
    if (shift > 0 && image.size() == reduced) {
        QImage preview = onPaper(normalised(std::move(image)));
        if (preview.isNull())
            throw rasterError(rasterr::kNoMemory, QStringLiteral("Not enough memory for the image."));
        adopt(QImage(), 0, xd, yd, true);
        mSize = declared;
        mBitsPerPixel = bpp;
        mPreview = std::move(preview);
        mDeferred = bytes;
        return;
    }
    QImage page = onPaper(normalised(std::move(image)));
    if (page.isNull())
        throw rasterError(rasterr::kNoMemory, QStringLiteral("Not enough memory for the image."));
    adopt(std::move(page), bpp, xd, yd, format == "jpeg" || format == "jpg");
}

const QImage &Raster::image() const
{
    if (mImage.isNull() && !mDeferred.isEmpty()) {
        // The bytes decoded once already (reduced); should the full decode still fail, the
        // reduced one stands in at the page's size.
        QBuffer buffer;
        buffer.setData(mDeferred);
        buffer.open(QIODevice::ReadOnly);
        QImageReader reader(&buffer, "jpeg");
        QImage full = reader.read();
        if (full.size() != mSize)
            full = mPreview.scaled(mSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        mImage = onPaper(normalised(std::move(full)));
        if (!mImage.isNull() && mXDpi > 0 && mYDpi > 0) {
            mImage.setDotsPerMeterX(int(std::lround(mXDpi / 0.0254)));
            mImage.setDotsPerMeterY(int(std::lround(mYDpi / 0.0254)));
        }
        mDeferred = QByteArray();
    }
    return mImage;
}

const QImage &Raster::pixelsFor(const QRect &source, const QSize &size, QRect &sourceIn) const
{
    if (!mPreview.isNull() && hasImage()) {
        const double kx = double(mPreview.width()) / mSize.width();
        const double ky = double(mPreview.height()) / mSize.height();
        const QRect in = QRectF(source.x() * kx, source.y() * ky, source.width() * kx, source.height() * ky)
                             .toAlignedRect()
                             .intersected(mPreview.rect());
        if (in.width() >= size.width() && in.height() >= size.height()) {
            sourceIn = in;
            return mPreview;
        }
    }
    sourceIn = source;
    return image();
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
    checkBudget(width, height, imageBytes(width, height, QImage::Format_Mono));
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
    const QImage &page = image();
    QImage turned = quarterTurn(page, hundredthsOfDegree > 0);
    if (turned.isNull())
        throw rasterError(rasterr::kNoMemory, QStringLiteral("Not enough memory to rotate the image."));
    adopt(std::move(turned), mBitsPerPixel, mYDpi, mXDpi, mLossy);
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
