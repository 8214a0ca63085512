#pragma once

#include "PageScaler.h"
#include "Raster.h"

#include <QImage>
#include <QSize>

namespace scrivio
{

// The raster scaled to the view's current zoom, kept until the zoom, the grayscale display or the
// raster changes, so that scrolling and repaints only copy pixels. Also holds the scaler and the
// buffer used for one-off renders, so that neither allocates per repaint.
class ScaledPageCache
{
public:
    // The whole raster scaled to size (device pixels); 1-bit and grey pages as 8-bit grey, a
    // quarter of the memory of RGB32 (a repaint converts the rows it copies).
    const QImage &scaled(const Raster &raster, const QSize &size, bool grayscale);
    // A part of the raster scaled into the shared render buffer (valid until the next call).
    const QImage &scaledPart(const Raster &raster, const QRect &source, const QSize &size, bool grayscale);
    void clear();

private:
    // One slot per display mode, so that switching grayscale off for a pan drag and on again
    // afterwards scales nothing the second time.
    struct Slot {
        QImage image;
        quint64 serial = 0;
        QSize size;
    };
    PageScaler mScaler;
    Slot mSlots[2];
    QImage mPart;
};

} // namespace scrivio
