#include "ScaledPageCache.h"

namespace scrivio
{

const QImage &ScaledPageCache::scaled(const Raster &raster, const QSize &size, bool grayscale)
{
    Slot &slot = mSlots[grayscale ? 1 : 0];
    if (slot.image.isNull() || slot.serial != raster.serial() || slot.size != size) {
        mScaler.scale(raster.image(), raster.image().rect(), size, grayscale, QImage::Format_RGB32, slot.image);
        slot.serial = raster.serial();
        slot.size = size;
    }
    return slot.image;
}

const QImage &ScaledPageCache::scaledPart(const Raster &raster, const QRect &source, const QSize &size, bool grayscale)
{
    mScaler.scale(raster.image(), source, size, grayscale, QImage::Format_RGB32, mPart);
    return mPart;
}

void ScaledPageCache::clear()
{
    for (Slot &slot : mSlots)
        slot = Slot();
    mPart = QImage();
}

} // namespace scrivio
