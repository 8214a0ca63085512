#include "ScaledPageCache.h"

#include <algorithm>
#include <cstring>
#include <sys/mman.h>

namespace scrivio
{

namespace
{

    // Room for the mapping's length ahead of the pixels (a page, so that they stay aligned).
    constexpr size_t kHeader = 4096;

    void unmap(void *base)
    {
        size_t length;
        std::memcpy(&length, base, sizeof length);
        munmap(base, length);
    }

    // An 8-bit grey image whose pixels are an anonymous mapping of their own: a row takes memory
    // once it is written and all of it goes back to the system with the image, whatever the heap
    // does with its free blocks. Null when the mapping fails.
    QImage mappedGrey(int width, int height)
    {
        const qsizetype bpl = (qsizetype(width) + 3) & ~qsizetype(3);
        const size_t length = kHeader + size_t(bpl) * size_t(height);
        void *base = mmap(nullptr, length, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        if (base == MAP_FAILED)
            return QImage();
        std::memcpy(base, &length, sizeof length);
        return QImage(static_cast<uchar *>(base) + kHeader, width, height, bpl, QImage::Format_Grayscale8, unmap, base);
    }

} // namespace

ScaledPageCache::Band ScaledPageCache::band(
    const Raster &raster, const QSize &size, bool grayscale, int first, int last, int viewRows)
{
    Slot &slot = mSlots[grayscale ? 1 : 0];
    QRect from;
    const QImage &pixels = raster.pixelsFor(QRect(0, 0, raster.width(), raster.height()), size, from);
    bool fresh = slot.rows == 0 || slot.serial != raster.serial() || slot.size != size;
    // The other display mode's rows of an earlier page are of no more use.
    if (Slot &other = mSlots[grayscale ? 0 : 1]; other.serial != raster.serial())
        other = Slot();
    if (!PageScaler::scalesRowRanges(pixels, from, size)) {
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
            // A buffer as high as a band can be, so that the band moves within it. Only the
            // rows written take memory: a page shown from its top leaves the margin above unused.
            if (slot.buffer.width() != size.width() || slot.buffer.height() < bottom - top
                || slot.buffer.format() != QImage::Format_Grayscale8) {
                slot.buffer = QImage();
                slot.buffer = mappedGrey(size.width(), height);
                fresh = true;
            }
            // The rows the old band shares with the new one are moved, not scaled again.
            const int keepTop = fresh ? top : std::max(top, slot.top);
            const int keepBottom = fresh ? top : std::min(bottom, slot.top + slot.rows);
            const bool keep = keepTop < keepBottom;
            if (keep) {
                const qsizetype bpl = slot.buffer.bytesPerLine();
                uchar *bits = slot.buffer.bits();
                std::memmove(bits + bpl * (keepTop - top),
                    bits + bpl * (keepTop - slot.top),
                    size_t(bpl) * size_t(keepBottom - keepTop));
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
    // The null image alone makes the next scaled() call rescale, whatever serial and size it gets.
    for (Slot &slot : mSlots)
        slot = Slot();
    mPart = QImage();
}

} // namespace scrivio
