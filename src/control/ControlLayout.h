#pragma once

#include <QRect>

namespace scrivio
{

// The control's layout routine as plain arithmetic: where each child goes for a control of a
// given inner size, in twips (1/1440 inch). The widget converts the result to pixels.
class ControlLayout
{
public:
    struct Input {
        int width = 0; // control's inner width
        int height = 0; // control's inner height
        int toolbarTop = 40; // before this layout runs
        int toolbarHeight = 0; // the toolbar's own height
        bool debugVisible = false;
        int pageTextWidth = 0; // txtPage's current size
        int pageTextHeight = 0;
    };
    struct Result {
        QRect toolbar;
        QRect border; // shpBorder and shpGotFocus
        QRect view; // lvrImage
        QRect debug; // txtDebug
        QPoint cacheLoad; // txtCacheLoad's top-left (size unchanged)
        QPoint printCache; // pgbPrintCache's top-left (size unchanged)
        QPoint pageText; // txtPage's top-left (size unchanged)
        QRect tabForward; // pctTabForward
    };

    // Twips per device-independent pixel at 96 dpi.
    static constexpr int kTwipsPerPixel = 15;

    static Result compute(const Input &in);
};

} // namespace scrivio
