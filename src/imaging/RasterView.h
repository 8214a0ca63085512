#pragma once

#include "Raster.h"
#include "ViewGeometry.h"

#include <QAbstractScrollArea>
#include <QPixmap>
#include <QPoint>
#include <QRect>

#include <array>
#include <memory>

class QPainter;

namespace scrivio
{

class ScaledPageCache;

// The raster view the control embeds as "lvrImage": shows one Raster at a size mode or zoom,
// scrolls, pans or draws a rubber band with the mouse, and renders any part of its raster onto
// a painter for printing. All geometry lives in a ViewGeometry; coordinates called "client" are
// view pixels of the whole area inside the frame (scroll bars included), "image" are raster pixels.
class RasterView : public QAbstractScrollArea
{
    Q_OBJECT
public:
    // Mouse pointers (the values the control uses).
    static constexpr int kPointerDefault = 0;
    static constexpr int kPointerCross = 2;
    static constexpr int kPointerSizeAll = 15;
    static constexpr int kPointerCustom = 99;

    // Mouse buttons and shift state as the events report them.
    static constexpr int kButtonLeft = 1;
    static constexpr int kButtonRight = 2;
    static constexpr int kButtonMiddle = 4;
    static constexpr int kShiftShift = 1;
    static constexpr int kShiftCtrl = 2;
    static constexpr int kShiftAlt = 4;

    explicit RasterView(QWidget *parent = nullptr);
    ~RasterView() override;

    // The raster shown. setRaster() takes the page and lays it out by the current size mode;
    // freeRaster() empties the view; rotateRaster() turns the pixels (+9000 right, -9000 left,
    // throws the raster's PlatformError) and sets followScale on.
    const Raster &raster() const { return mRaster; }
    void setRaster(Raster raster);
    void freeRaster();
    void rotateRaster(int hundredthsOfDegree);

    // Size mode: ViewGeometry::kFitWidth (2), kFitWhole (3), kZoom (4). Other values throw 380.
    int sizeMode() const { return mGeometry.sizeMode(); }
    // The most device pixels across that a page loaded now is shown with: the viewport's width in
    // the fit modes, 0 (no bound known before the page's size) when zoomed.
    int shownWidthBound() const;
    void setSizeMode(int mode);
    // Zoom in percent of the raster's pixels; in the fit modes it reads the scale in effect.
    // Values at or below 0 throw 380.
    double zoom() const { return mGeometry.zoom(); }
    void setZoom(double percent);
    // Units of the coordinates the view reports; only 3 (pixels) is meaningful, others are kept.
    int scaleMode() const { return mScaleMode; }
    void setScaleMode(int mode) { mScaleMode = mode; }

    // While off, changes are not painted; turning it on repaints.
    bool autoRepaint() const { return mAutoRepaint; }
    void setAutoRepaint(bool on);
    void repaintNow();
    // While on, the geometry is laid out again from the size mode and zoom on every change of
    // raster, client size, mode or zoom; while off, rectangles written by the caller stay.
    bool followScale() const { return mGeometry.followScale(); }
    void setFollowScale(bool on);
    // While off, no new rubber band can start (the view is being zoomed to the last one).
    bool rubberBandZoom() const { return mRubberBandZoom; }
    void setRubberBandZoom(bool on) { mRubberBandZoom = on; }

    // Grayscale display: 1 shows 1-bit pages by area averaging into grey levels, 0 by nearest pixel.
    int grayscale() const { return mGrayscale; }
    void setGrayscale(int value);

    // Drag mode: true pans the image with the left button, false draws a rubber band (when enabled).
    bool panMode() const { return mPanMode; }
    void setPanMode(bool pan);
    bool rubberBandEnabled() const { return mRubberBandEnabled; }
    void setRubberBandEnabled(bool on) { mRubberBandEnabled = on; }
    // The last rubber band drawn, in client pixels (normalised: width and height >= 0).
    QRect rubberBandRect() const { return mRubberBand; }
    // Zooms (size mode 4) so that the client rectangle fills the visible area, scrolled to it.
    void zoomToRect(const QRectF &clientRect);

    // The sixteen display-geometry values: source, source clip, destination, destination clip
    // (left, top, width, height each). Source rectangles in image pixels, destination in client pixels.
    const ViewGeometry &viewGeometry() const { return mGeometry; }
    QRectF srcRect() const { return mGeometry.srcRect(); }
    QRectF srcClipRect() const { return mGeometry.srcClipRect(); }
    QRectF destRect() const { return mGeometry.destRect(); }
    QRectF destClipRect() const { return mGeometry.destClipRect(); }
    void setSrcRect(const QRectF &rect);
    void setSrcClipRect(const QRectF &rect);
    void setDestRect(const QRectF &rect);
    void setDestClipRect(const QRectF &rect);
    std::array<float, 16> displayValues() const { return mGeometry.displayValues(); }
    void setDisplayValues(const std::array<float, 16> &values);

    // Scroll information in client pixels. Positions written beyond the range are clamped.
    ViewGeometry::ScrollInfo horizontalScrollInfo() const { return mGeometry.horizontal(); }
    ViewGeometry::ScrollInfo verticalScrollInfo() const { return mGeometry.vertical(); }
    void setHorizontalScrollPosition(int position);
    void setVerticalScrollPosition(int position);
    // The area inside the frame, scroll bars included.
    int clientWidth() const { return mGeometry.clientSize().width(); }
    int clientHeight() const { return mGeometry.clientSize().height(); }

    // Renders the source rectangle (image pixels) of the raster onto the painter at the target
    // rectangle (painter coordinates), honouring the grayscale display for 1-bit pages at the
    // painter's device resolution. A source reaching beyond the image keeps its scale: only the
    // part of the target that the image covers is drawn. Returns 0, or a raster error number
    // (nothing drawn) when the view has no image or the source rectangle lies outside it.
    int renderSource(QPainter &painter, const QRectF &source, const QRectF &target) const;
    // The same for the current source rectangle.
    int render(QPainter &painter, const QRectF &target) const;

    // Mouse pointer: kPointerDefault, kPointerCross, kPointerSizeAll, kPointerCustom (uses the icon).
    int mousePointer() const { return mMousePointer; }
    void setMousePointer(int pointer);
    QPixmap mouseIcon() const { return mMouseIcon; }
    void setMouseIcon(const QPixmap &icon);

    // Windows virtual-key code for a Qt key (letters and digits as their upper-case code,
    // navigation keys 33..40); 0 for keys without one.
    static int virtualKey(int qtKey);

Q_SIGNALS:
    void Click();
    void DblClick();
    // keyCode: virtual-key code; shift: kShiftShift | kShiftCtrl | kShiftAlt.
    void KeyDown(int keyCode, int shift);
    // button: kButtonLeft/Right/Middle; x, y in client pixels.
    void MouseDown(int button, int shift, float x, float y);
    void MouseUp(int button, int shift, float x, float y);
    // A rubber band was drawn; rubberBandRect() holds it.
    void RubberBand();
    // Geometry or scroll position changed (after layout, before the repaint).
    void ViewChanged();

protected:
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;

private:
    void layoutChanged();
    void syncScrollBars();
    void updateClientSize();
    void requestRepaint();
    void applyCursor();

    Raster mRaster;
    ViewGeometry mGeometry;
    std::unique_ptr<ScaledPageCache> mCache;
    int mScaleMode = 3;
    int mGrayscale = 0;
    bool mAutoRepaint = true;
    bool mRubberBandZoom = true;
    bool mPanMode = true;
    bool mRubberBandEnabled = false;
    bool mSyncingBars = false;
    int mMousePointer = kPointerDefault;
    QPixmap mMouseIcon;
    QRect mRubberBand;
    // Drag state: where the left button went down (client pixels) and the scroll position then.
    bool mDragging = false;
    bool mBanding = false;
    QPoint mDragStart;
    QPoint mDragScrollStart;
    QPoint mBandCurrent;
    bool mPressed = false;
};

} // namespace scrivio
