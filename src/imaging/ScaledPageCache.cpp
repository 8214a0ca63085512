#include "ScaledPageCache.h"

#include <algorithm>
#include <cstring>

namespace scrivio
{

ScaledPageCache::Band ScaledPageCache::band(
    const Raster &raster, const QSize &size, bool grayscale, int first, int last, int viewRows)
{
    Slot &slot = mSlots[grayscale ? 1 : 0];
    QRect from;
    const QImage &pixels = raster.pixelsFor(QRect(0, 0, raster.width(), raster.height()), size, from);
    const bool fresh = slot.rows == 0 || slot.serial != raster.serial() || slot.size != size;
    if (!PageScaler::bandsRows(pixels, from, size)) {
        if (fresh) {
            mScaler.scale(pixels, from, size, grayscale, QImage::Format_Grayscale8, slot.buffer);
            slot.top = 0;
            slot.rows = slot.buffer.height();
        }
    } else {
        first = std::clamp(first, 0, size.height());
        last = std::clamp(last, first, size.height());
        if (fresh || first < slot.top || last > slot.top + slot.rows) {
            const int margin = std::max(0, viewRows / 2);
            // A band holds at most a view (and the row on each side a repaint asks for) and a
            // margin above and below, more only for a repaint of more rows than a view.
            const int height = int(std::min<qint64>(
                size.height(), std::max<qint64>(last - first, qint64(viewRows) + 2) + qint64(margin) * 2));
            int top = std::max(0, first - margin);
            int bottom = int(std::min<qint64>(qint64(last) + margin, size.height()));
            // A band that would end less than a margin from an edge of the page goes to the edge
            // where it still fits: the few rows left would soon need a pass of their own.
            if (top < margin && bottom <= height)
                top = 0;
            if (size.height() - bottom < margin && size.height() - top <= height)
                bottom = size.height();
            // The rows the old band shares with the new one are moved, not scaled again.
            const int keepTop = fresh ? top : std::max(top, slot.top);
            const int keepBottom = fresh ? top : std::min(bottom, slot.top + slot.rows);
            const bool keep = keepTop < keepBottom;
            const bool fits = slot.buffer.width() == size.width() && slot.buffer.height() >= bottom - top
                && slot.buffer.format() == QImage::Format_Grayscale8;
            const qsizetype bpl = slot.buffer.bytesPerLine();
            if (fits && keep) {
                uchar *bits = slot.buffer.bits();
                std::memmove(bits + bpl * (keepTop - top),
                    bits + bpl * (keepTop - slot.top),
                    size_t(bpl) * size_t(keepBottom - keepTop));
            } else if (keep) {
                QImage moved(size.width(), height, QImage::Format_Grayscale8);
                if (!moved.isNull())
                    std::memcpy(moved.bits() + moved.bytesPerLine() * (keepTop - top),
                        slot.buffer.constBits() + bpl * (keepTop - slot.top),
                        size_t(bpl) * size_t(keepBottom - keepTop));
                slot.buffer = std::move(moved);
            } else if (!fits) {
                // A new band takes only its own rows (a page shown from its top needs no margin
                // above); the buffer grows to its full height when the band first moves.
                slot.buffer = QImage();
                slot.buffer = QImage(size.width(), bottom - top, QImage::Format_Grayscale8);
            }
            slot.top = top;
            slot.rows = 0;
            slot.size = size;
            if (!slot.buffer.isNull()) {
                if (keep) {
                    scaleInto(slot, pixels, from, grayscale, top, keepTop, 0);
                    scaleInto(slot, pixels, from, grayscale, keepBottom, bottom, keepBottom - top);
                } else {
                    scaleInto(slot, pixels, from, grayscale, top, bottom, 0);
                }
                slot.rows = bottom - top;
            }
        }
    }
    slot.serial = raster.serial();
    slot.size = size;
    if (slot.rows == 0)
        return {};
    return {
        QImage(
            slot.buffer.constBits(), slot.buffer.width(), slot.rows, slot.buffer.bytesPerLine(), slot.buffer.format()),
        slot.top};
}

void ScaledPageCache::scaleInto(
    Slot &slot, const QImage &pixels, const QRect &from, bool grayscale, int first, int last, int at)
{
    if (first >= last)
        return;
    // A view of the buffer's own rows: the scaler writes into it in place, as its size and layout
    // already match.
    uchar *rows = slot.buffer.bits() + slot.buffer.bytesPerLine() * at;
    QImage part(rows, slot.buffer.width(), last - first, slot.buffer.bytesPerLine(), slot.buffer.format());
    mScaler.scaleRows(pixels, from, slot.size, first, last - first, grayscale, slot.buffer.format(), part);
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
