#pragma once

#include <QImage>
#include <QRect>
#include <QSize>

#include <cstdint>
#include <utility>
#include <vector>

namespace scrivio
{

// Scales a part of a page to a given size for display.
// 1-bit pages: with area averaging on, each output pixel is the exact share of its source area
// covered by the two colours (scale-to-gray, in fixed point of 1/256 to 1/4096 source pixel), so
// thin lines and small type stay visible as grey; with it off, the nearest source pixel. 8-bit
// grey pages are area averaged the same way; palette and colour pages go through Qt's smooth
// scaling.
// The working buffers are kept between calls, so a scaler should live as long as its view.
class PageScaler
{
public:
    // Output layout for 1-bit and grey pages: Format_Grayscale8 or Format_RGB32 (grey values;
    // the view uses RGB32 so that a repaint is a plain copy).
    // source: whole pixels inside image; out is reused when its size and format already match.
    void scale(const QImage &image,
        const QRect &source,
        const QSize &outSize,
        bool areaAverage,
        QImage::Format grayFormat,
        QImage &out);
    // Rows first .. first + count - 1 of the scale of source to outSize, the same values scale()
    // gives those rows; out is outSize.width() × count. Where scalesRowRanges() is true this costs
    // only the source rows under them, so that a page can be scaled a range of rows at a time; for
    // the other layouts the whole part is scaled and the rows copied out of it.
    void scaleRows(const QImage &image,
        const QRect &source,
        const QSize &outSize,
        int first,
        int count,
        bool areaAverage,
        QImage::Format grayFormat,
        QImage &out);
    static bool scalesRowRanges(const QImage &image, const QRect &source, const QSize &outSize);

private:
    // Fixed-point split of n source pixels onto m output pixels (m <= n): source pixel i gives
    // weight[i] (of unit) to output first[i] and unit - weight[i] to output first[i] + 1;
    // span[o] is the total weight output o receives.
    struct Axis {
        int unit = 256;
        std::vector<int> first;
        std::vector<int> weight;
        std::vector<int> span;
        int from = -1;
        int to = -1;
    };
    // Units per source pixel for n source pixels onto m: 4096 down to 256, fewer the more source
    // pixels an output pixel takes.
    static int unitFor(int from, int to);
    static void buildAxis(Axis &axis, int from, int to);
    // The column split seen from the output side: output o takes the sources tapStart[o] ..
    // tapStart[o] + tapCount - 1 with the weights taps[o * tapCount + k] (0 past its last source).
    // tapCount is at least minTaps when the page is that wide.
    void buildTaps(int minTaps);

    // Column sums of the source rows of two output rows (the current and the next one), and per
    // kBlock columns whether anything was added there.
    template <typename Acc> struct Sums {
        std::vector<Acc> acc[2];
        std::vector<uint8_t> dirty[2];
    };

    void boxMono(const QImage &image, const QRect &source, QImage &out, bool rgb);
    // The common case of boxMono: 16-bit column sums and windows of 4 columns or of a multiple of
    // 8 up to 128 (ratios up to about 1 : 126 across). Each output row gathers its source rows at
    // once, 8 columns per table step, skipping 64 columns that none of them inks, then applies the
    // column windows to 4 output pixels per step, writing paper where their columns have no ink.
    // Returns false (nothing written) when it does not apply.
    bool boxMonoBands(const QImage &image, const QRect &source, QImage &out, bool rgb, int g0, int g1);
    void boxGrey(const QImage &image, const QRect &source, QImage &out, bool rgb);
    void nearestMono(const QImage &image, const QRect &source, QImage &out, bool rgb);
    // Area-averages the rows handed in by addRow(y, wa, accA, dirtyA, wb, accB, dirtyB), which
    // adds wa × value (in `unit`s of full coverage) per column to accA, and wb × value to accB
    // when accB is given, marking the column blocks it touched. Output = g0 + (g1 - g0) × coverage.
    template <typename Acc, typename AddRow>
    void boxRows(
        Sums<Acc> &sums, const QRect &source, QImage &out, bool rgb, int g0, int g1, double unit, AddRow addRow);

    // The output rows of the whole scale, and the first of them that out holds (its row 0).
    int mOutRows = 0;
    int mOutFirst = 0;
    Axis mCols;
    Axis mRows;
    std::vector<int> mTapStart;
    std::vector<uint32_t> mTaps;
    std::vector<int16_t> mTaps16;
    std::vector<float> mColScale;
    int mTapCount = 0;
    int mTapsFrom = -1;
    int mTapsTo = -1;
    int mTapsMin = -1;
    Sums<uint32_t> mWide;
    Sums<uint16_t> mNarrow;
    std::vector<int> mNearest;
    std::vector<uint16_t> mBandSums;
    std::vector<uint8_t> mBandBits;
    std::vector<uint8_t> mBandInked;
    std::vector<std::pair<int, int>> mBandBlocks;
    std::vector<const uchar *> mBandRows;
    std::vector<uint16_t> mBandWeights;
};

} // namespace scrivio
