#pragma once

#include "PageScaler.h"
#include "Raster.h"

#include <QImage>
#include <QSize>

namespace scrivio
{

// A band of rows of the raster scaled to the view's current zoom: the rows a repaint needs and a
// margin around them, kept until the zoom, the grayscale display or the raster changes, so that
// scrolling and repaints within the band only copy pixels. A repaint that needs rows outside the
// band moves it, scaling only the rows it did not hold. Also holds the scaler and the buffer used
// for one-off renders, so that neither allocates per repaint.
class ScaledPageCache
{
public:
    // The rows of the whole scale that band() returned: image row 0 is row `top` of the raster
    // scaled to the size asked for. Valid until the next call.
    struct Band {
        const QImage &image;
        int top;
    };
    // Rows first .. last - 1 (device pixels, clamped to the scaled page) of the whole raster scaled
    // to size. Rows it has to scale come with `margin` rows more on each side, or the rest of the
    // page on a side where fewer than two margins lie beyond the rows asked for. 1-bit and grey
    // pages as 8-bit grey, a quarter of the memory of RGB32 (a repaint converts the rows it
    // copies). Pages the scaler cannot scale band by band (colour) are scaled whole.
    Band band(const Raster &raster, const QSize &size, bool grayscale, int first, int last, int margin);
    // A part of the raster scaled into the shared render buffer (valid until the next call).
    const QImage &scaledPart(const Raster &raster, const QRect &source, const QSize &size, bool grayscale);
    void clear();

private:
    // One slot per display mode, so that switching grayscale off for a pan drag and on again
    // afterwards scales nothing the second time.
    struct Slot {
        QImage image; // rows top .. top + image.height() - 1 of the scale to `size`
        int top = 0;
        quint64 serial = 0;
        QSize size;
    };
    // Scales rows first .. last - 1 of the whole scale into rows of the slot's image starting at `at`.
    void scaleInto(Slot &slot, const QImage &pixels, const QRect &from, bool grayscale, int first, int last, int at);
    PageScaler mScaler;
    Slot mSlots[2];
    QImage mPart;
};

} // namespace scrivio
