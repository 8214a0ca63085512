#include "Raster.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QTransform>

#include <atomic>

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

} // namespace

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
    QBuffer buffer;
    buffer.setData(bytes);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    reader.setDecideFormatFromContent(true);
    if (!reader.canRead())
        throw rasterError(rasterr::kInvalidFormat, QStringLiteral("Invalid file format."));
    const QSize declared = reader.size();
    if (declared.isValid() && qint64(declared.width()) * declared.height() > maxPixels())
        throw tooLarge(declared.width(), declared.height());
    QImage image = reader.read();
    if (image.isNull())
        throw rasterError(
            rasterr::kCorrupt, QStringLiteral("The image data is corrupt or truncated: %1").arg(reader.errorString()));
    const int bpp = image.depth();
    const int xd = int(std::lround(image.dotsPerMeterX() * 0.0254));
    const int yd = int(std::lround(image.dotsPerMeterY() * 0.0254));
    adopt(std::move(image), bpp, xd, yd);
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
    QImage turned = mImage.transformed(QTransform().rotate(hundredthsOfDegree / 100.0));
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
