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
    double destLeft, destTop; // a page smaller than the visible area is centred on whole pixels
    bool hBar, vBar;
    int hMax, vMax;
};

TEST(ViewGeometry, SizeModesScaleAndScrollBars)
{
    const LayoutCase cases[] = {
        // 1000 / 2550 makes the page 1294 high > 700: the vertical bar takes 16, so 984 / 2550.
        {"fit width, tall page", {2550, 3300}, {1000, 700}, 2, 0, 984, 1273.41, 0, 0, false, true, 0, 574},
        {"fit width, short page", {2000, 500}, {1000, 700}, 2, 0, 1000, 250, 0, 225, false, false, 0, 0},
        {"fit whole, tall page", {2550, 3300}, {1000, 700}, 3, 0, 540.91, 700, 229, 0, false, false, 0, 0},
        {"fit whole, wide page", {3300, 2550}, {1000, 700}, 3, 0, 905.88, 700, 47, 0, false, false, 0, 0},
        {"zoom 100, both bars", {2550, 3300}, {1000, 700}, 4, 100, 2550, 3300, 0, 0, true, true, 1566, 2616},
        {"zoom 50", {2550, 3300}, {1000, 700}, 4, 50, 1275, 1650, 0, 0, true, true, 291, 966},
        {"zoom fits inside", {990, 600}, {1000, 610}, 4, 100, 990, 600, 5, 5, false, false, 0, 0},
        // 700 > 690 brings the vertical bar, which leaves 984 < 990 and so brings the other one.
        {"one bar brings the other", {990, 700}, {1000, 690}, 4, 100, 990, 700, 0, 0, true, true, 6, 26},
        {"zoom 10", {2550, 3300}, {1000, 700}, 4, 10, 255, 330, 372, 185, false, false, 0, 0},
    };
    for (const LayoutCase &c : cases) {
        SCOPED_TRACE(c.name);
        const ViewGeometry g = layout(c.image, c.client, c.mode, c.zoom > 0 ? c.zoom : 100);
        expectRect(g.srcRect(), 0, 0, c.image.width(), c.image.height());
        expectRect(g.destRect(), c.destLeft, c.destTop, c.destWidth, c.destHeight);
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
    // 500 / 2550 leaves the page 647 high: no bar, and the page centred in the 700 rows.
    expectRect(g.destRect(), 0, 26, 500, 647.06);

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

namespace
{

// Pages whose pixels are not square, laid out at their shape on paper in a 1000 x 700 client area
// with 16-pixel bars. A standard fax page is 1728 x 1143 pixels at 204 x 98 dpi (8.47 x 11.66 in):
// at zoom 100 its rows are stretched by 204 / 98, to 2379.31 client pixels.
struct AspectCase {
    const char *name;
    QSize image;
    double xDpi, yDpi;
    int mode;
    double zoom;
    double destLeft, destTop, destWidth, destHeight;
    bool vBar;
};

TEST(ViewGeometry, PagesShowAtTheirPhysicalAspect)
{
    const AspectCase cases[] = {
        {"fax, zoom 100", {1728, 1143}, 204, 98, 4, 100, 0, 0, 1728, 2379.31, true},
        // 1000 / 1728 makes it 1376.9 high: the bar leaves 984.
        {"fax, fit width", {1728, 1143}, 204, 98, 2, 100, 0, 0, 984, 1354.89, true},
        // 700 / 2379.31 = 0.2942 across 1728 is 508.4, centred.
        {"fax, fit whole", {1728, 1143}, 204, 98, 3, 100, 245, 0, 508.39, 700, false},
        // 72 x 300 dpi: the columns are stretched by 300 / 72.
        {"72 x 300 dpi, zoom 10", {600, 3000}, 72, 300, 4, 10, 375, 200, 250, 300, false},
        {"unknown resolution is square", {600, 300}, 0, 300, 4, 100, 200, 200, 600, 300, false},
    };
    for (const AspectCase &c : cases) {
        SCOPED_TRACE(c.name);
        ViewGeometry g;
        g.setScrollBarExtent(16);
        g.setClientSize({1000, 700});
        g.setSizeMode(c.mode);
        g.setZoom(c.zoom);
        g.setResolution(c.xDpi, c.yDpi);
        g.setImageSize(c.image);
        expectRect(g.srcRect(), 0, 0, c.image.width(), c.image.height());
        expectRect(g.destRect(), c.destLeft, c.destTop, c.destWidth, c.destHeight);
        EXPECT_EQ(g.vertical().visible, c.vBar);
        EXPECT_NEAR(g.zoom(), 100.0 * c.destWidth / (c.image.width() * g.aspectX()), 0.01);
        // A point of the image maps back to itself.
        const QPointF p = g.clientToImage(g.imageToClient({100, 200}));
        EXPECT_NEAR(p.x(), 100, 1e-9);
        EXPECT_NEAR(p.y(), 200, 1e-9);
    }
}

// Fit height: the zoom at which the page's height fits the visible area, in a 1000 x 700 client.
TEST(ViewGeometry, FitHeightFitsWithoutAVerticalBar)
{
    struct Case {
        const char *name;
        QSize image;
        double zoom;
        bool hBar;
    } cases[] = {
        {"page narrower than the view: client height / page height", {2550, 3300}, 700.0 / 3300 * 100, false},
        // At 70 % it would be 2100 wide: the horizontal bar's band comes off the height.
        {"wide page leaves room for the bar", {3000, 1000}, 68.4, true},
        // 70 % is 1015 wide, 68.4 % only 991.8: the width fits first, with no bar at all.
        {"between the two, the width fits", {1450, 1000}, 1000.0 / 1450 * 100, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        ViewGeometry g = layout(c.image, {1000, 700}, 4);
        const double zoom = g.fitHeightZoom();
        EXPECT_NEAR(zoom, c.zoom, 1e-6);
        g.setZoom(zoom);
        EXPECT_FALSE(g.vertical().visible);
        EXPECT_EQ(g.horizontal().visible, c.hBar);
        EXPECT_LE(g.destRect().height(), g.visibleSize().height() + 1e-6);
    }
    // The worked example of the command: 3300 rows in a 660-row view is 20 %.
    EXPECT_NEAR(layout({2550, 3300}, {1000, 660}, 4).fitHeightZoom(), 20, 1e-9);
    EXPECT_EQ(ViewGeometry().fitHeightZoom(), 0);
    ViewGeometry fax = layout({1728, 1143}, {1000, 700}, 4);
    fax.setResolution(204, 98);
    EXPECT_NEAR(fax.fitHeightZoom(), 700 / (1143 * 204.0 / 98) * 100, 1e-6);
}

} // namespace
