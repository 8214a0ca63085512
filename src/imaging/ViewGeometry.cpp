/*
 * Works out where a page lands in a scrolling view and converts points between the view and the
 * page. Setters store their input and, in most cases while the follow flag is on, run relayout(),
 * which picks a scale, decides the bars, clamps the scroll positions and places the destination,
 * in that order because each step needs the one before. The scales are not stored but derived from
 * the destination and source rectangles, so moving or writing either rectangle changes what the
 * mapping methods return. Scrolling shifts the destination and then recomputes the clips.
 */
#include "ViewGeometry.h"

#include <algorithm>
#include <cmath>

namespace scrivio
{

namespace
{

    // With 800 visible, content of 800.0000001 gives 0, while 800.5 gives 1. The result is at
    // least 0, so it can serve as the upper bound of a clamp.
    int extentMaximum(double content, int visible)
    {
        // A fraction of a pixel left over is not worth a scroll step.
        return std::max(0, int(std::ceil(content - visible - 1e-6)));
    }

} // namespace

void ViewGeometry::setImageSize(const QSize &size)
{
    // An invalid size becomes the empty size, which relayout() takes as no image. The positions go
    // back to 0 first so that a new page starts at its top left, and the layout runs even when the
    // follow flag is off.
    mImage = size.isValid() ? size : QSize();
    mHPos = 0;
    mVPos = 0;
    relayout();
}

void ViewGeometry::setResolution(double xDpi, double yDpi)
{
    // Measuring a single pixel gives the stretch per axis: 204 x 98 dpi yields 1 across and about
    // 2.08 down.
    const QSizeF unit = physicalSize(QSizeF(1, 1), xDpi, yDpi);
    mAspectX = unit.width();
    mAspectY = unit.height();
    if (mFollow)
        relayout();
}

QSizeF ViewGeometry::physicalSize(const QSizeF &pixels, double xDpi, double yDpi)
{
    // The comparisons are negated so that a NaN resolution also counts as unknown.
    if (!(xDpi > 0) || !(yDpi > 0) || xDpi == yDpi || !std::isfinite(xDpi) || !std::isfinite(yDpi))
        return pixels;
    if (xDpi > yDpi)
        return QSizeF(pixels.width(), pixels.height() * (xDpi / yDpi));
    return QSizeF(pixels.width() * (yDpi / xDpi), pixels.height());
}

void ViewGeometry::setClientSize(const QSize &size)
{
    mClient = QSize(std::max(0, size.width()), std::max(0, size.height()));
    if (mFollow) {
        relayout();
    } else {
        // Without following, the destination keeps its size and place; just the bars and the clips
        // adapt to the new client area.
        layoutBars(mDest.width(), mDest.height());
        updateClips();
    }
}

void ViewGeometry::setScrollBarExtent(int extent)
{
    mBarExtent = std::max(0, extent);
    if (mFollow)
        relayout();
}

void ViewGeometry::setLineStep(int step)
{
    mLineStep = std::max(1, step);
}

void ViewGeometry::setSizeMode(int mode)
{
    if (!isValidSizeMode(mode))
        return;
    mSizeMode = mode;
    if (mFollow)
        relayout();
}

void ViewGeometry::setZoom(double percent)
{
    // Written this way, the test turns away NaN as well as zero and negative values.
    if (!(percent > 0))
        return;
    // The centre point has to be read before the new zoom is laid out, since clientToImage() uses
    // the rectangles in effect.
    const QSize vis = visibleSize();
    const bool hasImage = !mImage.isEmpty() && !mDest.isEmpty();
    const QPointF centre = hasImage ? clientToImage(QPointF(vis.width() / 2.0, vis.height() / 2.0)) : QPointF();
    mZoom = percent;
    // In a fit mode the percentage is stored but has no effect until the mode becomes kZoom and
    // the view is laid out.
    if (!mFollow || mSizeMode != kZoom)
        return;
    relayout();
    if (hasImage) {
        const QSize nv = visibleSize();
        // An image point at 500 with scale 2 and 800 visible pixels gives 500 * 2 - 400 = 600; the
        // setter clamps what falls outside the range.
        setHorizontalPosition(int(std::lround(centre.x() * scaleX() - nv.width() / 2.0)));
        setVerticalPosition(int(std::lround(centre.y() * scaleY() - nv.height() / 2.0)));
    }
}

double ViewGeometry::zoom() const
{
    // The aspect is divided out so that the stretched axis reads the same percentage: scale 2 with
    // aspect 2 is 100.
    if (mSizeMode != kZoom && !mImage.isEmpty() && mSrc.width() > 0)
        return scaleX() / mAspectX * 100.0;
    return mZoom;
}

double ViewGeometry::scaleX() const
{
    return mSrc.width() > 0 ? mDest.width() / mSrc.width() : mZoom / 100.0;
}

double ViewGeometry::scaleY() const
{
    return mSrc.height() > 0 ? mDest.height() / mSrc.height() : mZoom / 100.0;
}

void ViewGeometry::setFollowScale(bool on)
{
    mFollow = on;
    if (on)
        relayout();
}

void ViewGeometry::relayout()
{
    if (mImage.isEmpty()) {
        mSrc = mSrcClip = mDest = mDestClip = QRectF();
        mHBar = mVBar = false;
        mHPos = mVPos = 0;
        return;
    }
    // The content at zoom 100, in client pixels.
    const double w = mImage.width() * mAspectX;
    const double h = mImage.height() * mAspectY;
    const double cw = mClient.width();
    const double ch = mClient.height();
    double s = mZoom / 100.0;
    switch (mSizeMode) {
    case kFitWidth:
        // For a client of 800 x 600 and a page of 1000 x 1000 the scale is 0.8; the height of 800
        // needs a bar of 16, so it drops to 784 / 1000 = 0.784.
        s = cw / w;
        if (h * s > ch + 1e-9)
            s = std::max(0.0, cw - mBarExtent) / w;
        break;
    case kFitWhole:
        s = std::min(cw / w, ch / h);
        break;
    default:
        break;
    }
    // A client area without extent gives scale 0. The scale is a divisor in the mapping, so it has
    // to stay above zero.
    if (!(s > 0))
        s = 1e-6;
    mSrc = QRectF(0, 0, mImage.width(), mImage.height());
    const double dw = w * s;
    const double dh = h * s;
    if (mSizeMode == kFitWhole) {
        mHBar = mVBar = false;
    } else if (mSizeMode == kFitWidth) {
        mHBar = false;
        // Tested again at the final scale: a page that overflowed at full width may fit once
        // narrowed for the bar, and then no bar is shown.
        mVBar = dh > ch + 1e-9;
    } else {
        layoutBars(dw, dh);
    }
    const QSize vis = visibleSize();
    // The visible size depends on the bar flags, so they must be settled before the clamp, and the
    // positions clamped before placement() reads them.
    mHPos = std::clamp(mHPos, 0, extentMaximum(dw, vis.width()));
    mVPos = std::clamp(mVPos, 0, extentMaximum(dh, vis.height()));
    mDest = QRectF(placement(dw, dh), QSizeF(dw, dh));
    updateClips();
}

QPointF ViewGeometry::placement(double contentWidth, double contentHeight) const
{
    const QSize vis = visibleSize();
    // Rounding the centring offset down keeps it on a whole pixel: 500 in 801 gives 150.
    const double x = contentWidth < vis.width() ? std::floor((vis.width() - contentWidth) / 2) : -mHPos;
    const double y = contentHeight < vis.height() ? std::floor((vis.height() - contentHeight) / 2) : -mVPos;
    return QPointF(x, y);
}

double ViewGeometry::fitHeightZoom() const
{
    if (mImage.isEmpty())
        return 0;
    const double w = mImage.width() * mAspectX;
    const double h = mImage.height() * mAspectY;
    const double cw = mClient.width();
    const double ch = mClient.height();
    double s = ch / h;
    if (w * s > cw + 1e-9) {
        // Too wide: the horizontal bar takes its band off the height, unless a scale between the
        // two makes the page fit the width as well.
        const double withBar = std::max(0.0, ch - mBarExtent) / h;
        // For a client of 800 x 600 with a bar of 16, a page of 1600 x 1000 stays too wide at
        // 0.584 and gets that scale. A page of 1350 x 1000 would fit there, so it gets 800 / 1350,
        // about 0.593, and needs no bar.
        s = w * withBar > cw + 1e-9 ? withBar : cw / w;
    }
    return s * 100.0;
}

void ViewGeometry::layoutBars(double contentWidth, double contentHeight)
{
    const double cw = mClient.width();
    const double ch = mClient.height();
    bool h = contentWidth > cw + 1e-9;
    bool v = contentHeight > ch + 1e-9;
    // One bar can force the other: content of 810 x 590 in 800 x 600 needs the horizontal bar,
    // which leaves 584 of height, so the vertical one appears too.
    if (h && !v)
        v = contentHeight > ch - mBarExtent + 1e-9;
    if (v && !h)
        h = contentWidth > cw - mBarExtent + 1e-9;
    mHBar = h;
    mVBar = v;
}

void ViewGeometry::updateClips()
{
    const QSize vis = visibleSize();
    mDestClip = mDest.intersected(QRectF(0, 0, vis.width(), vis.height()));
    if (mDestClip.isEmpty() || mDest.isEmpty() || mSrc.isEmpty()) {
        mSrcClip = QRectF();
        return;
    }
    const double sx = scaleX();
    const double sy = scaleY();
    // Maps the visible part back to the source: a destination starting at -100 with scale 2 gives
    // a clip that starts 50 pixels into the source.
    mSrcClip = QRectF(mSrc.left() + (mDestClip.left() - mDest.left()) / sx,
        mSrc.top() + (mDestClip.top() - mDest.top()) / sy,
        mDestClip.width() / sx,
        mDestClip.height() / sy);
}

void ViewGeometry::setSrcRect(const QRectF &rect)
{
    mSrc = rect;
    updateClips();
}

void ViewGeometry::setSrcClipRect(const QRectF &rect)
{
    mSrcClip = rect;
}

void ViewGeometry::setDestRect(const QRectF &rect)
{
    mDest = rect;
    layoutBars(rect.width(), rect.height());
    // A negative left or top is a scroll offset; a positive one is a centring margin and counts as
    // position 0.
    mHPos = std::max(0, int(std::lround(-rect.left())));
    mVPos = std::max(0, int(std::lround(-rect.top())));
    updateClips();
}

void ViewGeometry::setDestClipRect(const QRectF &rect)
{
    mDestClip = rect;
}

std::array<float, 16> ViewGeometry::displayValues() const
{
    std::array<float, 16> v {};
    const QRectF rects[4] = {mSrc, mSrcClip, mDest, mDestClip};
    for (int i = 0; i < 4; ++i) {
        v[size_t(i * 4)] = float(rects[i].left());
        v[size_t(i * 4 + 1)] = float(rects[i].top());
        v[size_t(i * 4 + 2)] = float(rects[i].width());
        v[size_t(i * 4 + 3)] = float(rects[i].height());
    }
    return v;
}

void ViewGeometry::setDisplayValues(const std::array<float, 16> &v)
{
    auto rectAt = [&v](int i) {
        return QRectF(v[size_t(i * 4)], v[size_t(i * 4 + 1)], v[size_t(i * 4 + 2)], v[size_t(i * 4 + 3)]);
    };
    // The clips are assigned last because setDestRect() recomputes both and would overwrite them.
    mSrc = rectAt(0);
    setDestRect(rectAt(2));
    mSrcClip = rectAt(1);
    mDestClip = rectAt(3);
}

QSize ViewGeometry::visibleSize() const
{
    // Each bar takes its band from the other axis: the vertical bar narrows the width, the
    // horizontal one lowers the height.
    return QSize(std::max(0, mClient.width() - (mVBar ? mBarExtent : 0)),
        std::max(0, mClient.height() - (mHBar ? mBarExtent : 0)));
}

ViewGeometry::ScrollInfo ViewGeometry::horizontal() const
{
    ScrollInfo info;
    const QSize vis = visibleSize();
    info.visible = mHBar;
    info.barSize = mHBar ? mBarExtent : 0;
    info.maximum = mHBar ? extentMaximum(mDest.width(), vis.width()) : 0;
    info.position = mHPos;
    info.pageStep = vis.width();
    info.lineStep = mLineStep;
    return info;
}

ViewGeometry::ScrollInfo ViewGeometry::vertical() const
{
    ScrollInfo info;
    const QSize vis = visibleSize();
    info.visible = mVBar;
    info.barSize = mVBar ? mBarExtent : 0;
    info.maximum = mVBar ? extentMaximum(mDest.height(), vis.height()) : 0;
    info.position = mVPos;
    info.pageStep = vis.height();
    info.lineStep = mLineStep;
    return info;
}

void ViewGeometry::setHorizontalPosition(int position)
{
    const int p = std::clamp(position, 0, horizontal().maximum);
    // Moving by the difference, instead of to -p, keeps the centring offset of a page smaller than
    // the view.
    mDest.moveLeft(mDest.left() + (mHPos - p));
    mHPos = p;
    updateClips();
}

void ViewGeometry::setVerticalPosition(int position)
{
    const int p = std::clamp(position, 0, vertical().maximum);
    mDest.moveTop(mDest.top() + (mVPos - p));
    mVPos = p;
    updateClips();
}

void ViewGeometry::zoomToRect(const QRectF &clientRect)
{
    const QRectF r = clientRect.normalized();
    if (mImage.isEmpty() || mDest.isEmpty() || r.width() < 1 || r.height() < 1)
        return;
    const QPointF a = clientToImage(r.topLeft());
    const QPointF b = clientToImage(r.bottomRight());
    // Margins around the page are cut off, so a rectangle drawn partly outside zooms to the part
    // on the page.
    const QRectF target = QRectF(a, b).intersected(QRectF(QPointF(0, 0), QSizeF(mImage)));
    if (target.width() <= 0 || target.height() <= 0)
        return;
    mSizeMode = kZoom;
    mFollow = true;
    const double tw = target.width() * mAspectX;
    const double th = target.height() * mAspectY;
    double s = std::min(mClient.width() / tw, mClient.height() / th);
    // The scale decides which bars appear, and the bars reduce the room for the scale. With a
    // client of 800 x 600, bars of 16 and a 100 x 100 target on a large page, 6 becomes 5.84 once
    // both bars show.
    for (int round = 0; round < 2; ++round) {
        mZoom = s * 100.0;
        relayout();
        const QSize vis = visibleSize();
        s = std::min(vis.width() / tw, vis.height() / th);
    }
    mZoom = s * 100.0;
    relayout();
    const QSize vis = visibleSize();
    setHorizontalPosition(int(std::lround(target.center().x() * mAspectX * s - vis.width() / 2.0)));
    setVerticalPosition(int(std::lround(target.center().y() * mAspectY * s - vis.height() / 2.0)));
}

QPointF ViewGeometry::clientToImage(const QPointF &client) const
{
    return QPointF(
        mSrc.left() + (client.x() - mDest.left()) / scaleX(), mSrc.top() + (client.y() - mDest.top()) / scaleY());
}

QPointF ViewGeometry::imageToClient(const QPointF &image) const
{
    return QPointF(
        mDest.left() + (image.x() - mSrc.left()) * scaleX(), mDest.top() + (image.y() - mSrc.top()) * scaleY());
}

} // namespace scrivio
