#pragma once

#include "PageScaler.h"
#include "Raster.h"

#include <QImage>
#include <QSize>

namespace scrivio
{

// A band of rows of the raster scaled to the view's current zoom: the rows a repaint needs and
// half a view above and below them, kept until the zoom, the grayscale display or the raster
// changes, so that scrolling and repaints within the band only copy pixels. A repaint that needs
// rows outside the band moves it, scaling only the rows it did not hold. Also holds the scaler and
// the buffer used for one-off renders, so that neither allocates per repaint.
class ScaledPageCache
{
public:
    // Rows of the whole scale: image row 0 is row `top` of the raster scaled to the size asked
    // for. The image refers to the cache's pixels and is valid until the next call.
    struct Band {
        QImage image;
        int top = 0;
    };
    // A band holding rows first .. last - 1 (device pixels, clamped to the scaled page) of the
    // whole raster scaled to size, for a view viewRows device pixels high. Rows it has to scale
    // come with half a view more on each side, or the rest of the page on a side where less than a
    // view lies beyond the rows asked for (while the band stays within two views). 1-bit and grey
    // pages as 8-bit grey, a quarter of the memory of RGB32 (a repaint converts the rows it
    // copies). Pages the scaler cannot scale band by band (colour) are scaled whole.
    Band band(const Raster &raster, const QSize &size, bool grayscale, int first, int last, int viewRows);
    // A part of the raster scaled into the shared render buffer (valid until the next call).
    const QImage &scaledPart(const Raster &raster, const QRect &source, const QSize &size, bool grayscale);
    // Frees the rows and buffers (a new raster alone only invalidates the rows: its serial differs).
    void clear();

private:
    // One slot per display mode, so that switching grayscale off for a pan drag and on again
    // afterwards scales nothing the second time.
    struct Slot {
        // Rows top .. top + rows - 1 of the scale to `size` in the first rows of the buffer. A
        // band's buffer is as high as a band can get, so that the band moves within it; it is a
        // mapping of its own, in which rows never written take no memory.
        QImage buffer;
        int top = 0;
        int rows = 0;
        quint64 serial = 0;
        QSize size;
    };
    // Scales rows first .. last - 1 of the whole scale into the slot's buffer from its row `at`.
    void scaleInto(Slot &slot, const QImage &pixels, const QRect &from, bool grayscale, int first, int last, int at);
    PageScaler mScaler;
    Slot mSlots[2];
    QImage mPart;
};

} // namespace scrivio
