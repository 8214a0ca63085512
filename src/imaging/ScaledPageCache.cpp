#include "ScaledPageCache.h"

namespace scrivio
{

const QImage &ScaledPageCache::scaled(const Raster &raster, const QSize &size, bool grayscale)
{
    if (mImage.isNull() || mSerial != raster.serial() || mSize != size || mGray != grayscale) {
        mScaler.scale(raster.image(), raster.image().rect(), size, grayscale, QImage::Format_RGB32, mImage);
        mSerial = raster.serial();
        mSize = size;
        mGray = grayscale;
    }
    return mImage;
}

const QImage &ScaledPageCache::scaledPart(const Raster &raster, const QRect &source, const QSize &size, bool grayscale)
{
    mScaler.scale(raster.image(), source, size, grayscale, QImage::Format_RGB32, mPart);
    return mPart;
}

void ScaledPageCache::clear()
{
    mImage = QImage();
    mSize = QSize();
    mSerial = 0;
}

} // namespace scrivio
