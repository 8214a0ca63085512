/*
 * Runs a table of control sizes through ControlLayout::compute and compares the resulting child
 * rectangles with numbers worked out by hand. Each LayoutCase row holds one input and the four
 * results that differ from row to row; the test body derives the others from that row. The row's
 * name becomes the suffix of its test name, so names must be unique and free of blanks.
 */
#include "ControlLayout.h"

#include <gtest/gtest.h>

using scrivio::ControlLayout;

namespace
{

// The worked numbers of the layout rules, in twips.
struct LayoutCase {
    const char *name;
    // The rows fill this by position: width, height, edge margin, toolbar height, debug strip
    // shown or not, page text width, page text height.
    ControlLayout::Input in;
    QRect view;
    QRect debug;
    QRect toolbar;
    QPoint pageText;
};

class ControlLayoutTable : public ::testing::TestWithParam<LayoutCase>
{
};

TEST_P(ControlLayoutTable, PlacesChildren)
{
    const LayoutCase &c = GetParam();
    const ControlLayout::Result r = ControlLayout::compute(c.in);
    EXPECT_EQ(r.view, c.view);
    EXPECT_EQ(r.debug, c.debug);
    EXPECT_EQ(r.toolbar, c.toolbar);
    EXPECT_EQ(r.pageText, c.pageText);
    EXPECT_EQ(r.border, QRect(0, 0, c.in.width, c.in.height));
    // Both points hang on the view's corner and move with it. With the view at (2000, 515),
    // cacheLoad is (2120, 635) and printCache is (2120, 995).
    EXPECT_EQ(r.cacheLoad, c.view.topLeft() + QPoint(120, 120));
    EXPECT_EQ(r.printCache, c.view.topLeft() + QPoint(120, 480));
    EXPECT_EQ(r.tabForward, QRect(1, 1, 1, 1));
}

// TinyControl traced: the view is 60 - 30 = 30 wide and 300 - 515 - 30 = -245 high, the toolbar 60
// - 80 = -20 wide, and the page text starts at 15 + 30 - 0 - 80 = -35.
INSTANTIATE_TEST_SUITE_P(Twips,
    ControlLayoutTable,
    ::testing::Values(
        // 420 + 40 + 40 + 15 = 515; 7000 - 15 - 15 = 6970; 5000 - 515 - 30 = 4455.
        LayoutCase {"DebugHidden",
            {7000, 5000, 40, 420, false, 1000, 300},
            QRect(15, 515, 6970, 4455),
            QRect(0, 515, 15, 4455),
            QRect(40, 40, 6920, 420),
            // 15 + 6970 - 1000 - 80; (420 - 300) / 2 + 40 + 5
            QPoint(5905, 105)},
        // The debug strip takes 2000 twips: the view is 1985 narrower.
        LayoutCase {"DebugVisible",
            {7000, 5000, 40, 420, true, 1000, 300},
            QRect(2000, 515, 4985, 4455),
            QRect(0, 515, 2000, 4455),
            QRect(40, 40, 6920, 420),
            QPoint(5905, 105)},
        // (420 - 285) / 2 + 45 = 112.5, rounded half to even.
        LayoutCase {"PageTextTopRoundsHalfToEven",
            {7000, 5000, 40, 420, false, 1000, 285},
            QRect(15, 515, 6970, 4455),
            QRect(0, 515, 15, 4455),
            QRect(40, 40, 6920, 420),
            QPoint(5905, 112)},
        // A control smaller than its margins gives negative sizes rather than wrapping around.
        LayoutCase {"TinyControl",
            {60, 300, 40, 420, false, 0, 0},
            QRect(15, 515, 30, -245),
            QRect(0, 515, 15, -245),
            QRect(40, 40, -20, 420),
            QPoint(-35, 255)}),
    [](const ::testing::TestParamInfo<LayoutCase> &row) { return std::string(row.param.name); });

} // namespace
