#pragma once

#include "Raster.h"

#include <QImage>
#include <QRectF>
#include <QSize>

namespace scrivio
{

// The raster scaled to the view's current zoom, kept until the zoom, the grayscale display or the
// raster changes, so that scrolling and repaints only copy pixels.
class ScaledPageCache
{
public:
    // The whole source rectangle of the raster scaled to size (device pixels).
    const QImage &scaled(const Raster &raster, quint64 rasterSerial, const QSize &size, bool grayscale);
    void clear();

private:
    QImage mImage;
    quint64 mSerial = 0;
    QSize mSize;
    bool mGray = false;
};

} // namespace scrivio
