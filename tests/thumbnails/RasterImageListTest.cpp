/*
 * Checks a scrolling grid of page thumbnails: which items are in view, how items are stored and
 * scaled, and how it reacts to clicks and scrolling. The range arithmetic is tested first as a
 * pure function from a table, then against the rectangles a real widget draws. Tests that need
 * layout or mouse input go through ShownList, which shows a list with a viewport of known size.
 * The others work on a list that is never shown.
 */
#include "RasterImageList.h"

#include "PlatformError.h"

#include <QScrollBar>
#include <QSignalSpy>
#include <QTest>

#include <gtest/gtest.h>

namespace scrivio
{
namespace
{

    using Range = RasterImageList::VisibleRange;

    // One row of the table. expected reads as first visible index, columns, rows. At scrollY 450
    // with cells 200 high, the view starts in row 2, so with 2 columns the first index is 4. It
    // ends at 1450, inside row 7, which makes 6 rows. Past the end, 5 items in 2 columns leave the
    // last row: index 4, one row. There is at least one column, even when the viewport is narrower
    // than a cell.
    struct RangeCase {
        const char *name;
        QSize viewport;
        QSize cell;
        int scrollY;
        int count;
        Range expected;
    };

    // Cells of 100 × 200 unless the row says otherwise.
    const RangeCase kRangeCases[] = {
        {"exact_fit", {200, 1000}, {100, 200}, 0, 30, {0, 2, 5}},
        {"partial_last_row_counts", {250, 1001}, {100, 200}, 0, 30, {0, 2, 6}},
        {"scrolled_into_a_row", {200, 1000}, {100, 200}, 450, 30, {4, 2, 6}},
        {"scrolled_to_a_row_edge", {200, 1000}, {100, 200}, 400, 30, {4, 2, 5}},
        {"fewer_items_than_fit", {300, 1000}, {100, 200}, 0, 4, {0, 3, 2}},
        {"narrower_than_a_cell", {50, 400}, {100, 200}, 0, 10, {0, 1, 2}},
        {"scrolled_past_the_end", {200, 400}, {100, 200}, 5000, 5, {4, 2, 1}},
        {"empty_list", {200, 400}, {100, 200}, 0, 0, {0, 2, 0}},
    };

    class VisibleRangeTest : public ::testing::TestWithParam<RangeCase>
    {
    };

    TEST_P(VisibleRangeTest, RowsTouchingTheViewport)
    {
        const RangeCase &c = GetParam();
        EXPECT_EQ(RasterImageList::visibleRange(c.viewport, c.cell, c.scrollY, c.count), c.expected);
    }

    // The row's name becomes part of the test name, so names must be unique and hold only letters,
    // digits and underscores.
    INSTANTIATE_TEST_SUITE_P(
        Table, VisibleRangeTest, ::testing::ValuesIn(kRangeCases), [](const ::testing::TestParamInfo<RangeCase> &row) {
            return std::string(row.param.name);
        });

    QImage solid(int w, int h, QColor colour)
    {
        QImage image(w, h, QImage::Format_RGB32);
        image.fill(colour);
        return image;
    }

    // A list of count placeholders sharing one image, shown with a viewport of columns × rows cells.
    struct ShownList {
        RasterImageList list;
        ShownList(int count, int columns, int rows, int partialPixels = 0)
        {
            list.setItemWidth(60);
            list.setItemHeight(90);
            const QImage blank = solid(60, 90, Qt::white);
            for (int i = 0; i < count; ++i)
                list.append(blank, QStringLiteral("Page %1").arg(i + 1), 0);
            const QSize cell = list.cellSize();
            // The extra half cell of width is too little for another column: 3.5 cells still give
            // 3 columns, with some slack. The height has no such slack, so partialPixels alone
            // decides whether a further row shows.
            const QSize wanted(columns * cell.width() + cell.width() / 2, rows * cell.height() + partialPixels);
            list.resize(wanted);
            list.show();
            // Frame and scroll bar take their share; grow the widget until the viewport is as wanted.
            list.resize(list.size() + (wanted - list.viewport()->size()));
            // Delivers the pending show and resize events, so item positions are settled before a
            // test reads them.
            QCoreApplication::processEvents();
        }
    };

    // The maths must place items where the view draws them, or the wrong pages get asked for.
    TEST(RasterImageListTest, VisibleRangeMatchesWhereTheViewDrawsItems)
    {
        for (int scroll : {0, 37, 250}) {
            SCOPED_TRACE(scroll);
            ShownList shown(40, 3, 4);
            RasterImageList &list = shown.list;
            list.verticalScrollBar()->setValue(scroll);
            QCoreApplication::processEvents();
            const int first = list.firstVisibleIndex();
            // The range covers whole rows: from index 0, 3 columns and 4 rows end at 11.
            const int last = first + list.visibleColumns() * list.visibleRows() - 1;
            EXPECT_EQ(list.visibleColumns(), 3);
            const QRect viewport = list.viewport()->rect();
            for (int i = 0; i < list.count(); ++i) {
                const QRect r = list.visualRect(list.model()->index(i, 0));
                const bool inRange = i >= first && i <= last;
                // Checked both ways: an item in the range that is not drawn fails, and so does a
                // drawn item that the range leaves out.
                EXPECT_EQ(r.intersects(viewport), inRange) << "item " << i << " at " << r.x() << "," << r.y();
            }
        }
    }

    // insert() takes the image, text, value and then the position. The values 0, 2, 3, 4 differ
    // from the positions 0 to 3, so mixing up the two would show.
    TEST(RasterImageListTest, InsertRemoveAndPositions)
    {
        RasterImageList list;
        list.append(solid(10, 10, Qt::white), QStringLiteral("a"), 0);
        list.append(solid(10, 10, Qt::white), QStringLiteral("c"), 3);
        list.insert(solid(10, 10, Qt::black), QStringLiteral("b"), 2, 1);
        // A position equal to the count is accepted and adds at the end.
        list.insert(solid(10, 10, Qt::black), QStringLiteral("d"), 4, 3);
        ASSERT_EQ(list.count(), 4);
        EXPECT_EQ(list.itemText(0), QStringLiteral("a"));
        EXPECT_EQ(list.itemText(1), QStringLiteral("b"));
        EXPECT_EQ(list.itemValue(2), 3);
        EXPECT_EQ(list.itemText(3), QStringLiteral("d"));
        list.remove(0);
        EXPECT_EQ(list.itemText(0), QStringLiteral("b"));
        // Three items are left after the removal, so -1 and 3 lie just outside the valid 0 to 2.
        for (int bad : {-1, 3}) {
            SCOPED_TRACE(bad);
            try {
                (void)list.itemValue(bad);
                // Reached only when itemValue() returns instead of throwing.
                ADD_FAILURE() << "no error";
            } catch (const PlatformError &e) {
                EXPECT_EQ(e.number(), err::kSubscript);
            }
            EXPECT_THROW(list.remove(bad), PlatformError);
        }
        // Position 5 is beyond the end of three items, where 3 would still have been an append.
        EXPECT_THROW(list.insert(QImage(), QString(), 0, 5), PlatformError);
        list.clear();
        EXPECT_EQ(list.count(), 0);
    }

    TEST(RasterImageListTest, PlaceholdersShareOneImage)
    {
        RasterImageList list;
        list.setItemWidth(150);
        list.setItemHeight(225);
        // The image has exactly the item's size, so there is nothing to scale. At 20 bytes a line
        // it takes 4500 bytes; 5000 separate copies would take about 22 MB.
        QImage blank(150, 225, QImage::Format_Mono);
        blank.fill(1);
        for (int i = 0; i < 5000; ++i)
            list.append(blank, QStringLiteral("Page %1").arg(i + 1), 0);
        // Equal addresses prove that the pixels are shared, not merely alike. constBits() is
        // needed because bits() would detach and make a copy.
        for (int i : {0, 1, 2500, 4999})
            EXPECT_EQ(list.itemBitmap(i).constBits(), blank.constBits()) << i;
    }

    // A 1-bit page with its left half black: its thumbnail is 8-bit grey, dark on the left and
    // white on the right, no larger than the item, and the page's shape is kept.
    TEST(RasterImageListTest, LargePagesAreReducedToGreyThumbnails)
    {
        QImage page(400, 600, QImage::Format_Mono);
        // In a 1-bit image, fill() and setPixel() take indexes into this colour table: 0 is white
        // and 1 is black here.
        page.setColor(0, qRgb(255, 255, 255));
        page.setColor(1, qRgb(0, 0, 0));
        page.fill(0);
        for (int y = 0; y < 600; ++y)
            for (int x = 0; x < 200; ++x)
                page.setPixel(x, y, 1);
        RasterImageList list;
        list.setItemWidth(100);
        list.setItemHeight(200);
        list.append(page, QStringLiteral("Page 1"), 1);
        list.append(solid(800, 400, Qt::red), QStringLiteral("Page 2"), 2);
        const QImage thumb = list.itemBitmap(0);
        EXPECT_EQ(thumb.format(), QImage::Format_Grayscale8);
        // The tighter side decides the scale: 100/400 is less than 200/600, so 400 x 600 shrinks
        // by 4 to 100 x 150.
        EXPECT_EQ(thumb.size(), QSize(100, 150));
        // The black half ends at x = 50 in the thumbnail. Sampling at 10 and 90 stays clear of
        // that edge, where scaling may blend the two.
        EXPECT_EQ(qGray(thumb.pixel(10, 75)), 0);
        EXPECT_EQ(qGray(thumb.pixel(90, 75)), 255);
        const QImage colour = list.itemBitmap(1);
        // 800 x 400 shrinks by 8 to fit the width. The colour must survive, so the reduction to
        // grey does not apply to this page.
        EXPECT_EQ(colour.size(), QSize(100, 50));
        EXPECT_EQ(colour.pixelColor(50, 25), QColor(Qt::red));
    }

    // Thumbnails take the page's shape on paper: a 400 x 300 fax-like page at 200 x 100 dpi is
    // 2 x 3 inches, a square-pixel one keeps its pixel shape; both fit a 100 x 200 cell.
    TEST(RasterImageListTest, ThumbnailsTakeThePagesShapeOnPaper)
    {
        // Resolutions are in dots per metre: 200 / 0.0254 is 7874 and 100 / 0.0254 is 3937. A
        // shape of 2 by 3 fills the width of 100 and becomes 150 high; 400 x 300 square pixels
        // become 75 high.
        struct Case {
            const char *name;
            int dpmX, dpmY;
            QSize thumb;
        } cases[] = {{"200 x 100 dpi", 7874, 3937, {100, 150}}, {"square pixels", 3937, 3937, {100, 75}}};
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            QImage page = solid(400, 300, Qt::black);
            page.setDotsPerMeterX(c.dpmX);
            page.setDotsPerMeterY(c.dpmY);
            RasterImageList list;
            list.setItemWidth(100);
            list.setItemHeight(200);
            list.append(page, QStringLiteral("Page 1"), 1);
            EXPECT_EQ(list.itemBitmap(0).size(), c.thumb);
        }
    }

    TEST(RasterImageListTest, ClicksSelectExtendedAndReportThePick)
    {
        // Three rows of three put items 0 to 8 in view, so every item clicked below lies inside
        // the viewport.
        ShownList shown(12, 3, 3);
        RasterImageList &list = shown.list;
        QSignalSpy picked(&list, &RasterImageList::itemPicked);
        QSignalSpy down(&list, &RasterImageList::mouseDown);
        // visualRect() is in viewport coordinates, the same ones the mouse events use, so the
        // point can be compared with the signal's later.
        auto centre = [&](int i) { return list.visualRect(list.model()->index(i, 0)).center(); };
        QTest::mouseClick(list.viewport(), Qt::LeftButton, {}, centre(1));
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ControlModifier, centre(3));
        EXPECT_TRUE(list.isItemSelected(1));
        EXPECT_TRUE(list.isItemSelected(3));
        EXPECT_EQ(list.selectedCount(), 2);
        QTest::mouseClick(list.viewport(), Qt::LeftButton, Qt::ShiftModifier, centre(5));
        // Shift extends from the last clicked item.
        EXPECT_TRUE(list.isItemSelected(4));
        EXPECT_TRUE(list.isItemSelected(5));
        // The range runs from 3, the Control-clicked item, and not from 1, so item 2 stays out.
        EXPECT_FALSE(list.isItemSelected(2));
        // One pick for each left click; the second reports index 3.
        ASSERT_EQ(picked.size(), 3);
        EXPECT_EQ(picked.at(1).at(0).toInt(), 3);
        // The right button opens the owner's menu and leaves the selection alone.
        QTest::mousePress(list.viewport(), Qt::RightButton, {}, centre(8));
        EXPECT_FALSE(list.isItemSelected(8));
        // mouseDown counts every press, the three left clicks and the right one. Its first
        // argument is the button and its third the position.
        ASSERT_EQ(down.size(), 4);
        EXPECT_EQ(down.last().at(0).value<Qt::MouseButton>(), Qt::RightButton);
        EXPECT_EQ(down.last().at(2).toPoint(), centre(8));
    }

    TEST(RasterImageListTest, BringIntoViewScrollsAndNotifies)
    {
        ShownList shown(60, 2, 3);
        RasterImageList &list = shown.list;
        // Attached after the list is shown, so scrolling during the set-up is not counted.
        QSignalSpy scrolled(&list, &RasterImageList::scrolled);
        // With 2 columns item 40 is in row 20, far below the three rows in view, so the list has
        // to scroll.
        list.bringIntoView(40);
        const int first = list.firstVisibleIndex();
        // These two bounds only require item 40 to be within the visible rows; where among them it
        // lands is left open.
        EXPECT_LE(first, 40);
        EXPECT_GT(first + list.visibleColumns() * list.visibleRows(), 40);
        EXPECT_FALSE(scrolled.isEmpty());
        list.bringIntoView(0);
        EXPECT_EQ(list.firstVisibleIndex(), 0);
    }

} // namespace
} // namespace scrivio
