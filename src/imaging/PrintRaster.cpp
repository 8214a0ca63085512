/*
 * Turns part of a raster page into a printable image and paints it onto a print surface. draw()
 * works out how many device pixels the target covers; prepare() shrinks the part to that size, or
 * leaves it at its own pixels when either side would grow or the size already matches. kindOf()
 * picks the route: black-and-white pages stay 1-bit, grey pages become 8-bit grey and the rest are
 * handled as colour. Black-and-white pages go through drawBilevel() where the surface takes them,
 * everything else through QPainter.
 */
#include "PrintRaster.h"

#include "PageScaler.h"
#include "PrintSurface.h"
#include "Raster.h"
#include "TiffDecoder.h"

#include <QPainter>

#include <algorithm>
#include <cstring>

namespace scrivio
{

namespace
{

    const QRgb kBlack = qRgb(0, 0, 0);
    const QRgb kWhite = qRgb(255, 255, 255);

    // Output rows scaled at a time for 1-bit pages: the grey band is this many device rows.
    constexpr int kBandRows = 256;

    // Whether a part of src pixels printed at deviceSize is first scaled down to the device's pixels.
    bool scaledDown(const QRect &src, const QSize &deviceSize)
    {
        // Both sides must fit: a part of 2000 × 3000 going to 1000 × 3000 is scaled, but one going
        // to 1000 × 3200 is not.
        return deviceSize.width() <= src.width() && deviceSize.height() <= src.height() && deviceSize != src.size();
    }

    bool isBlackAndWhite(const QImage &mono)
    {
        if (mono.colorCount() != 2)
            return false;
        // Alpha is forced to opaque so that only the colour values are compared.
        const QRgb a = mono.color(0) | 0xff000000, b = mono.color(1) | 0xff000000;
        return (a == kBlack && b == kWhite) || (a == kWhite && b == kBlack);
    }

    // A 1-bit image with black at index 0, as the PDF writer keeps 1-bit.
    QImage blackFirst(QImage mono)
    {
        if ((mono.color(0) | 0xff000000) == kBlack && mono.color(1) == kWhite)
            return mono;
        if ((mono.color(0) | 0xff000000) == kWhite) {
            // Flipping the bits moves black to index 0 while the new table keeps the colours on
            // the page the same; one without the other would print a negative. The image is held
            // by value, so the caller's pixels are untouched.
            mono.invertPixels();
            if (mono.isNull())
                return {};
        }
        mono.setColorTable({kBlack, kWhite});
        return mono;
    }

    // The part as 8-bit grey, whatever layout holds its grey pixels.
    QImage greyPart(const QImage &image, const QRect &src)
    {
        if (image.format() == QImage::Format_Grayscale8)
            return src == image.rect() ? image : image.copy(src);
        return (src == image.rect() ? image : image.copy(src)).convertToFormat(QImage::Format_Grayscale8);
    }

    // Scales a 1-bit part to size by the share of each device pixel's area that is ink, a device
    // pixel being ink when at least half of it is.
    QImage scaleBilevel(const QImage &image, const QRect &src, const QSize &size)
    {
        QImage out(size, QImage::Format_Mono);
        if (out.isNull())
            return {};
        out.setColorTable({kBlack, kWhite});
        PageScaler scaler;
        QImage band;
        const int w = size.width(), h = size.height();
        for (int oy = 0; oy < h; oy += kBandRows) {
            const int oy1 = std::min(h, oy + kBandRows);
            // Each band starts at the source row where the previous one ended, so no row is
            // skipped or used twice: 1500 rows onto 1000 give rows 0 to 383 for the first 256. The
            // product is 64-bit because it can exceed an int on large pages.
            const int sy0 = src.top() + int(qint64(oy) * src.height() / h);
            const int sy1 = src.top() + int(qint64(oy1) * src.height() / h);
            scaler.scale(image,
                QRect(src.left(), sy0, src.width(), sy1 - sy0),
                QSize(w, oy1 - oy),
                true,
                QImage::Format_Grayscale8,
                band);
            if (band.isNull())
                return {};
            for (int y = oy; y < oy1; ++y) {
                const uchar *grey = band.constScanLine(y - oy);
                uchar *bits = out.scanLine(y);
                // A new QImage has undefined contents and the loop below only sets bits, so the
                // row must start as all black.
                std::memset(bits, 0, size_t(out.bytesPerLine()));
                for (int x = 0; x < w; ++x) {
                    // Grey 127 leaves the bit at 0, black; 128 sets it to 1, white. For x = 10
                    // that is mask 0x20 in byte 1.
                    if (grey[x] >= 128)
                        bits[x >> 3] |= uchar(0x80 >> (x & 7));
                }
            }
        }
        return out;
    }

} // namespace

PrintRaster::Kind PrintRaster::kindOf(const QImage &image)
{
    switch (image.format()) {
    case QImage::Format_Mono:
    case QImage::Format_MonoLSB:
        // Two colours other than black and white count as colour, even if both are grey, because
        // the 1-bit route would replace them.
        return isBlackAndWhite(image) ? Kind::Bilevel : Kind::Colour;
    case QImage::Format_Grayscale8:
        return Kind::Grey;
    default:
        return image.allGray() ? Kind::Grey : Kind::Colour;
    }
}

QImage PrintRaster::prepare(const Raster &raster, const QRect &source, const QSize &deviceSize)
{
    const QImage &image = raster.image();
    const QRect src = source.intersected(image.rect());
    if (src.isEmpty() || deviceSize.isEmpty())
        return {};
    const bool down = scaledDown(src, deviceSize);
    switch (kindOf(image)) {
    case Kind::Bilevel: {
        // The 1-bit helpers work on the most significant bit first, so the other bit order is
        // converted beforehand.
        const QImage mono = image.format() == QImage::Format_Mono ? image : image.convertToFormat(QImage::Format_Mono);
        if (down)
            return scaleBilevel(mono, src, deviceSize);
        return blackFirst(src == mono.rect() ? mono : mono.copy(src));
    }
    case Kind::Grey: {
        if (!down)
            return greyPart(image, src);
        QImage out;
        PageScaler scaler;
        if (image.format() == QImage::Format_Grayscale8) {
            scaler.scale(image, src, deviceSize, true, QImage::Format_Grayscale8, out);
        } else {
            // The converted copy holds just the part, so it is scaled from its own rect and not
            // from src.
            const QImage grey = greyPart(image, src);
            scaler.scale(grey, grey.rect(), deviceSize, true, QImage::Format_Grayscale8, out);
        }
        return out;
    }
    case Kind::Colour:
        break;
    }
    const QImage part = src == image.rect() ? image : image.copy(src);
    if (!down)
        return part.depth() == 1 ? part.convertToFormat(QImage::Format_RGB32) : part;
    return part.scaled(deviceSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
}

int PrintRaster::draw(
    PrintSurface &surface, const Raster &raster, const QRect &source, const QRectF &target, const QByteArray &pageFile)
{
    QPainter *painter = surface.painter();
    if (!raster.hasImage() || !painter)
        return rasterr::kNoImage;
    if (source.intersected(raster.image().rect()).isEmpty() || target.isEmpty())
        return rasterr::kInvalidParameter;
    const QSizeF device = painter->deviceTransform().mapRect(target).size();
    // At least one pixel each way: a target 0.3 device pixels wide would round to 0, and prepare()
    // would return a null image for it.
    const QSize deviceSize(
        std::max(1, int(std::lround(device.width()))), std::max(1, int(std::lround(device.height()))));
    if (surface.takesBilevelImages() && kindOf(raster.image()) == Kind::Bilevel) {
        const QImage &page = raster.image();
        const QRect src = source.intersected(page.rect());
        // The whole page at its own pixels goes as the raster holds it, with the file's own data.
        const bool whole = src == page.rect() && !scaledDown(src, deviceSize) && page.format() == QImage::Format_Mono;
        QByteArray groupFour;
        if (whole && !pageFile.isEmpty()) {
            QSize stored;
            groupFour = TiffDecoder::groupFourData(pageFile, stored);
            // The file's compressed data is passed on only if its size matches the page; otherwise
            // it is dropped and the pixels alone are handed over.
            if (stored != page.size())
                groupFour.clear();
        }
        const QImage mono = whole ? page : prepare(raster, source, deviceSize);
        if (mono.isNull() || !surface.drawBilevel(target, mono, groupFour))
            return rasterr::kNoMemory;
        return 0;
    }
    const QImage image = prepare(raster, source, deviceSize);
    if (image.isNull())
        return rasterr::kNoMemory;
    // Judged on the prepared image, whose layout can differ from the raster's.
    const Kind kind = kindOf(image);
    painter->save();
    // Smoothing would add greys to a black-and-white image, so it is off for those.
    painter->setRenderHint(QPainter::SmoothPixmapTransform, kind != Kind::Bilevel);
    // The PDF writer keeps colour images as they are only when asked to; JPEG pages may stay JPEG.
    painter->setRenderHint(QPainter::LosslessImageRendering, kind != Kind::Colour || !raster.lossySource());
    if (kind == Kind::Grey)
        surface.setGreyImages(true);
    painter->drawImage(target, image);
    // Switched off right after the image so that later drawing on this surface does not inherit
    // it.
    if (kind == Kind::Grey)
        surface.setGreyImages(false);
    painter->restore();
    return 0;
}

} // namespace scrivio
