#include "ScaledPageCache.h"

namespace scrivio
{

const QImage &ScaledPageCache::scaled(const Raster &raster, quint64 rasterSerial, const QSize &size, bool grayscale)
{
    if (mImage.isNull() || mSerial != rasterSerial || mSize != size || mGray != grayscale) {
        mImage = raster.image().scaled(
            size, Qt::IgnoreAspectRatio, grayscale ? Qt::SmoothTransformation : Qt::FastTransformation);
        mSerial = rasterSerial;
        mSize = size;
        mGray = grayscale;
    }
    return mImage;
}

void ScaledPageCache::clear()
{
    mImage = QImage();
    mSize = QSize();
}

} // namespace scrivio
