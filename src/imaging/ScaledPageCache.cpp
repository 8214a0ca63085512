#include "ScaledPageCache.h"

#include <algorithm>
#include <cstring>

namespace scrivio
{

ScaledPageCache::Band ScaledPageCache::band(
    const Raster &raster, const QSize &size, bool grayscale, int first, int last, int margin)
{
    Slot &slot = mSlots[grayscale ? 1 : 0];
    QRect from;
    const QImage &pixels = raster.pixelsFor(QRect(0, 0, raster.width(), raster.height()), size, from);
    const bool fresh = slot.image.isNull() || slot.serial != raster.serial() || slot.size != size;
    if (!PageScaler::bandsRows(pixels, from, size)) {
        if (fresh) {
            mScaler.scale(pixels, from, size, grayscale, QImage::Format_Grayscale8, slot.image);
            slot.top = 0;
        }
    } else {
        first = std::clamp(first, 0, size.height());
        last = std::clamp(last, first, size.height());
        const int oldTop = slot.top;
        const int oldBottom = fresh ? oldTop : oldTop + slot.image.height();
        if (fresh || first < oldTop || last > oldBottom) {
            margin = std::max(0, margin);
            // A band that would end less than a margin from an edge of the page goes to the edge:
            // the few rows left would soon need a pass of their own.
            int top = first - margin;
            if (top < margin)
                top = 0;
            int bottom = int(std::min<qint64>(qint64(last) + margin, size.height()));
            if (size.height() - bottom < margin)
                bottom = size.height();
            // The rows the old band shares with the new one are moved, not scaled again.
            const int keepTop = std::max(top, oldTop);
            const int keepBottom = std::min(bottom, oldBottom);
            if (keepTop < keepBottom) {
                const qsizetype bpl = slot.image.bytesPerLine();
                const qsizetype bytes = bpl * (keepBottom - keepTop);
                if (slot.image.height() == bottom - top) {
                    uchar *bits = slot.image.bits();
                    std::memmove(bits + bpl * (keepTop - top), bits + bpl * (keepTop - oldTop), size_t(bytes));
                } else {
                    QImage moved(size.width(), bottom - top, slot.image.format());
                    std::memcpy(moved.bits() + moved.bytesPerLine() * (keepTop - top),
                        slot.image.constBits() + bpl * (keepTop - oldTop),
                        size_t(bytes));
                    slot.image = std::move(moved);
                }
                slot.top = top;
                scaleInto(slot, pixels, from, grayscale, top, keepTop, 0);
                scaleInto(slot, pixels, from, grayscale, keepBottom, bottom, keepBottom - top);
            } else {
                mScaler.scaleRows(
                    pixels, from, size, top, bottom - top, grayscale, QImage::Format_Grayscale8, slot.image);
                slot.top = top;
            }
        }
    }
    slot.serial = raster.serial();
    slot.size = size;
    return {slot.image, slot.top};
}

void ScaledPageCache::scaleInto(
    Slot &slot, const QImage &pixels, const QRect &from, bool grayscale, int first, int last, int at)
{
    if (first >= last)
        return;
    // A view of the slot's own rows: the scaler writes into it in place, as its size and layout
    // already match.
    uchar *rows = slot.image.bits() + slot.image.bytesPerLine() * at;
    QImage part(rows, slot.image.width(), last - first, slot.image.bytesPerLine(), slot.image.format());
    mScaler.scaleRows(pixels, from, slot.size, first, last - first, grayscale, slot.image.format(), part);
    Q_ASSERT(part.constBits() == rows);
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
    for (Slot &slot : mSlots)
        slot = Slot();
    mPart = QImage();
}

} // namespace scrivio
