/*
 * Shows a raster in a scrolling viewport, turns mouse and key events into signals with numeric
 * codes, and draws parts of the raster onto other painters. Setters hand their value to mGeometry
 * and mostly end in layoutChanged(), which brings the scroll bars into line, emits ViewChanged and
 * queues a repaint. paintEvent() then reads the rectangles back from mGeometry and draws either a
 * cached band of the shrunken page or, through renderSource(), the source pixels themselves.
 * Scrolling and panning travel the other way, from bars or mouse into mGeometry. mSyncingBars
 * keeps bar changes made by the view from coming back as user scrolling.
 */
#include "RasterView.h"

#include "ScaledPageCache.h"

#include <QApplication>
#include <QCursor>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPaintEvent>
#include <QPainter>
#include <QRegion>
#include <QScrollBar>
#include <QStyle>

#include <cmath>

namespace scrivio
{

namespace
{

    PlatformError invalidValue()
    {
        return PlatformError::standard(err::kInvalidPropertyValue, QStringLiteral("RasterView"));
    }

    // The bits add up, so Shift with Alt gives 1 | 4 = 5. Other modifiers, such as Meta, leave no
    // trace in the result.
    int shiftState(Qt::KeyboardModifiers mods)
    {
        int s = 0;
        if (mods & Qt::ShiftModifier)
            s |= RasterView::kShiftShift;
        if (mods & Qt::ControlModifier)
            s |= RasterView::kShiftCtrl;
        if (mods & Qt::AltModifier)
            s |= RasterView::kShiftAlt;
        return s;
    }

    int buttonCode(Qt::MouseButton b)
    {
        switch (b) {
        case Qt::LeftButton:
            return RasterView::kButtonLeft;
        case Qt::RightButton:
            return RasterView::kButtonRight;
        case Qt::MiddleButton:
            return RasterView::kButtonMiddle;
        default:
            return 0;
        }
    }

} // namespace

RasterView::RasterView(QWidget *parent)
    : QAbstractScrollArea(parent)
    , mCache(std::make_unique<ScaledPageCache>())
{
    setObjectName(QStringLiteral("lvrImage"));
    setFocusPolicy(Qt::StrongFocus);
    // The bars start switched off; syncScrollBars() later forces each one on or off as the
    // geometry asks, so Qt's own as-needed logic takes no part.
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    // Qt no longer clears the viewport before painting, so paintEvent() has to fill the backdrop
    // itself wherever the page leaves pixels uncovered.
    viewport()->setAttribute(Qt::WA_OpaquePaintEvent);
    mGeometry.setScrollBarExtent(style()->pixelMetric(QStyle::PM_ScrollBarExtent, nullptr, this));
    updateClientSize();
}

// Defined here because the header only forward-declares ScaledPageCache, and the unique_ptr needs
// the complete type to delete it.
RasterView::~RasterView() = default;

void RasterView::setRaster(Raster raster)
{
    mRaster = std::move(raster);
    // A new page has a serial of its own, which the cache's rows no longer match; its buffers are
    // kept for the next page of the same size.
    if (!mRaster.hasImage())
        mCache->clear();
    mGeometry.setResolution(mRaster.xResolution(), mRaster.yResolution());
    mGeometry.setImageSize(mRaster.hasImage() ? QSize(mRaster.width(), mRaster.height()) : QSize());
    layoutChanged();
}

// Rounded up so that the bound is not below the true width: 801 view pixels at a device ratio of
// 1.25 are 1001.25 device pixels, reported as 1002.
int RasterView::shownWidthBound() const
{
    if (sizeMode() != ViewGeometry::kFitWidth && sizeMode() != ViewGeometry::kFitWhole)
        return 0;
    return int(std::ceil(viewport()->width() * viewport()->devicePixelRatioF()));
}

void RasterView::freeRaster()
{
    setRaster(Raster());
}

void RasterView::rotateRaster(int hundredthsOfDegree)
{
    // Rotation comes first: if it throws, the cache and the geometry are left as they were.
    // Afterwards resolution and size are read again, since a quarter turn swaps width and height,
    // and the cached rows are dropped because they show the old orientation.
    mRaster.rotate(hundredthsOfDegree);
    mCache->clear();
    mGeometry.setFollowScale(true);
    mGeometry.setResolution(mRaster.xResolution(), mRaster.yResolution());
    mGeometry.setImageSize(QSize(mRaster.width(), mRaster.height()));
    layoutChanged();
}

void RasterView::setSizeMode(int mode)
{
    if (!ViewGeometry::isValidSizeMode(mode))
        throw invalidValue();
    mGeometry.setSizeMode(mode);
    layoutChanged();
}

void RasterView::setZoom(double percent)
{
    // Written as a negated comparison so that NaN, for which every comparison is false, is
    // rejected along with zero and negative values. Infinity needs the second test.
    if (!(percent > 0) || !std::isfinite(percent))
        throw invalidValue();
    mGeometry.setZoom(percent);
    layoutChanged();
}

void RasterView::setAutoRepaint(bool on)
{
    mAutoRepaint = on;
    // Changes made while painting was off are not recorded anywhere, so the whole viewport is
    // repainted.
    if (on)
        viewport()->update();
}

void RasterView::repaintNow()
{
    // Paints at once instead of queueing, and does so even while mAutoRepaint is off.
    viewport()->repaint();
}

void RasterView::setFollowScale(bool on)
{
    mGeometry.setFollowScale(on);
    layoutChanged();
}

// Changes only how pixels are drawn, so no layout or ViewChanged is needed. The cache keeps
// separate rows for zero and nonzero values, which is why it need not be cleared here.
void RasterView::setGrayscale(int value)
{
    if (mGrayscale == value)
        return;
    mGrayscale = value;
    requestRepaint();
}

void RasterView::setPanMode(bool pan)
{
    mPanMode = pan;
}

void RasterView::zoomToRect(const QRectF &clientRect)
{
    mGeometry.zoomToRect(clientRect);
    layoutChanged();
}

void RasterView::setSrcRect(const QRectF &rect)
{
    mGeometry.setSrcRect(rect);
    layoutChanged();
}

void RasterView::setSrcClipRect(const QRectF &rect)
{
    mGeometry.setSrcClipRect(rect);
    layoutChanged();
}

void RasterView::setDestRect(const QRectF &rect)
{
    mGeometry.setDestRect(rect);
    layoutChanged();
}

void RasterView::setDestClipRect(const QRectF &rect)
{
    mGeometry.setDestClipRect(rect);
    layoutChanged();
}

void RasterView::setDisplayValues(const std::array<float, 16> &values)
{
    mGeometry.setDisplayValues(values);
    layoutChanged();
}

void RasterView::setHorizontalScrollPosition(int position)
{
    mGeometry.setHorizontalPosition(position);
    layoutChanged();
}

void RasterView::setVerticalScrollPosition(int position)
{
    mGeometry.setVerticalPosition(position);
    layoutChanged();
}

void RasterView::setMousePointer(int pointer)
{
    // Accepts 0 to 15 and 99. Values in that range without a case of their own in applyCursor(),
    // such as 4 and 5, are stored but show the inherited cursor.
    if (pointer < 0 || (pointer > 15 && pointer != kPointerCustom))
        throw invalidValue();
    mMousePointer = pointer;
    applyCursor();
}

void RasterView::setMouseIcon(const QPixmap &icon)
{
    mMouseIcon = icon;
    applyCursor();
}

void RasterView::applyCursor()
{
    QWidget *vp = viewport();
    switch (mMousePointer) {
    case kPointerDefault:
        vp->unsetCursor();
        break;
    case 1:
        vp->setCursor(Qt::ArrowCursor);
        break;
    case kPointerCross:
        vp->setCursor(Qt::CrossCursor);
        break;
    case 3:
        vp->setCursor(Qt::IBeamCursor);
        break;
    case 6:
        vp->setCursor(Qt::SizeBDiagCursor);
        break;
    case 7:
        vp->setCursor(Qt::SizeVerCursor);
        break;
    case 8:
        vp->setCursor(Qt::SizeFDiagCursor);
        break;
    case 9:
        vp->setCursor(Qt::SizeHorCursor);
        break;
    case 10:
        vp->setCursor(Qt::UpArrowCursor);
        break;
    case 11:
        vp->setCursor(Qt::WaitCursor);
        break;
    case 12:
        vp->setCursor(Qt::ForbiddenCursor);
        break;
    case 13:
        vp->setCursor(Qt::BusyCursor);
        break;
    case 14:
        vp->setCursor(Qt::WhatsThisCursor);
        break;
    case kPointerSizeAll:
        vp->setCursor(Qt::SizeAllCursor);
        break;
    case kPointerCustom:
        // Pointer and icon may be set in either order: until an icon arrives the inherited cursor
        // shows, and setMouseIcon() calls applyCursor() again.
        if (mMouseIcon.isNull())
            vp->unsetCursor();
        else
            vp->setCursor(QCursor(mMouseIcon));
        break;
    default:
        vp->unsetCursor();
        break;
    }
}

// Letters, digits and function keys are mapped by their offset within a contiguous Qt range: Key_C
// gives 65 + 2 = 67 and Key_F5 gives 112 + 4 = 116. Return and the keypad's Enter share 13.
int RasterView::virtualKey(int qtKey)
{
    if (qtKey >= Qt::Key_A && qtKey <= Qt::Key_Z)
        return 65 + (qtKey - Qt::Key_A);
    if (qtKey >= Qt::Key_0 && qtKey <= Qt::Key_9)
        return 48 + (qtKey - Qt::Key_0);
    if (qtKey >= Qt::Key_F1 && qtKey <= Qt::Key_F24)
        return 112 + (qtKey - Qt::Key_F1);
    switch (qtKey) {
    case Qt::Key_Backspace:
        return 8;
    case Qt::Key_Tab:
        return 9;
    case Qt::Key_Return:
    case Qt::Key_Enter:
        return 13;
    case Qt::Key_Shift:
        return 16;
    case Qt::Key_Control:
        return 17;
    case Qt::Key_Alt:
        return 18;
    case Qt::Key_Escape:
        return 27;
    case Qt::Key_Space:
        return 32;
    case Qt::Key_PageUp:
        return 33;
    case Qt::Key_PageDown:
        return 34;
    case Qt::Key_End:
        return 35;
    case Qt::Key_Home:
        return 36;
    case Qt::Key_Left:
        return 37;
    case Qt::Key_Up:
        return 38;
    case Qt::Key_Right:
        return 39;
    case Qt::Key_Down:
        return 40;
    case Qt::Key_Insert:
        return 45;
    case Qt::Key_Delete:
        return 46;
    case Qt::Key_Menu:
        return 93;
    case Qt::Key_Plus:
        return 107;
    case Qt::Key_Equal:
        return 187;
    case Qt::Key_Minus:
        return 189;
    default:
        return 0;
    }
}

void RasterView::updateClientSize()
{
    // The whole area inside the frame: maximumViewportSize() leaves out bars that are switched on.
    mGeometry.setClientSize(contentsRect().size());
}

// The shared last step of the geometry setters. The bars are set first so that a ViewChanged
// handler reads matching values from them. The signal goes out on every call, even when the setter
// wrote the value already in effect.
void RasterView::layoutChanged()
{
    syncScrollBars();
    Q_EMIT ViewChanged();
    requestRepaint();
}

void RasterView::syncScrollBars()
{
    // Switching a bar on or off resizes the viewport, and setValue() scrolls it; resizeEvent() and
    // scrollContentsBy() return early while this flag is set. Without it, a half-updated pair of
    // bars would be written back into mGeometry.
    mSyncingBars = true;
    const ViewGeometry::ScrollInfo h = mGeometry.horizontal();
    const ViewGeometry::ScrollInfo v = mGeometry.vertical();
    setHorizontalScrollBarPolicy(h.visible ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(v.visible ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
    // The range has to be set before the value, because a scroll bar clamps its value to the range
    // it has at that moment.
    horizontalScrollBar()->setRange(0, h.maximum);
    horizontalScrollBar()->setPageStep(std::max(1, h.pageStep));
    horizontalScrollBar()->setSingleStep(h.lineStep);
    horizontalScrollBar()->setValue(h.position);
    verticalScrollBar()->setRange(0, v.maximum);
    verticalScrollBar()->setPageStep(std::max(1, v.pageStep));
    verticalScrollBar()->setSingleStep(v.lineStep);
    verticalScrollBar()->setValue(v.position);
    mSyncingBars = false;
}

void RasterView::requestRepaint()
{
    if (mAutoRepaint)
        viewport()->update();
}

void RasterView::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (mSyncingBars)
        return;
    const QSize before = mGeometry.clientSize();
    updateClientSize();
    // A resize that leaves the area inside the frame unchanged causes no new layout and no
    // ViewChanged.
    if (before != mGeometry.clientSize())
        layoutChanged();
}

// The deltas are ignored: the absolute positions are read from both bars, so rounding or missed
// steps cannot add up. The base class is not called, and the repaint is queued even when
// mAutoRepaint is off.
void RasterView::scrollContentsBy(int, int)
{
    if (mSyncingBars)
        return;
    mGeometry.setHorizontalPosition(horizontalScrollBar()->value());
    mGeometry.setVerticalPosition(verticalScrollBar()->value());
    Q_EMIT ViewChanged();
    viewport()->update();
}

void RasterView::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QRect area = event->rect();
    const QRectF dest = mGeometry.destRect();
    const QRectF clip = mRaster.hasImage() ? mGeometry.destClipRect().intersected(QRectF(area)) : QRectF();
    if (clip.isEmpty() || dest.isEmpty()) {
        painter.fillRect(area, palette().color(QPalette::Dark));
        return;
    }
    // The backdrop goes only where the page does not cover whole pixels.
    const QRectF page = clip.intersected(dest);
    // Only pixels the page covers completely are left out of the backdrop. A page from 10.4 to
    // 99.6 gives columns 11 to 98, as QRect's corners are inclusive; columns 10 and 99 get the
    // backdrop first, so the page's partial edges have something to blend with.
    const QRect covered(QPoint(int(std::ceil(page.left())), int(std::ceil(page.top()))),
        QPoint(int(std::floor(page.right())) - 1, int(std::floor(page.bottom())) - 1));
    for (const QRect &rect : QRegion(area).subtracted(QRegion(covered)))
        painter.fillRect(rect, palette().color(QPalette::Dark));
    const QRectF src = mGeometry.srcRect();
    const bool wholeImage = src == QRectF(0, 0, mRaster.width(), mRaster.height());
    const double sx = mGeometry.scaleX();
    const double sy = mGeometry.scaleY();
    const qreal dpr = viewport()->devicePixelRatioF();
    const QSize scaledSize(int(std::lround(dest.width() * dpr)), int(std::lround(dest.height() * dpr)));
    // The cache serves only a whole page that shrinks in both directions in device pixels. A scale
    // of 0.6 at a device ratio of 2 is 1.2, so that page is enlarged on the device and takes the
    // other branch.
    if (wholeImage && sx * dpr < 1.0 && sy * dpr < 1.0 && !scaledSize.isEmpty()) {
        // The visible rows and half a view above and below them are scaled once per zoom level;
        // a repaint copies the visible part, and one that leaves the band scales the rows it lacks.
        const QRectF from((clip.left() - dest.left()) * dpr,
            (clip.top() - dest.top()) * dpr,
            clip.width() * dpr,
            clip.height() * dpr);
        // A row more on each side for the painter's sampling at a fractional device ratio.
        const ScaledPageCache::Band band = mCache->band(mRaster,
            scaledSize,
            mGrayscale != 0,
            int(std::floor(from.top())) - 1,
            int(std::ceil(from.bottom())) + 1,
            int(std::ceil(viewport()->height() * dpr)));
        // The band's first row is row band.top of the scaled page, so with from.top() at 1000 and
        // band.top at 600 drawing starts at row 400 of the image. The image is a view of the
        // cache's own buffer, not a copy, and must be used before the cache is called again.
        painter.drawImage(clip, band.image, from.translated(0, -band.top));
    } else {
        // Maps the clip back to image pixels: with a scale of 2, a clip starting 40 view pixels
        // right of the destination's edge starts 20 image pixels right of the source's edge.
        const QRectF from(src.left() + (clip.left() - dest.left()) / sx,
            src.top() + (clip.top() - dest.top()) / sy,
            clip.width() / sx,
            clip.height() / sy);
        renderSource(painter, from, clip);
    }
    if (mBanding) {
        painter.setPen(QPen(palette().color(QPalette::Highlight), 1, Qt::DashLine));
        painter.setBrush(Qt::NoBrush);
        painter.drawRect(QRectF(QPointF(mDragStart), QPointF(mBandCurrent)).normalized());
    }
}

int RasterView::render(QPainter &painter, const QRectF &target) const
{
    return renderSource(painter, mGeometry.srcRect(), target);
}

int RasterView::renderSource(QPainter &painter, const QRectF &source, const QRectF &target) const
{
    if (!mRaster.hasImage())
        return rasterr::kNoImage;
    const QRectF bounds(0, 0, mRaster.width(), mRaster.height());
    const QRectF src = source.intersected(bounds);
    if (src.isEmpty() || target.isEmpty())
        return rasterr::kInvalidParameter;
    // The scale is that of the whole source rectangle: where it reaches beyond the image, the
    // target shrinks to the part the image covers. Whole source pixels are drawn; the target grows
    // or shrinks with their edges.
    const QRect whole = src.toAlignedRect().intersected(bounds.toRect());
    // For a source from -100 to 100 and a target 400 wide, kx is 2: the image covers source
    // columns 0 to 100, so drawing starts 200 to the right of the target's left edge and is 200
    // wide.
    const double kx = target.width() / source.width();
    const double ky = target.height() / source.height();
    const QRectF to(target.left() + (whole.left() - source.left()) * kx,
        target.top() + (whole.top() - source.top()) * ky,
        whole.width() * kx,
        whole.height() * ky);
    // The size is measured after the painter's own transform, so a scaled painter or a printer
    // gets pixels for its real resolution. A target thinner than one device pixel still counts as
    // one, which keeps the scaler from being given an empty size.
    const QSizeF device = painter.deviceTransform().mapRect(to).size();
    const QSize outSize(std::max(1, int(std::lround(device.width()))), std::max(1, int(std::lround(device.height()))));
    // Smoothing and the clip set below must not leak into the caller's painter.
    painter.save();
    if (outSize.width() < whole.width() && outSize.height() < whole.height()) {
        // Scaled here to the device's own pixels; the painter then copies them 1:1.
        painter.drawImage(to, mCache->scaledPart(mRaster, whole, outSize, mGrayscale != 0));
    } else {
        const QImage &image = mRaster.image();
        // Pages of 1 bit are drawn without smoothing, so their pixels keep hard edges when
        // enlarged.
        painter.setRenderHint(QPainter::SmoothPixmapTransform, image.depth() > 1);
        if (whole == image.rect()) {
            painter.drawImage(to, image);
        } else if (image.format() == QImage::Format_Mono) {
            // QImage::copy of a 1-bit rectangle that does not start on a byte goes bit by bit.
            // The rectangle widened to the byte on its left is a view of the page's own rows (no
            // copy); the clip keeps the extra columns off the device.
            const int left = whole.left() & ~7;
            QImage rows(image.constScanLine(whole.top()) + left / 8,
                whole.right() + 1 - left,
                whole.height(),
                image.bytesPerLine(),
                QImage::Format_Mono);
            // An image built around existing memory does not take over the page's colours, so they
            // are copied across.
            rows.setColorTable(image.colorTable());
            rows.setDotsPerMeterX(image.dotsPerMeterX());
            rows.setDotsPerMeterY(image.dotsPerMeterY());
            painter.setClipRect(to, Qt::IntersectClip);
            painter.drawImage(
                QRectF(to.left() - (whole.left() - left) * kx, to.top(), rows.width() * kx, to.height()), rows);
        } else {
            painter.drawImage(to, image.copy(whole));
        }
    }
    painter.restore();
    return 0;
}

void RasterView::mousePressEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    mPressed = true;
    mDragStart = pos;
    // Emitted before the drag mode is read, so a directly connected handler can still switch
    // between panning and the rubber band for this very press.
    Q_EMIT MouseDown(buttonCode(event->button()), shiftState(event->modifiers()), float(pos.x()), float(pos.y()));
    if (event->button() != Qt::LeftButton)
        return;
    if (mPanMode) {
        mDragging = true;
        mDragScrollStart = QPoint(mGeometry.horizontal().position, mGeometry.vertical().position);
    } else if (mRubberBandEnabled && mRubberBandZoom) {
        mBanding = true;
        mBandCurrent = pos;
    }
}

void RasterView::mouseMoveEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    if (mDragging) {
        const QPoint delta = pos - mDragStart;
        // Counted from where the drag began, not from the last move: starting at 300, a drag 40 to
        // the right gives 260. When a position is clamped at an edge, moving the mouse back brings
        // the image under the same point again.
        mGeometry.setHorizontalPosition(mDragScrollStart.x() - delta.x());
        mGeometry.setVerticalPosition(mDragScrollStart.y() - delta.y());
        syncScrollBars();
        Q_EMIT ViewChanged();
        viewport()->update();
    } else if (mBanding) {
        mBandCurrent = pos;
        viewport()->update();
    }
}

void RasterView::mouseReleaseEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    const bool moved = (pos - mDragStart).manhattanLength() >= QApplication::startDragDistance();
    if (event->button() == Qt::LeftButton) {
        mDragging = false;
        if (mBanding) {
            // Cleared before the signal, so that a handler which repaints or zooms at once does
            // not paint the dashed frame again.
            mBanding = false;
            mBandCurrent = pos;
            viewport()->update();
            const QRect band(std::min(mDragStart.x(), pos.x()),
                std::min(mDragStart.y(), pos.y()),
                std::abs(pos.x() - mDragStart.x()),
                std::abs(pos.y() - mDragStart.y()));
            // A band no more than one pixel wide or high is dropped, and mRubberBand keeps the
            // previous one. A drag from (200, 150) to (80, 40) is stored as left 80, top 40, width
            // 120, height 110, before RubberBand goes out so that handlers can read it.
            if (band.width() > 1 && band.height() > 1) {
                mRubberBand = band;
                Q_EMIT RubberBand();
            }
        }
    }
    Q_EMIT MouseUp(buttonCode(event->button()), shiftState(event->modifiers()), float(pos.x()), float(pos.y()));
    // Click follows MouseUp for any button, provided the pointer ended nearer to the press than
    // Qt's drag distance.
    if (mPressed && !moved)
        Q_EMIT Click();
    mPressed = false;
}

void RasterView::mouseDoubleClickEvent(QMouseEvent *event)
{
    const QPoint pos = event->position().toPoint();
    // Qt sends this event in place of the second press. With mPressed cleared, the release that
    // follows emits MouseUp but no second Click.
    mPressed = false;
    Q_EMIT MouseDown(buttonCode(event->button()), shiftState(event->modifiers()), float(pos.x()), float(pos.y()));
    Q_EMIT DblClick();
}

// The base class is not called, so arrow and page keys do not scroll by themselves; a KeyDown
// handler has to do that. The event is accepted even for keys reported as 0, so the parent widget
// does not see it.
void RasterView::keyPressEvent(QKeyEvent *event)
{
    Q_EMIT KeyDown(virtualKey(event->key()), shiftState(event->modifiers()));
    event->accept();
}

} // namespace scrivio
