/*
 * Places the page view in what the toolbar strip, the optional 2000-twip debug column and the
 * margins leave, then derives the status boxes and page text from it.
 */
#include "ControlLayout.h"

#include "Conversions.h"

#include <cmath>

namespace scrivio
{

ControlLayout::Result ControlLayout::compute(const Input &in)
{
    Result r;
    const int left = in.debugVisible ? 2000 : 15;
    const int top = in.toolbarHeight + in.toolbarTop + 40 + 15;
    const int w = in.width;
    const int h = in.height;

    r.toolbar = QRect(40, 40, w - 80, in.toolbarHeight);
    r.border = QRect(0, 0, w, h);
    r.view = QRect(left, top, w - left - 15, (h - top) - 30);
    r.debug = QRect(0, top, left, r.view.height());
    r.cacheLoad = QPoint(r.view.left() + 120, r.view.top() + 120);
    r.printCache = QPoint(r.view.left() + 120, r.view.top() + 480);
    const int pageLeft = r.view.left() + r.view.width() - in.pageTextWidth - 80;
    const double pageTop = (in.toolbarHeight - in.pageTextHeight) / 2.0 + in.toolbarTop + 5;
    // A toolbar 600 high at top 40 and a text 285 high give 157.5 + 45 = 202.5, which half-even
    // rounding makes 202.
    r.pageText = QPoint(pageLeft, int(conv::roundHalfEven(pageTop)));
    r.tabForward = QRect(1, 1, 1, 1);
    return r;
}

} // namespace scrivio
