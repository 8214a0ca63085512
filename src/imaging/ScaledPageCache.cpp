/*
 * Scales whole pages into one of two slots, redone only when the raster's serial or the size
 * differs, and scales parts afresh on every call.
 */
#include "ScaledPageCache.h"

namespace scrivio
{

const QImage &ScaledPageCache::scaled(const Raster &raster, const QSize &size, bool grayscale)
{
    Slot &slot = mSlots[grayscale ? 1 : 0];
    if (slot.image.isNull() || slot.serial != raster.serial() || slot.size != size) {
        QRect from;
        // Fills from, which the scaler needs together with the returned pixels, so this has to
        // come first.
        const QImage &pixels = raster.pixelsFor(QRect(0, 0, raster.width(), raster.height()), size, from);
        mScaler.scale(pixels, from, size, grayscale, QImage::Format_Grayscale8, slot.image);
        slot.serial = raster.serial();
        slot.size = size;
    }
    return slot.image;
}

const QImage &ScaledPageCache::scaledPart(const Raster &raster, const QRect &source, const QSize &size, bool grayscale)
{
    QRect from;
    const QImage &pixels = raster.pixelsFor(source, size, from);
    mScaler.scale(pixels, from, size, grayscale, QImage::Format_RGB32, mPart);
    return mPart;
}

void ScaledPageCache::clear()
{
    // The null image alone makes the next scaled() call rescale, whatever serial and size it gets.
    for (Slot &slot : mSlots)
        slot = Slot();
    mPart = QImage();
}

} // namespace scrivio
