#include "ViewGeometry.h"

#include <gtest/gtest.h>

using namespace scrivio;

namespace
{

ViewGeometry layout(QSize image, QSize client, int mode, double zoom = 100)
{
    ViewGeometry g;
    g.setScrollBarExtent(16);
    g.setClientSize(client);
    g.setSizeMode(mode);
    g.setZoom(zoom);
    g.setImageSize(image);
    return g;
}

void expectRect(const QRectF &got, double l, double t, double w, double h)
{
    EXPECT_NEAR(got.left(), l, 0.01);
    EXPECT_NEAR(got.top(), t, 0.01);
    EXPECT_NEAR(got.width(), w, 0.01);
    EXPECT_NEAR(got.height(), h, 0.01);
}

// Worked by hand: a 2550 x 3300 page (8.5 x 11 in at 300 dpi) and other shapes in a client area
// of 1000 x 700 pixels with 16-pixel scroll bars.
struct LayoutCase {
    const char *name;
    QSize image;
    QSize client;
    int mode;
    double zoom;
    double destWidth, destHeight;
    bool hBar, vBar;
    int hMax, vMax;
};

TEST(ViewGeometry, SizeModesScaleAndScrollBars)
{
    const LayoutCase cases[] = {
        // 1000 / 2550 makes the page 1294 high > 700: the vertical bar takes 16, so 984 / 2550.
        {"fit width, tall page", {2550, 3300}, {1000, 700}, 2, 0, 984, 1273.41, false, true, 0, 574},
        {"fit width, short page", {2000, 500}, {1000, 700}, 2, 0, 1000, 250, false, false, 0, 0},
        {"fit whole, tall page", {2550, 3300}, {1000, 700}, 3, 0, 540.91, 700, false, false, 0, 0},
        {"fit whole, wide page", {3300, 2550}, {1000, 700}, 3, 0, 905.88, 700, false, false, 0, 0},
        {"zoom 100, both bars", {2550, 3300}, {1000, 700}, 4, 100, 2550, 3300, true, true, 1566, 2616},
        {"zoom 50", {2550, 3300}, {1000, 700}, 4, 50, 1275, 1650, true, true, 291, 966},
        {"zoom fits inside", {990, 600}, {1000, 610}, 4, 100, 990, 600, false, false, 0, 0},
        // 700 > 690 brings the vertical bar, which leaves 984 < 990 and so brings the other one.
        {"one bar brings the other", {990, 700}, {1000, 690}, 4, 100, 990, 700, true, true, 6, 26},
        {"zoom 10", {2550, 3300}, {1000, 700}, 4, 10, 255, 330, false, false, 0, 0},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ViewGeometry g = layout(c.image, c.client, c.mode, c.zoom > 0 ? c.zoom : 100);
        expectRect(g.srcRect(), 0, 0, c.image.width(), c.image.height());
        expectRect(g.destRect(), 0, 0, c.destWidth, c.destHeight);
        EXPECT_EQ(g.horizontal().visible, c.hBar);
        EXPECT_EQ(g.vertical().visible, c.vBar);
        EXPECT_EQ(g.horizontal().barSize, c.hBar ? 16 : 0);
        EXPECT_EQ(g.vertical().barSize, c.vBar ? 16 : 0);
        EXPECT_EQ(g.horizontal().maximum, c.hMax);
        EXPECT_EQ(g.vertical().maximum, c.vMax);
        EXPECT_NEAR(g.zoom(), 100.0 * c.destWidth / c.image.width(), 0.01);
        EXPECT_EQ(g.clientSize(), c.client);
    }
}

TEST(ViewGeometry, ScrollingMovesTheDestinationAndClips)
{
    ViewGeometry g = layout({2550, 3300}, {1000, 700}, 4, 100);
    g.setHorizontalPosition(300);
    g.setVerticalPosition(99999); // clamped to the maximum
    EXPECT_EQ(g.horizontal().position, 300);
    EXPECT_EQ(g.vertical().position, 2616);
    expectRect(g.destRect(), -300, -2616, 2550, 3300);
    expectRect(g.destClipRect(), 0, 0, 984, 684);
    expectRect(g.srcClipRect(), 300, 2616, 984, 684);
    EXPECT_EQ(g.horizontal().pageStep, 984);
    g.setHorizontalPosition(-5);
    EXPECT_EQ(g.horizontal().position, 0);

    // At half size the clip in image pixels is twice the visible area.
    g.setZoom(50); // keeps the image point at the centre of the view: (492, 2958) at 100 %
    EXPECT_EQ(g.horizontal().position, 0);
    EXPECT_EQ(g.vertical().position, 966); // 2958 * 0.5 - 342 = 1137, clamped to 966
    expectRect(g.srcClipRect(), 0, 1932, 1968, 1368);
    EXPECT_NEAR(g.clientToImage({10, 20}).x(), 20, 1e-9);
    EXPECT_NEAR(g.clientToImage({10, 20}).y(), 1972, 1e-9);
    EXPECT_NEAR(g.imageToClient({20, 1972}).y(), 20, 1e-9);
}

TEST(ViewGeometry, ZoomKeepsTheCentreOfTheView)
{
    ViewGeometry g = layout({2550, 3300}, {1000, 700}, 4, 100);
    g.setHorizontalPosition(500);
    g.setVerticalPosition(1000);
    // Centre of the 984 x 684 visible area: image point (992, 1342).
    g.setZoom(200);
    EXPECT_EQ(g.horizontal().position, 1984 - 492);
    EXPECT_EQ(g.vertical().position, 2684 - 342);
    EXPECT_DOUBLE_EQ(g.zoom(), 200);
}

TEST(ViewGeometry, ZoomToRectangle)
{
    ViewGeometry g = layout({2550, 3300}, {1000, 700}, 2);
    g.setVerticalPosition(100);
    // At fit width (984 / 2550) the band (96, 50)-(342, 221) covers image x 248.78..886.28,
    // y 388.72..831.86; it is four times as wide as high relative to the 984 x 684 visible area.
    g.zoomToRect(QRectF(96, 50, 246, 171));
    EXPECT_EQ(g.sizeMode(), ViewGeometry::kZoom);
    const double s = 984.0 / (246 * 2550.0 / 984.0);
    EXPECT_NEAR(g.zoom(), s * 100, 0.01);
    // The band's centre lands in the centre of the visible area.
    const QPointF centre = g.imageToClient(QPointF((96 + 123) * 2550.0 / 984.0, (150 + 85.5) * 2550.0 / 984.0));
    EXPECT_NEAR(centre.x(), 492, 1.0);
    EXPECT_NEAR(centre.y(), 342, 1.0);

    // A band of less than a pixel, or one without an image, changes nothing.
    const ViewGeometry before = g;
    g.zoomToRect(QRectF(10, 10, 0.5, 40));
    EXPECT_TRUE(g == before);
    ViewGeometry empty;
    empty.setClientSize({1000, 700});
    empty.zoomToRect(QRectF(0, 0, 100, 100));
    EXPECT_EQ(empty.sizeMode(), ViewGeometry::kFitWidth);
}

TEST(ViewGeometry, DisplayValuesWrittenStayAndDriveTheScrollBars)
{
    ViewGeometry g = layout({2550, 3300}, {1000, 700}, 2);
    const std::array<float, 16> saved = g.displayValues();
    const std::array<float, 16> written
        = {0, 0, 2550, 3300, 300, 200, 984, 684, -300, -200, 2550, 3300, 0, 0, 984, 684};
    g.setDisplayValues(written);
    EXPECT_EQ(g.displayValues(), written);
    EXPECT_EQ(g.horizontal().position, 300);
    EXPECT_EQ(g.vertical().position, 200);
    EXPECT_TRUE(g.horizontal().visible);
    EXPECT_DOUBLE_EQ(g.scaleX(), 1.0);
    g.setDisplayValues(saved);
    EXPECT_EQ(g.displayValues(), saved);
    EXPECT_EQ(g.vertical().position, 0);
    EXPECT_FALSE(g.horizontal().visible);

    // A source rectangle written for rendering keeps the destination: the scale follows.
    g.setSrcRect(QRectF(100, 100, 1275, 1650));
    expectRect(g.destRect(), 0, 0, 984, 1273.41);
    EXPECT_NEAR(g.scaleX(), 984 / 1275.0, 1e-9);
}

TEST(ViewGeometry, FollowScaleAndEmptyView)
{
    ViewGeometry g = layout({2550, 3300}, {1000, 700}, 2);
    g.setFollowScale(false);
    g.setClientSize({500, 700});
    expectRect(g.destRect(), 0, 0, 984, 1273.41); // stays as laid out
    g.setFollowScale(true);
    expectRect(g.destRect(), 0, 0, 500, 647.06); // 500 / 2550 leaves the page 647 high: no bar

    ViewGeometry empty;
    empty.setClientSize({1000, 700});
    empty.setSizeMode(ViewGeometry::kZoom);
    empty.setZoom(150);
    EXPECT_DOUBLE_EQ(empty.zoom(), 150);
    EXPECT_TRUE(empty.srcRect().isNull());
    EXPECT_FALSE(empty.horizontal().visible);
    EXPECT_EQ(empty.vertical().maximum, 0);
    g.setImageSize(QSize());
    EXPECT_TRUE(g.destRect().isNull());
    EXPECT_FALSE(g.vertical().visible);
}

} // namespace
