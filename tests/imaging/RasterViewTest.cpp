#include "RasterView.h"

#include "ImagingFixtures.h"
#include "PageScaler.h"

#include <QCursor>
#include <QDir>
#include <QPainter>
#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

using namespace scrivio;

namespace
{

// A 600 x 800 page: white, with a black square at (100, 100)-(199, 199) and a vertical line one
// pixel wide at x = 301.
Raster squarePage()
{
    QImage page(600, 800, QImage::Format_Mono);
    page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    page.fill(0);
    for (int y = 100; y < 200; ++y)
        for (int x = 100; x < 200; ++x)
            page.setPixel(x, y, 1);
    for (int y = 0; y < 800; ++y)
        page.setPixel(301, y, 1);
    page.setDotsPerMeterX(11811);
    page.setDotsPerMeterY(11811);
    return Raster::fromImage(page);
}

struct ViewFixture : ::testing::Test {
    RasterView view;
    void SetUp() override
    {
        view.setFrameShape(QFrame::NoFrame);
        view.resize(316, 300);
        view.show();
        view.setRaster(squarePage());
    }
    QImage shown() { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

TEST_F(ViewFixture, FitWidthShowsThePageScaledAndGrayscaleKeepsThinLines)
{
    view.setSizeMode(ViewGeometry::kFitWidth);
    // 316 / 600 makes the page 421 high > 300: the bar takes its share of the width.
    const int bar = view.verticalScrollInfo().barSize;
    ASSERT_GT(bar, 0);
    EXPECT_TRUE(view.verticalScrollBar()->isVisible());
    EXPECT_EQ(view.viewport()->width(), 316 - bar);
    EXPECT_EQ(view.destRect().width(), 316 - bar);
    const double s = double(316 - bar) / 600;
    EXPECT_NEAR(view.zoom(), s * 100, 1e-6);

    view.setGrayscale(0);
    QImage img = shown();
    const QPoint inside(int(150 * s), int(150 * s));
    EXPECT_EQ(qGray(img.pixel(inside)), 0);
    EXPECT_EQ(qGray(img.pixel(int(250 * s), int(150 * s))), 255);

    // With grayscale on, the one-pixel line (about half a screen pixel wide) shows as mid grey
    // in every row; by nearest pixel it is all black or all white in a column.
    view.setGrayscale(1);
    img = shown();
    EXPECT_EQ(qGray(img.pixel(inside)), 0);
    int darkest = 255;
    for (int x = int(290 * s); x < int(312 * s); ++x)
        darkest = std::min(darkest, qGray(img.pixel(x, 250)));
    EXPECT_GT(darkest, 40);
    EXPECT_LT(darkest, 215);

    if (const QByteArray dir = qgetenv("SCRIVIO_IMAGING_SNAPSHOTS"); !dir.isEmpty()) {
        view.resize(900, 700);
        view.setRaster(Raster::fromImage(scrivio::test::makeTextPage(2550, 3300, 300)));
        view.setGrayscale(1);
        EXPECT_EQ(view.destRect().width(), view.viewport()->width());
        shown().save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("fitwidth-gray.png")));
        view.setGrayscale(0);
        shown().save(QDir(QString::fromLocal8Bit(dir)).filePath(QStringLiteral("fitwidth-nearest.png")));
    }
}

TEST_F(ViewFixture, ZoomScrollAndDisplayValues)
{
    view.setSizeMode(ViewGeometry::kZoom);
    view.setZoom(100);
    EXPECT_TRUE(view.horizontalScrollInfo().visible);
    EXPECT_EQ(view.horizontalScrollBar()->maximum(), view.horizontalScrollInfo().maximum);
    view.setHorizontalScrollPosition(90);
    view.setVerticalScrollPosition(80);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 90);
    // The square's corner (100, 100) is now at (10, 20) in the view.
    QImage img = shown();
    EXPECT_EQ(qGray(img.pixel(12, 22)), 0);
    EXPECT_EQ(qGray(img.pixel(8, 22)), 255);
    EXPECT_EQ(view.destRect(), QRectF(-90, -80, 600, 800));

    // Moving the scroll bar moves the geometry.
    view.verticalScrollBar()->setValue(0);
    EXPECT_EQ(view.verticalScrollInfo().position, 0);
    EXPECT_EQ(view.destRect().top(), 0);

    const std::array<float, 16> saved = view.displayValues();
    view.setSizeMode(ViewGeometry::kFitWhole);
    EXPECT_FALSE(view.horizontalScrollInfo().visible);
    view.setDisplayValues(saved);
    EXPECT_EQ(view.displayValues(), saved);
    EXPECT_EQ(view.horizontalScrollBar()->value(), 90);

    EXPECT_THROW(view.setSizeMode(1), PlatformError);
    EXPECT_THROW(view.setZoom(0), PlatformError);
    EXPECT_EQ(view.clientWidth(), 316);
    EXPECT_EQ(view.clientHeight(), 300);
}

TEST_F(ViewFixture, PanDragScrollsAndReportsMouseEvents)
{
    view.setSizeMode(ViewGeometry::kZoom);
    view.setZoom(100);
    view.setPanMode(true);
    QSignalSpy down(&view, &RasterView::MouseDown);
    QSignalSpy up(&view, &RasterView::MouseUp);
    QSignalSpy click(&view, &RasterView::Click);
    QWidget *vp = view.viewport();
    QTest::mousePress(vp, Qt::LeftButton, Qt::ShiftModifier, QPoint(200, 200));
    QTest::mouseMove(vp, QPoint(150, 170));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::ShiftModifier, QPoint(150, 170));
    EXPECT_EQ(view.horizontalScrollInfo().position, 50);
    EXPECT_EQ(view.verticalScrollInfo().position, 30);
    ASSERT_EQ(down.count(), 1);
    EXPECT_EQ(down[0][0].toInt(), RasterView::kButtonLeft);
    EXPECT_EQ(down[0][1].toInt(), RasterView::kShiftShift);
    EXPECT_EQ(down[0][2].toFloat(), 200.f);
    ASSERT_EQ(up.count(), 1);
    EXPECT_EQ(up[0][2].toFloat(), 150.f);
    EXPECT_EQ(click.count(), 0); // a drag is not a click

    QTest::mouseClick(vp, Qt::RightButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(click.count(), 1);
    EXPECT_EQ(down.last()[0].toInt(), RasterView::kButtonRight);
    QSignalSpy dbl(&view, &RasterView::DblClick);
    QTest::mouseDClick(vp, Qt::LeftButton, Qt::NoModifier, QPoint(20, 20));
    EXPECT_EQ(dbl.count(), 1);
}

TEST_F(ViewFixture, RubberBandReportsItsRectangleAndZoomsToIt)
{
    view.setSizeMode(ViewGeometry::kZoom);
    view.setZoom(50);
    view.setPanMode(false);
    QSignalSpy band(&view, &RasterView::RubberBand);
    QWidget *vp = view.viewport();
    // Without the rubber band enabled a drag does nothing.
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    QTest::mouseMove(vp, QPoint(100, 100));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(100, 100));
    EXPECT_EQ(band.count(), 0);

    view.setRubberBandEnabled(true);
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(100, 75));
    QTest::mouseMove(vp, QPoint(60, 40));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(50, 50));
    ASSERT_EQ(band.count(), 1);
    EXPECT_EQ(view.rubberBandRect(), QRect(50, 50, 50, 25));
    // The band covers the square (100..199 at 50 %: 50..99) horizontally.
    view.zoomToRect(view.rubberBandRect());
    EXPECT_EQ(view.sizeMode(), ViewGeometry::kZoom);
    EXPECT_GT(view.zoom(), 250);
    const QImage img = shown();
    EXPECT_EQ(qGray(img.pixel(view.viewport()->width() / 2, view.viewport()->height() / 2)), 0);

    // While the zoom switch is off no new band starts.
    view.setRubberBandZoom(false);
    QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, QPoint(10, 10));
    QTest::mouseMove(vp, QPoint(60, 60));
    QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, QPoint(60, 60));
    EXPECT_EQ(band.count(), 1);
}

TEST_F(ViewFixture, KeysArriveAsVirtualKeyCodesWithShiftState)
{
    QSignalSpy keys(&view, &RasterView::KeyDown);
    QTest::keyClick(&view, Qt::Key_G, Qt::ControlModifier | Qt::ShiftModifier);
    QTest::keyClick(&view, Qt::Key_PageDown);
    QTest::keyClick(&view, Qt::Key_D, Qt::ControlModifier | Qt::AltModifier | Qt::ShiftModifier);
    // The modifier keys arrive too, as on the desktop the codes come from (16 Shift, 17 Ctrl, 18 Alt).
    QList<std::pair<int, int>> got;
    for (const QList<QVariant> &k : keys)
        got.append({k[0].toInt(), k[1].toInt()});
    const QList<std::pair<int, int>> letters = {{71, 3}, {34, 0}, {68, 7}};
    QList<std::pair<int, int>> others;
    for (const auto &k : got)
        if (k.first < 16 || k.first > 18)
            others.append(k);
        else
            EXPECT_NE(k.second, 0);
    EXPECT_EQ(others, letters);
}

TEST_F(ViewFixture, RenderSourceRectangleOntoAnyPainter)
{
    // Source (90, 90)-(130, 130): the square starts 10 pixels in. At 2x onto an 80 x 80 target at
    // (10, 10), target pixels 10..29 are white and 30..89 black.
    QImage target(100, 100, QImage::Format_RGB32);
    target.fill(Qt::red);
    {
        QPainter p(&target);
        EXPECT_EQ(view.renderSource(p, QRectF(90, 90, 40, 40), QRectF(10, 10, 80, 80)), 0);
    }
    EXPECT_EQ(target.pixel(5, 50), qRgb(255, 0, 0));
    EXPECT_EQ(qGray(target.pixel(28, 50)), 255);
    EXPECT_EQ(qGray(target.pixel(32, 50)), 0);
    EXPECT_EQ(qGray(target.pixel(89, 89)), 0);
    EXPECT_EQ(target.pixel(95, 95), qRgb(255, 0, 0));
    EXPECT_EQ(target.pixel(8, 50), qRgb(255, 0, 0));

    // A source that starts off a byte edge, inside the square (x = 101) and against the page's
    // right edge: every target pixel comes from its own source pixel, none lands outside.
    for (const QRectF &source : {QRectF(101, 101, 20, 20), QRectF(583, 0, 17, 20)}) {
        SCOPED_TRACE(source.left());
        target.fill(Qt::red);
        {
            QPainter p(&target);
            EXPECT_EQ(view.renderSource(p, source, QRectF(10, 10, source.width() * 2, 40)), 0);
        }
        const int right = 10 + int(source.width()) * 2;
        const int expected = source.left() < 200 ? 0 : 255;
        EXPECT_EQ(target.pixel(9, 30), qRgb(255, 0, 0));
        EXPECT_EQ(qGray(target.pixel(10, 30)), expected);
        EXPECT_EQ(qGray(target.pixel(right - 1, 30)), expected);
        EXPECT_EQ(target.pixel(right, 30), qRgb(255, 0, 0));
    }

    // A source reaching beyond the image keeps its scale (1:10): the image's 500 columns from
    // x = 100 fill half the target and the other half is left as it was.
    QImage beyond(100, 80, QImage::Format_RGB32);
    beyond.fill(Qt::red);
    {
        QPainter p(&beyond);
        EXPECT_EQ(view.renderSource(p, QRectF(100, 100, 1000, 800), QRectF(0, 0, 100, 80)), 0);
    }
    EXPECT_EQ(qGray(beyond.pixel(5, 5)), 0);
    EXPECT_EQ(qGray(beyond.pixel(45, 5)), 255);
    EXPECT_EQ(beyond.pixel(55, 5), qRgb(255, 0, 0));
    EXPECT_EQ(beyond.pixel(99, 40), qRgb(255, 0, 0));

    // Shrunk 1:4 with grayscale on, the one-pixel line at x = 301 becomes a grey column.
    view.setGrayscale(1);
    QImage small(150, 200, QImage::Format_RGB32);
    small.fill(Qt::red);
    {
        QPainter p(&small);
        EXPECT_EQ(view.renderSource(p, QRectF(0, 0, 600, 800), QRectF(0, 0, 150, 200)), 0);
    }
    EXPECT_NEAR(qGray(small.pixel(75, 10)), 255 * 3 / 4, 2);
    EXPECT_EQ(qGray(small.pixel(30, 30)), 0);

    QImage none(10, 10, QImage::Format_RGB32);
    QPainter p(&none);
    EXPECT_NE(view.renderSource(p, QRectF(700, 0, 10, 10), QRectF(0, 0, 10, 10)), 0);
    view.freeRaster();
    EXPECT_EQ(view.render(p, QRectF(0, 0, 10, 10)), rasterr::kNoImage);
}

// A JPEG page loaded for a view at fit width is shown from its reduced decode; zoomed to full size
// the view draws the page's own pixels.
TEST_F(ViewFixture, JpegPageAtFitWidthIsShownFromItsReducedDecode)
{
    // Square pixels: the page is shown as wide as the view and as tall as its shape makes it.
    const QByteArray bytes = test::redBlueJpeg(1600, 1000, 300, 300);

    ASSERT_GT(view.shownWidthBound(), 0);
    Raster raster;
    raster.loadFromMemory(bytes, view.shownWidthBound());
    ASSERT_TRUE(raster.isReduced());
    view.setRaster(std::move(raster));
    const QImage fit = shown();
    const int w = view.viewport()->width();
    // The page is centred in the view: its middle row is the view's.
    const int middle = view.viewport()->height() / 2;
    EXPECT_GT(qRed(fit.pixel(w / 4, middle)), 180);
    EXPECT_GT(qBlue(fit.pixel(w * 3 / 4, middle)), 180);
    EXPECT_TRUE(view.raster().isReduced());

    view.setSizeMode(ViewGeometry::kZoom);
    view.setZoom(100);
    const QImage full = shown();
    EXPECT_GT(qRed(full.pixel(10, middle)), 180);
    EXPECT_FALSE(view.raster().isReduced());
    EXPECT_EQ(view.shownWidthBound(), 0);
}

TEST_F(ViewFixture, MousePointerAndIcon)
{
    view.setMousePointer(RasterView::kPointerSizeAll);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::SizeAllCursor);
    view.setMousePointer(RasterView::kPointerCross);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::CrossCursor);
    QPixmap icon(16, 16);
    icon.fill(Qt::black);
    view.setMouseIcon(icon);
    view.setMousePointer(RasterView::kPointerCustom);
    EXPECT_EQ(view.viewport()->cursor().shape(), Qt::BitmapCursor);
    view.setMousePointer(RasterView::kPointerDefault);
    EXPECT_FALSE(view.viewport()->testAttribute(Qt::WA_SetCursor));
    EXPECT_THROW(view.setMousePointer(42), PlatformError);
}

TEST_F(ViewFixture, RotationTurnsThePageAndRelaysIt)
{
    view.setSizeMode(ViewGeometry::kFitWhole);
    view.setFollowScale(false);
    view.rotateRaster(9000);
    EXPECT_TRUE(view.followScale());
    EXPECT_EQ(view.raster().width(), 800);
    EXPECT_EQ(view.srcRect(), QRectF(0, 0, 800, 600));
    EXPECT_THROW(view.rotateRaster(100), PlatformError);
}

// A page of 120 x 60 pixels at 100 dpi across and 50 down (each pixel twice as tall as wide) with
// a pattern that differs in every 10 x 10 block, shown at zoom 100 and fit whole in a larger view:
// every view pixel inside the page shows the source pixel under it on paper, the page sits in the
// middle and the backdrop shows around it.
TEST_F(ViewFixture, PagesShowAtTheirShapeOnPaperCentredInTheView)
{
    QImage page(120, 60, QImage::Format_Mono);
    page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    for (int y = 0; y < 60; ++y)
        for (int x = 0; x < 120; ++x)
            page.setPixel(x, y, ((x / 10) * 7 + (y / 10) * 3) % 5 < 2 ? 1 : 0);
    page.setDotsPerMeterX(3937);
    page.setDotsPerMeterY(1969);
    view.resize(400, 300);
    view.setRaster(Raster::fromImage(page));
    struct Case {
        const char *name;
        int mode;
        double scale; // view pixels per source pixel across
    } cases[] = {{"zoom 100", ViewGeometry::kZoom, 1.0}, {"fit whole", ViewGeometry::kFitWhole, 2.5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        view.setSizeMode(c.mode);
        view.setZoom(100);
        const QImage img = shown();
        const double w = 120 * c.scale, h = 120 * c.scale; // 60 rows, each twice as tall
        const QRectF dest = view.destRect();
        EXPECT_NEAR(dest.width(), w, 1e-6);
        EXPECT_NEAR(dest.height(), h, 1e-6);
        EXPECT_EQ(dest.left(), std::floor((400 - w) / 2));
        EXPECT_EQ(dest.top(), std::floor((300 - h) / 2));
        int wrong = 0;
        for (int y = int(dest.top()) + 1; y < int(dest.bottom()) - 1; y += 3) {
            for (int x = int(dest.left()) + 1; x < int(dest.right()) - 1; x += 3) {
                const int sx = int((x + 0.5 - dest.left()) / c.scale);
                const int sy = int((y + 0.5 - dest.top()) / (2 * c.scale));
                const int want = page.pixelIndex(sx, sy) ? 0 : 255;
                // Block edges may land between pixels; elsewhere the ink is exact.
                if ((sx % 10 == 0 || sx % 10 == 9) || (sy % 10 == 0 || sy % 10 == 9))
                    continue;
                wrong += qGray(img.pixel(x, y)) != want;
            }
        }
        EXPECT_EQ(wrong, 0);
        const QRgb backdrop = view.palette().color(QPalette::Dark).rgb();
        if (dest.left() >= 2) {
            EXPECT_EQ(img.pixel(int(dest.left()) - 2, 150), backdrop);
        }
        if (dest.top() >= 2) {
            EXPECT_EQ(img.pixel(200, int(dest.top()) - 2), backdrop);
        }
        EXPECT_FALSE(view.horizontalScrollInfo().visible);
        EXPECT_FALSE(view.verticalScrollInfo().visible);
    }
}

// A page five views tall at fit width: the view scales a band of rows around the visible part, not
// the whole page. Wherever the page is moved to, by the scroll bar or by panning in small and in
// large steps, and after the view grows taller, it shows exactly the rows of the whole page scaled
// at once, in both display modes.
TEST_F(ViewFixture, ScrollingAndPanningShowTheRowsOfTheWholeScaledPage)
{
    const QImage page = test::makeTextPage(1200, 6000, 300);
    view.setRaster(Raster::fromImage(page));
    view.setSizeMode(ViewGeometry::kFitWidth);
    view.setGrayscale(1);
    ASSERT_GT(view.destRect().height(), 4 * view.viewport()->height());
    PageScaler scaler;
    // The rows of the whole scaled page behind the viewport at the current scroll position.
    auto showsWholeScale = [&] {
        const QSize size(int(std::lround(view.destRect().width())), int(std::lround(view.destRect().height())));
        QImage whole;
        scaler.scale(page, page.rect(), size, view.grayscale() != 0, QImage::Format_RGB32, whole);
        const int top = view.verticalScrollInfo().position;
        const int rows = std::min(view.viewport()->height(), size.height() - top);
        const QImage want = whole.copy(0, top, view.viewport()->width(), rows);
        return shown().copy(0, 0, want.width(), rows) == want;
    };
    QWidget *vp = view.viewport();
    auto panBy = [&](int dy) {
        const QPoint start(vp->width() / 2, dy > 0 ? vp->height() - 5 : 5);
        QTest::mousePress(vp, Qt::LeftButton, Qt::NoModifier, start);
        QTest::mouseMove(vp, start - QPoint(0, dy));
        QTest::mouseRelease(vp, Qt::LeftButton, Qt::NoModifier, start - QPoint(0, dy));
    };
    const int maximum = view.verticalScrollInfo().maximum;
    EXPECT_TRUE(showsWholeScale()) << "at the top";

    view.verticalScrollBar()->setValue(maximum);
    EXPECT_TRUE(showsWholeScale()) << "scrolled to the end";
    view.setGrayscale(0);
    EXPECT_TRUE(showsWholeScale()) << "at the end by nearest pixel";
    view.setGrayscale(1);
    view.verticalScrollBar()->setValue(maximum / 2);
    EXPECT_TRUE(showsWholeScale()) << "scrolled to the middle";
    view.verticalScrollBar()->setValue(0);
    EXPECT_TRUE(showsWholeScale()) << "scrolled back to the top";

    // Down in steps well inside the margin, back up in steps of most of a view.
    for (const int step : {37, -(vp->height() - 20)}) {
        SCOPED_TRACE(testing::Message() << "panning by " << step);
        const int end = step > 0 ? maximum : 0;
        while (view.verticalScrollInfo().position != end) {
            const int before = view.verticalScrollInfo().position;
            panBy(step);
            ASSERT_NE(view.verticalScrollInfo().position, before);
            ASSERT_TRUE(showsWholeScale()) << "at " << view.verticalScrollInfo().position;
        }
    }

    // At a fixed zoom the page keeps its scale while the view grows: a taller band takes over,
    // and moves on with the taller view.
    const double zoom = view.zoom();
    view.setSizeMode(ViewGeometry::kZoom);
    view.setZoom(zoom);
    view.verticalScrollBar()->setValue(maximum / 2);
    EXPECT_TRUE(showsWholeScale()) << "zoomed, in the middle";
    view.resize(316, 520);
    EXPECT_TRUE(showsWholeScale()) << "in a taller view";
    panBy(vp->height() - 20);
    EXPECT_TRUE(showsWholeScale()) << "panned on in the taller view";
}

} // namespace
