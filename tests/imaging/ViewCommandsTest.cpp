/*
 * Drives the viewer commands of cLeadImageFunctions against a real, shown RasterView and checks
 * their effect through the view's own getters and through pixels grabbed from its viewport. The
 * fixture joins the three objects: the helper gets the view it acts on and the error object it
 * reports to. A command's return value is 0 on success, while failures give a nonzero number and
 * leave the details in cErrObject. The fixture loads no page, so a test that needs one calls
 * setRaster first. The tests go from zoom and fit commands through drag mode, rotation and error
 * reports to saved views and mouse handlers, ending with a whole rubber-band drag wired up by
 * signals.
 */
#include "RasterView.h"
#include "cErrObject.h"
#include "cLeadImageFunctions.h"

#include <QAction>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

#include <cmath>

using namespace scrivio;

namespace
{

// A 600 x 800 page at 300 dpi: white with a black square at (200, 300)-(299, 399).
Raster squarePage()
{
    QImage page(600, 800, QImage::Format_Mono);
    // In a mono image setPixel takes an index into this table, so 0 is paper and 1 is ink. The
    // table is spelled out so that the colours don't depend on a default.
    page.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    // A new QImage has uninitialised pixels; without this fill the paper around the square would
    // be random.
    page.fill(0);
    for (int y = 300; y < 400; ++y)
        for (int x = 200; x < 300; ++x)
            page.setPixel(x, y, 1);
    // 11811 dots per metre x 0.0254 is 300 dpi. The same value on both axes makes the pixels
    // square, so one scale holds for width and height.
    page.setDotsPerMeterX(11811);
    page.setDotsPerMeterY(11811);
    return Raster::fromImage(page);
}

// The helper keeps pointers to the view and the error object. It is declared after them and is
// therefore destroyed first, while both still exist; keep that order when adding members.
struct ViewCommands : ::testing::Test {
    RasterView view;
    cErrObject errors;
    cLeadImageFunctions help;
    void SetUp() override
    {
        // Without a frame the viewport is the full 400 x 300 as long as no scroll bar shows. The
        // zoom values expected below are worked out from that size.
        view.setFrameShape(QFrame::NoFrame);
        view.resize(400, 300);
        view.show();
        help.setImageWindow(&view);
        help.setERRR(&errors);
    }
    // Grabs the viewport rather than the whole widget, so scroll bars are not in the picture. The
    // fixed format lets two grabs be compared directly and pixels be read as RGB.
    QImage shown() { return view.viewport()->grab().toImage().convertToFormat(QImage::Format_RGB32); }
};

// A step multiplies by 1.1 or 0.9, so zooming out does not undo zooming in: 100 goes to 110, but
// 110 goes back to 99. The lower limit is tested before the step and the result is not clamped:
// 10.5 still steps to 9.45, while 10 and 9.45 stay put. The 5000 row shows that a step up from
// there is not capped.
TEST_F(ViewCommands, ZoomStepsByATenthAndStopsAtTenPercent)
{
    view.setRaster(squarePage());
    struct Case {
        double start;
        bool in;
        double expected;
    };
    const Case cases[] = {
        {100, true, 110},
        {110, true, 121},
        {110, false, 99},
        {10, false, 10},
        {10.5, false, 9.45},
        {9.45, false, 9.45},
        {5000, true, 5500},
    };
    for (const Case &c : cases) {
        view.setSizeMode(ViewGeometry::kZoom);
        view.setZoom(c.start);
        // Switched off beforehand so that the check after the command proves the command turned it
        // on, even where the zoom itself did not change.
        view.setFollowScale(false);
        EXPECT_EQ(c.in ? help.imgZoomIn() : help.imgZoomOut(), 0);
        EXPECT_NEAR(view.zoom(), c.expected, 1e-9) << c.start << (c.in ? " in" : " out");
        EXPECT_EQ(view.sizeMode(), ViewGeometry::kZoom);
        EXPECT_TRUE(view.followScale());
    }

    // From a fit mode the zoom starts at the scale in effect.
    view.setSizeMode(ViewGeometry::kFitWhole);
    // Fit whole gives the smaller of 400 / 600 and 300 / 800, which is 37.5, so the step should
    // land on 41.25 and not on a multiple of the last zoom set by hand.
    const double fitted = view.zoom();
    help.imgZoomIn();
    EXPECT_NEAR(view.zoom(), fitted * 1.1, 1e-9);
    // Repeated steps compound: 100 -> 110 -> 121, and 10.5 goes once below 10 and stays.
    view.setZoom(100);
    help.imgZoomIn();
    help.imgZoomIn();
    EXPECT_NEAR(view.zoom(), 121, 1e-9);
    view.setZoom(10.5);
    for (int i = 0; i < 3; ++i)
        help.imgZoomOut();
    EXPECT_NEAR(view.zoom(), 9.45, 1e-9);
}

TEST_F(ViewCommands, FitCommandsSetTheirSizeModes)
{
    view.setRaster(squarePage());
    view.setSizeMode(ViewGeometry::kZoom);
    view.setFollowScale(false);
    EXPECT_EQ(help.imgFitBest(), 0);
    EXPECT_EQ(view.sizeMode(), ViewGeometry::kFitWhole);
    EXPECT_TRUE(view.followScale());
    // The whole 600 x 800 page in 400 x 300: scaled by 300 / 800.
    EXPECT_NEAR(view.zoom(), 37.5, 1e-9);
    // Cleared again, since the fit command before has just set it.
    view.setFollowScale(false);
    EXPECT_EQ(help.imgFitWidth(), 0);
    EXPECT_EQ(view.sizeMode(), ViewGeometry::kFitWidth);
    EXPECT_TRUE(view.followScale());
}

TEST_F(ViewCommands, FitHeightZoomsTheSourceHeightIntoTheClientHeight)
{
    // 660 client rows for 3300 page rows give exactly 20 %. At that scale the page is 510 wide,
    // less than 600, so no horizontal bar takes height away and the round number holds.
    view.resize(600, 660);
    Raster page;
    page.createBitmap(2550, 3300);
    view.setRaster(page);
    // Starting from another mode shows that the command itself switches to kZoom.
    view.setSizeMode(ViewGeometry::kFitWidth);
    QAction button;
    button.setCheckable(true);

    EXPECT_EQ(help.imgFitHeight(&button), 0);
    EXPECT_NEAR(view.zoom(), 20.0, 1e-9);
    EXPECT_EQ(view.sizeMode(), ViewGeometry::kZoom);
    EXPECT_TRUE(button.isChecked());
    EXPECT_TRUE(view.autoRepaint());
    EXPECT_NEAR(view.destRect().height(), 660, 1e-6);
    EXPECT_FALSE(view.verticalScrollInfo().visible);

    // Without an image only the size mode changes.
    view.freeRaster();
    view.setSizeMode(ViewGeometry::kFitWidth);
    // An arbitrary zoom that has to survive: with no source height there is nothing to compute a
    // new one from.
    view.setZoom(37);
    EXPECT_EQ(help.imgFitHeight(), 0);
    EXPECT_EQ(view.sizeMode(), ViewGeometry::kZoom);
    EXPECT_NEAR(view.zoom(), 37, 1e-9);
    EXPECT_TRUE(view.autoRepaint());
}

// A page wider than the view at fit height brings the horizontal bar: the page then fits the
// height above the bar, shows its bottom row and brings no vertical bar.
TEST_F(ViewCommands, FitHeightOfAWidePageFitsAboveTheHorizontalBar)
{
    // At 300 / 1000 the page would be 900 wide in a 400 wide view, so the horizontal bar must
    // appear. The bar shortens the view, and the zoom has to be worked out from the height that is
    // left.
    QImage wide(3000, 1000, QImage::Format_Mono);
    wide.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    wide.fill(0);
    for (int y = 990; y < 1000; ++y) // the last ten rows are ink
        for (int x = 0; x < 3000; ++x)
            wide.setPixel(x, y, 1);
    view.setRaster(Raster::fromImage(wide));
    ASSERT_EQ(help.imgFitHeight(), 0);
    const ViewGeometry::ScrollInfo across = view.horizontalScrollInfo();
    ASSERT_TRUE(across.visible);
    EXPECT_FALSE(view.verticalScrollInfo().visible);
    EXPECT_NEAR(view.zoom(), (300.0 - across.barSize) / 1000 * 100, 1e-9);
    const QImage img = shown();
    ASSERT_EQ(img.height(), 300 - across.barSize);
    EXPECT_LT(qGray(img.pixel(50, img.height() - 1)), 128); // the page's bottom row is on screen
    // The ten ink rows shrink to at most three view rows at this scale, so ten rows up the page is
    // paper again. Together with the check above, this pins the page's bottom edge to the view's.
    EXPECT_GT(qGray(img.pixel(50, img.height() - 10)), 128);
}

// Pan and selection are the two states of one panMode flag. Neither command needs a page, and the
// button is optional, as the last call shows.
TEST_F(ViewCommands, PanAndSelectionSetTheDragModeAndPressTheButton)
{
    QAction pan;
    QAction selection;
    pan.setCheckable(true);
    selection.setCheckable(true);
    EXPECT_EQ(help.imgSelection(&selection), 0);
    EXPECT_FALSE(view.panMode());
    EXPECT_TRUE(selection.isChecked());
    EXPECT_EQ(help.imgPan(&pan), 0);
    EXPECT_TRUE(view.panMode());
    EXPECT_TRUE(pan.isChecked());
    EXPECT_EQ(help.imgSelection(), 0);
    EXPECT_FALSE(view.panMode());
}

TEST_F(ViewCommands, RotationTurnsTheViewOnlyAndAQuarterTurnBackRestoresIt)
{
    view.setRaster(squarePage());
    // Taken before the first turn, to be compared with the raster after the turn back.
    const QImage before = view.raster().image();
    EXPECT_EQ(help.imgRotateRight(), 0);
    EXPECT_EQ(view.raster().width(), 800);
    EXPECT_EQ(view.raster().height(), 600);
    // Turned right: the square's top-left corner (200, 300) lands at (800 - 1 - 399, 200).
    EXPECT_EQ(view.raster().image().pixelIndex(400, 200), 1);
    // Column 399 comes from source row 400, the first white row below the square. Probing both
    // sides of the edge catches a turn that is off by one.
    EXPECT_EQ(view.raster().image().pixelIndex(399, 200), 0);
    EXPECT_TRUE(view.followScale());
    EXPECT_NEAR(view.srcRect().width(), 800, 1e-9);
    EXPECT_EQ(help.imgRotateLeft(), 0);
    EXPECT_EQ(view.raster().image(), before);
}

TEST_F(ViewCommands, CommandsWithoutAViewRecordTheErrorUnderTheirName)
{
    cLeadImageFunctions alone;
    cErrObject errs;
    alone.setERRR(&errs);
    // The names double as the expected procedure names in the error object, so a new command needs
    // its exact method name here.
    const std::pair<const char *, std::function<qint32()>> commands[] = {
        {"imgZoomIn", [&] { return alone.imgZoomIn(); }},
        {"imgZoomOut", [&] { return alone.imgZoomOut(); }},
        {"imgFitWidth", [&] { return alone.imgFitWidth(); }},
        {"imgFitBest", [&] { return alone.imgFitBest(); }},
        {"imgFitHeight", [&] { return alone.imgFitHeight(); }},
        {"imgPan", [&] { return alone.imgPan(); }},
        {"imgSelection", [&] { return alone.imgSelection(); }},
        {"imgRotateRight", [&] { return alone.imgRotateRight(); }},
        {"imgRotateLeft", [&] { return alone.imgRotateLeft(); }},
        {"SaveCurrentView", [&] { return alone.SaveCurrentView(QStringLiteral("v")); }},
        {"EventHandler_MouseDown", [&] { return alone.EventHandler_MouseDown(true, false); }},
        {"EventHandler_MouseUp", [&] { return alone.EventHandler_MouseUp(true, false); }},
        {"EventHandler_RubberBand", [&] { return alone.EventHandler_RubberBand(); }},
    };
    for (const auto &[name, run] : commands) {
        // Cleared before each command so that a number or name left by the previous one can't
        // satisfy the checks.
        errs.Clear();
        EXPECT_EQ(run(), 91) << name;
        EXPECT_EQ(errs.Number(), 91) << name;
        EXPECT_EQ(errs.ProcedureName(), QStringLiteral("cLeadImageFunctions.") + QString::fromLatin1(name));
    }
    // Rotating an empty view is the raster's error.
    EXPECT_NE(help.imgRotateRight(), 0);
    EXPECT_EQ(errors.ProcedureName(), QStringLiteral("cLeadImageFunctions.imgRotateRight"));
}

TEST_F(ViewCommands, RestoringASavedViewShowsExactlyWhatWasShown)
{
    view.setRaster(squarePage());
    view.setSizeMode(ViewGeometry::kZoom);
    // At 75 % the page is 450 x 600, larger than the view both ways, which leaves room to scroll
    // to 40 and 170.
    view.setZoom(75);
    view.setHorizontalScrollPosition(40);
    view.setVerticalScrollPosition(170);
    const QImage first = shown();
    const std::array<float, 16> firstValues = view.displayValues();
    ASSERT_EQ(help.SaveCurrentView(QStringLiteral("SavedView")), 0);

    // Another record under another name and a second one under the same name: the first wins.
    help.imgZoomIn();
    view.setVerticalScrollPosition(10);
    ASSERT_EQ(help.SaveCurrentView(QStringLiteral("Other")), 0);
    help.imgFitWidth();
    ASSERT_EQ(help.SaveCurrentView(QStringLiteral("SavedView")), 0);
    // Saving under a name already in use adds a record instead of replacing the old one, hence
    // three. The lookup below must then find the oldest match.
    ASSERT_EQ(help.savedViews().size(), 3);
    help.imgFitBest();
    // Makes sure the display really changed; otherwise the restore could pass by doing nothing.
    ASSERT_NE(shown(), first);

    ASSERT_EQ(help.RestoreSavedView(QStringLiteral("SavedView")), 0);
    // The whole numbers saved go back (the clip rectangles of a 75 % view are fractional).
    std::array<float, 16> rounded {};
    // nearbyint follows the current rounding mode, by default halves to even, which matches how
    // the values are saved.
    for (size_t i = 0; i < 16; ++i)
        rounded[i] = float(std::nearbyint(double(firstValues[i])));
    EXPECT_EQ(view.displayValues(), rounded);
    EXPECT_EQ(view.horizontalScrollInfo().position, 40);
    EXPECT_EQ(view.verticalScrollInfo().position, 170);
    EXPECT_EQ(shown(), first);
    for (size_t i = 0; i < 16; ++i)
        EXPECT_EQ(help.savedViews().at(0).values[i], qint32(rounded[i])) << i;
}

// The first four saved values are the source rectangle's left, top, width and height. Rounding
// halves up would give 1, 2, 3 for the first three; halves to even gives 0, 2, 2. 599.4 is an
// ordinary round down.
TEST_F(ViewCommands, SavedValuesAreRoundedHalvesToEven)
{
    view.setRaster(squarePage());
    view.setFollowScale(false);
    view.setSrcRect(QRectF(0.5, 1.5, 2.5, 599.4));
    help.SaveCurrentView(QStringLiteral("v"));
    const auto &values = help.savedViews().at(0).values;
    EXPECT_EQ(values[0], 0);
    EXPECT_EQ(values[1], 2);
    EXPECT_EQ(values[2], 2);
    EXPECT_EQ(values[3], 599);
}

TEST_F(ViewCommands, RestoreFailuresAndReset)
{
    view.setRaster(squarePage());
    // Both failures return 1, so the description is what tells an empty list from a name that
    // isn't in it.
    EXPECT_EQ(help.RestoreSavedView(QStringLiteral("SavedView")), 1);
    EXPECT_EQ(errors.Description(), QStringLiteral("No views have been saved."));
    EXPECT_EQ(errors.ProcedureName(), QStringLiteral("cLeadImageFunctions.RestoreSavedView"));

    // One record must exist here, or the next restore would report the empty list instead of the
    // unknown name.
    help.SaveCurrentView(QStringLiteral("SavedView"));
    // Names compare exactly, case included.
    EXPECT_EQ(help.RestoreSavedView(QStringLiteral("savedview")), 1);
    EXPECT_EQ(errors.Description(), QStringLiteral("Could not find a saved view named 'savedview'"));

    EXPECT_EQ(help.ResetSavedViews(), 0);
    EXPECT_TRUE(help.savedViews().isEmpty());
    EXPECT_EQ(help.RestoreSavedView(QStringLiteral("SavedView")), 1);
    EXPECT_EQ(errors.Description(), QStringLiteral("No views have been saved."));
}

// The mouse-down remembers the repaint and grayscale settings and the mouse-up puts them back.
// Grayscale drops to 0 during the drag only with fast panning on. The last row starts with repaint
// off: the mouse-up must return it to off, not simply switch it on.
TEST_F(ViewCommands, PanDragHoldsRepaintAndGrayscaleUntilTheMouseGoesUp)
{
    view.setRaster(squarePage());
    struct Case {
        bool fastPanning;
        int grayscale;
        bool repaint;
    };
    const Case cases[] = {{true, 1, true}, {true, 0, true}, {false, 1, true}, {true, 1, false}};
    for (const Case &c : cases) {
        help.setFastPanning(c.fastPanning);
        // The settings go in before the mouse-down, because that call takes the values to be
        // restored.
        view.setGrayscale(c.grayscale);
        view.setAutoRepaint(c.repaint);
        ASSERT_EQ(help.EventHandler_MouseDown(true, false), 0);
        EXPECT_FALSE(view.autoRepaint());
        EXPECT_EQ(view.grayscale(), c.fastPanning ? 0 : c.grayscale);
        EXPECT_EQ(view.mousePointer(), RasterView::kPointerSizeAll);
        ASSERT_EQ(help.EventHandler_MouseUp(true, false), 0);
        EXPECT_EQ(view.autoRepaint(), c.repaint);
        EXPECT_EQ(view.grayscale(), c.grayscale);
        EXPECT_EQ(view.mousePointer(), RasterView::kPointerDefault);
    }

    // An icon becomes the pointer.
    QPixmap icon(32, 32);
    icon.fill(Qt::red);
    help.EventHandler_MouseDown(true, false, icon);
    EXPECT_EQ(view.mousePointer(), RasterView::kPointerCustom);
    EXPECT_EQ(view.mouseIcon().toImage(), icon.toImage());
    // Ends the pair begun above, so that the next mouse-up has no mouse-down belonging to it.
    help.EventHandler_MouseUp(true, false);

    // A mouse-up without its mouse-down leaves the display alone.
    view.setGrayscale(1);
    help.setFastPanning(true);
    help.EventHandler_MouseUp(true, false);
    EXPECT_EQ(view.grayscale(), 1);
}

// Unlike a pan, a selection leaves repaint and grayscale as they are; it just enables the rubber
// band and changes the pointer.
TEST_F(ViewCommands, SelectionMouseDownEnablesTheRubberBand)
{
    view.setRubberBandEnabled(false);
    view.setGrayscale(1);
    ASSERT_EQ(help.EventHandler_MouseDown(false, true), 0);
    EXPECT_TRUE(view.rubberBandEnabled());
    EXPECT_EQ(view.mousePointer(), RasterView::kPointerCross);
    EXPECT_TRUE(view.autoRepaint());
    EXPECT_EQ(view.grayscale(), 1);
    help.EventHandler_MouseUp(false, true);
    EXPECT_EQ(view.mousePointer(), RasterView::kPointerDefault);
    // Neither pan nor selection: the pointer is not touched.
    view.setMousePointer(RasterView::kPointerCross);
    help.EventHandler_MouseDown(false, false);
    help.EventHandler_MouseUp(false, false);
    EXPECT_EQ(view.mousePointer(), RasterView::kPointerCross);
}

// Runs the whole chain from mouse events: the press enables the band and sets the cross, the
// finished band zooms, and the release resets the pointer. The mode is read from the view at each
// event, so the handlers follow imgSelection.
TEST_F(ViewCommands, RubberBandDraggedWithTheMouseZoomsToThatRegion)
{
    view.setRaster(squarePage());
    help.imgFitBest();
    // Passing the helper as context object ends the connection when the helper is destroyed, so
    // the lambda can't run on a dead helper.
    QObject::connect(&view, &RasterView::MouseDown, &help, [&](int button, int, float, float) {
        if (button == RasterView::kButtonLeft)
            help.EventHandler_MouseDown(view.panMode(), !view.panMode());
    });
    QObject::connect(&view, &RasterView::RubberBand, &help, [&] { help.EventHandler_RubberBand(); });
    QObject::connect(&view, &RasterView::MouseUp, &help, [&](int button, int, float, float) {
        if (button == RasterView::kButtonLeft)
            help.EventHandler_MouseUp(view.panMode(), !view.panMode());
    });
    help.imgSelection();
    // The square (200..299, 300..399) in image pixels, in client pixels of the fitted view.
    const QPoint from = view.viewGeometry().imageToClient(QPointF(200, 300)).toPoint();
    const QPoint to = view.viewGeometry().imageToClient(QPointF(300, 400)).toPoint();
    QSignalSpy bands(&view, &RasterView::RubberBand);
    QTest::mousePress(view.viewport(), Qt::LeftButton, Qt::NoModifier, from);
    EXPECT_EQ(view.mousePointer(), RasterView::kPointerCross);
    QTest::mouseMove(view.viewport(), (from + to) / 2);
    QTest::mouseMove(view.viewport(), to);
    QTest::mouseRelease(view.viewport(), Qt::LeftButton, Qt::NoModifier, to);
    ASSERT_EQ(bands.count(), 1);
    EXPECT_TRUE(view.rubberBandZoom());
    EXPECT_EQ(view.sizeMode(), ViewGeometry::kZoom);
    EXPECT_EQ(view.mousePointer(), RasterView::kPointerDefault);

    // The visible area now shows the square: its centre is the square's and it is mostly black.
    const QSize vis = view.viewGeometry().visibleSize();
    const QPointF centre = view.viewGeometry().clientToImage(QPointF(vis.width() / 2.0, vis.height() / 2.0));
    // The drag ends on whole client pixels, and at 37.5 % one of them covers about 2.7 image
    // pixels. The tolerance of 4 allows for that rounding.
    EXPECT_NEAR(centre.x(), 250, 4);
    EXPECT_NEAR(centre.y(), 350, 4);
    const QPointF topLeft = view.viewGeometry().clientToImage(QPointF(0, 0));
    const QPointF bottomRight = view.viewGeometry().clientToImage(QPointF(vis.width(), vis.height()));
    EXPECT_LE(topLeft.x(), 200 + 4);
    EXPECT_LE(topLeft.y(), 300 + 4);
    EXPECT_GE(bottomRight.x(), 300 - 4);
    EXPECT_GE(bottomRight.y(), 400 - 4);
    // The limiting side (height: 300 client pixels for 100 image pixels) is filled by the square.
    EXPECT_NEAR(view.zoom(), 300.0, 15.0);
    const QImage image = shown();
    EXPECT_EQ(image.pixel(vis.width() / 2, vis.height() / 2), qRgb(0, 0, 0));
    // Ten view rows down is only about three image rows at this zoom. Black there shows that the
    // square reaches almost to the top, as it should when height is the limiting side.
    EXPECT_EQ(image.pixel(vis.width() / 2, 10), qRgb(0, 0, 0));
}

} // namespace
