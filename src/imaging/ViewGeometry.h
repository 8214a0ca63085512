#pragma once

#include <QPointF>
#include <QRectF>
#include <QSize>

#include <array>

namespace scrivio
{

// The layout of a raster in a scrolling view, without any widget: size mode and zoom, the four
// display rectangles, the scroll bars and the mapping between client and image pixels.
// Image pixels are the raster's; client pixels are view pixels of the whole area inside the frame,
// scroll bars included (the visible area is the client area less the bars that are shown).
// The destination rectangle is where the source rectangle lands in client pixels: its left and top
// are minus the scroll positions, or the centring offset along an axis where the image is smaller
// than the visible area.
// Pages whose pixels are not square (a fax page at 204 x 98 dpi) are laid out at their physical
// aspect: the axis of the lower resolution is stretched, so one image pixel there covers more than
// one client pixel at zoom 100. Square pixels (or an unknown resolution) lay out as they are.
class ViewGeometry
{
public:
    static constexpr int kFitWidth = 2;
    static constexpr int kFitWhole = 3;
    static constexpr int kZoom = 4;

    struct ScrollInfo {
        int position = 0;
        int maximum = 0; // the largest position
        int pageStep = 0; // the visible extent
        int lineStep = 0;
        bool visible = false;
        int barSize = 0; // thickness of the bar while visible, 0 while hidden
    };

    ViewGeometry() = default;

    static bool isValidSizeMode(int mode) { return mode == kFitWidth || mode == kFitWhole || mode == kZoom; }

    void setImageSize(const QSize &size);
    QSize imageSize() const { return mImage; }
    // The image's dots per inch across and down; 0 (unknown) counts as square pixels. Lays the
    // view out again (call it before setImageSize when both change).
    void setResolution(double xDpi, double yDpi);
    // Client pixels per image pixel across and down at zoom 100: 1 on the axis of the higher
    // resolution, the ratio of the two on the other.
    double aspectX() const { return mAspectX; }
    double aspectY() const { return mAspectY; }
    // The size a page of pixels at that resolution has on paper, in pixels of the higher
    // resolution; the pixel size itself when a resolution is unknown.
    static QSizeF physicalSize(const QSizeF &pixels, double xDpi, double yDpi);
    void setClientSize(const QSize &size);
    QSize clientSize() const { return mClient; }
    // Thickness of a scroll bar in client pixels.
    void setScrollBarExtent(int extent);
    int scrollBarExtent() const { return mBarExtent; }
    void setLineStep(int step);

    // Callers validate the mode with isValidSizeMode(); other values are ignored here.
    void setSizeMode(int mode);
    int sizeMode() const { return mSizeMode; }
    // Percent of the image's physical size (image pixels on the axis of the higher resolution).
    // In the fit modes with an image, zoom() is the scale in effect.
    // Changing the zoom keeps the image point at the centre of the visible area in place.
    void setZoom(double percent);
    double zoom() const;
    // Horizontal and vertical scale: destination size / source size (client pixels per image pixel).
    double scaleX() const;
    double scaleY() const;

    // See RasterView::followScale(). Turning it on lays the view out again.
    void setFollowScale(bool on);
    bool followScale() const { return mFollow; }

    // Lays out the rectangles from the size mode, zoom and scroll positions.
    void relayout();

    QRectF srcRect() const { return mSrc; }
    QRectF srcClipRect() const { return mSrcClip; }
    QRectF destRect() const { return mDest; }
    QRectF destClipRect() const { return mDestClip; }
    // Written rectangles are kept as given; the scroll bars follow the destination rectangle.
    void setSrcRect(const QRectF &rect);
    void setSrcClipRect(const QRectF &rect);
    void setDestRect(const QRectF &rect);
    void setDestClipRect(const QRectF &rect);
    // Source, source clip, destination, destination clip; left, top, width, height each.
    std::array<float, 16> displayValues() const;
    void setDisplayValues(const std::array<float, 16> &values);

    ScrollInfo horizontal() const;
    ScrollInfo vertical() const;
    void setHorizontalPosition(int position);
    void setVerticalPosition(int position);
    // The visible area: the client area less the bars shown.
    QSize visibleSize() const;

    // The zoom at which the whole image height fits the visible area: the client height, less the
    // horizontal bar when the page is then wider than the view. 0 without an image.
    double fitHeightZoom() const;

    // Zooms (size mode 4) so that the client rectangle fills the visible area, scrolled to show it.
    void zoomToRect(const QRectF &clientRect);

    QPointF clientToImage(const QPointF &client) const;
    QPointF imageToClient(const QPointF &image) const;

    bool operator==(const ViewGeometry &) const = default;

private:
    void layoutBars(double contentWidth, double contentHeight);
    void placeDest();
    void updateClips();
    // The destination's left and top: the scroll positions, or the centring offset where the
    // content is smaller than the visible area.
    QPointF placement(double contentWidth, double contentHeight) const;

    QSize mImage;
    double mAspectX = 1.0;
    double mAspectY = 1.0;
    QSize mClient;
    int mBarExtent = 16;
    int mLineStep = 30;
    int mSizeMode = kFitWidth;
    double mZoom = 100.0;
    bool mFollow = true;
    bool mHBar = false;
    bool mVBar = false;
    int mHPos = 0;
    int mVPos = 0;
    QRectF mSrc;
    QRectF mSrcClip;
    QRectF mDest;
    QRectF mDestClip;
};

} // namespace scrivio
