#include "PageScaler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace scrivio
{

namespace
{

    // Columns per dirty flag of the column sums.
    constexpr int kBlock = 64;

    // For each byte of a 1-bit row: all ones in the lane of each set bit (most significant bit
    // first), so that adding (mask & weight) to 8 columns needs no branch.
    struct BitTable {
        std::array<std::array<uint32_t, 8>, 256> mask {};
        BitTable()
        {
            for (int b = 0; b < 256; ++b)
                for (int i = 0; i < 8; ++i)
                    if (b & (0x80 >> i))
                        mask[size_t(b)][size_t(i)] = 0xffffffffu;
        }
    };
    const BitTable kBits;

    int greyOf(const QImage &mono, int index)
    {
        const QList<QRgb> table = mono.colorTable();
        if (index < table.size())
            return qGray(table[index]);
        return index == 0 ? 255 : 0;
    }

    void prepare(QImage &out, const QSize &size, QImage::Format format)
    {
        if (out.size() != size || out.format() != format)
            out = QImage(size, format);
    }

    inline void store(uchar *line, int x, int grey, bool rgb)
    {
        if (rgb)
            reinterpret_cast<QRgb *>(line)[x] = 0xff000000u | uint32_t(grey) * 0x010101u;
        else
            line[x] = uchar(grey);
    }

    // One output row from the column sums of its source rows: each output pixel is the weighted sum
    // of a window of `taps` columns, scaled to a grey level. Taps fixed at compile time let the
    // compiler unroll the window; Sum is 32 bits whenever the largest sum fits.
    struct RowKernel {
        const uint32_t *acc;
        const uint32_t *weights;
        const int *start;
        const float *colScale;
        const uint8_t *dirtyBlocks; // per kBlock columns: whether acc holds anything there
        float rowScale;
        float base;
        int paper;
        int taps;
        int width;
    };

    template <int Taps, typename Sum, bool Rgb> void runKernel(const RowKernel &k, uchar *line)
    {
        const int taps = Taps > 0 ? Taps : k.taps;
        for (int x = 0; x < k.width; ++x) {
            const int s0 = k.start[x];
            if (!k.dirtyBlocks[s0 / kBlock] && !k.dirtyBlocks[(s0 + taps - 1) / kBlock]) {
                if constexpr (Rgb)
                    reinterpret_cast<QRgb *>(line)[x] = 0xff000000u | uint32_t(k.paper) * 0x010101u;
                else
                    line[x] = uchar(k.paper);
                continue;
            }
            const uint32_t *window = k.acc + s0;
            const uint32_t *w = k.weights + size_t(x) * size_t(taps);
            Sum sum = 0;
            for (int i = 0; i < taps; ++i)
                sum += Sum(window[i]) * w[i];
            const int grey = int(k.base + float(sum) * k.colScale[x] * k.rowScale);
            if constexpr (Rgb)
                reinterpret_cast<QRgb *>(line)[x] = 0xff000000u | uint32_t(grey) * 0x010101u;
            else
                line[x] = uchar(grey);
        }
    }

    template <typename Sum, bool Rgb> void dispatchKernel(const RowKernel &k, uchar *line)
    {
        switch (k.taps) {
        case 1:
            return runKernel<1, Sum, Rgb>(k, line);
        case 2:
            return runKernel<2, Sum, Rgb>(k, line);
        case 3:
            return runKernel<3, Sum, Rgb>(k, line);
        case 4:
            return runKernel<4, Sum, Rgb>(k, line);
        case 5:
            return runKernel<5, Sum, Rgb>(k, line);
        case 6:
            return runKernel<6, Sum, Rgb>(k, line);
        case 8:
            return runKernel<8, Sum, Rgb>(k, line);
        default:
            return runKernel<0, Sum, Rgb>(k, line);
        }
    }

} // namespace

void PageScaler::buildAxis(Axis &axis, int from, int to)
{
    if (axis.from == from && axis.to == to)
        return;
    axis.from = from;
    axis.to = to;
    axis.first.assign(size_t(from), 0);
    axis.weight.assign(size_t(from), 0);
    axis.span.assign(size_t(to) + 1, 0);
    // Output o covers source units [edge(o), edge(o + 1)) with 256 units per source pixel.
    auto edge = [from, to](int o) { return int((int64_t(o) * from * 256 + to / 2) / to); };
    int o = 0;
    for (int i = 0; i < from; ++i) {
        const int lo = i * 256;
        while (o + 1 < to && edge(o + 1) <= lo)
            ++o;
        const int split = edge(o + 1);
        const int w = std::min(256, std::max(0, split - lo));
        axis.first[size_t(i)] = o;
        axis.weight[size_t(i)] = (o + 1 >= to) ? 256 : w;
        axis.span[size_t(o)] += axis.weight[size_t(i)];
        axis.span[size_t(o) + 1] += 256 - axis.weight[size_t(i)];
    }
}

void PageScaler::buildTaps()
{
    const int from = mCols.from;
    const int to = mCols.to;
    if (mTapsFrom == from && mTapsTo == to)
        return;
    mTapsFrom = from;
    mTapsTo = to;
    mTapStart.assign(size_t(to), from);
    std::vector<int> last(size_t(to), -1);
    for (int i = 0; i < from; ++i) {
        const int o = mCols.first[size_t(i)];
        mTapStart[size_t(o)] = std::min(mTapStart[size_t(o)], i);
        last[size_t(o)] = std::max(last[size_t(o)], i);
        if (mCols.weight[size_t(i)] < 256 && o + 1 < to) {
            mTapStart[size_t(o) + 1] = std::min(mTapStart[size_t(o) + 1], i);
            last[size_t(o) + 1] = std::max(last[size_t(o) + 1], i);
        }
    }
    mTapCount = 1;
    for (int o = 0; o < to; ++o)
        mTapCount = std::max(mTapCount, last[size_t(o)] - mTapStart[size_t(o)] + 1);
    mTaps.assign(size_t(to) * size_t(mTapCount), 0);
    for (int i = 0; i < from; ++i) {
        const int o = mCols.first[size_t(i)];
        const uint32_t w = uint32_t(mCols.weight[size_t(i)]);
        mTaps[size_t(o) * size_t(mTapCount) + size_t(i - mTapStart[size_t(o)])] += w;
        if (w < 256 && o + 1 < to)
            mTaps[size_t(o + 1) * size_t(mTapCount) + size_t(i - mTapStart[size_t(o) + 1])] += 256 - w;
    }
    // A window may not run past the last source: move its start back (its extra taps weigh 0).
    for (int o = 0; o < to; ++o) {
        const int over = mTapStart[size_t(o)] + mTapCount - from;
        if (over > 0) {
            uint32_t *t = &mTaps[size_t(o) * size_t(mTapCount)];
            std::move_backward(t, t + mTapCount - over, t + mTapCount);
            std::fill(t, t + over, 0u);
            mTapStart[size_t(o)] -= over;
        }
    }
}

void PageScaler::scale(const QImage &image,
    const QRect &source,
    const QSize &outSize,
    bool areaAverage,
    QImage::Format grayFormat,
    QImage &out)
{
    const QRect src = source.intersected(image.rect());
    if (src.isEmpty() || outSize.isEmpty()) {
        out = QImage();
        return;
    }
    const bool rgb = grayFormat == QImage::Format_RGB32;
    const bool down = outSize.width() <= src.width() && outSize.height() <= src.height();
    switch (image.format()) {
    case QImage::Format_Mono:
        prepare(out, outSize, rgb ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
        if (areaAverage && down)
            boxMono(image, src, out, rgb);
        else
            nearestMono(image, src, out, rgb);
        return;
    case QImage::Format_Grayscale8:
        if (down) {
            prepare(out, outSize, rgb ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
            boxGrey(image, src, out, rgb);
            return;
        }
        break;
    default:
        break;
    }
    const QImage part = src == image.rect() ? image : image.copy(src);
    out = part.scaled(outSize, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    if (rgb && out.format() != QImage::Format_RGB32 && out.format() != QImage::Format_ARGB32)
        out = out.convertToFormat(QImage::Format_RGB32);
}

template <typename AddRow>
void PageScaler::boxRows(const QRect &src, QImage &out, bool rgb, int g0, int g1, double unit, AddRow addRow)
{
    const int w = src.width();
    const int h = src.height();
    const int ow = out.width();
    const int oh = out.height();
    buildAxis(mCols, w, ow);
    buildAxis(mRows, h, oh);
    buildTaps();
    mColScale.resize(size_t(ow));
    const double range = g1 - g0;
    for (int x = 0; x < ow; ++x)
        mColScale[size_t(x)] = float(range / (double(mCols.span[size_t(x)]) * unit));
    const size_t blocks = size_t(w + kBlock - 1) / kBlock + 1;
    for (int i = 0; i < 2; ++i) {
        mAcc[i].assign(size_t(w), 0);
        mBlocks[i].assign(blocks, 0);
    }
    const int taps = mTapCount;
    // A column sum is at most (source rows per output row + 1) * 256 * unit; a pixel's sum adds
    // `taps` of them weighted by up to 256.
    const double largest = (double(h) / oh + 2) * 256.0 * unit * 256.0 * taps;
    const bool narrowSums = largest < 4.0e9;
    int current = 0; // mAcc[current] collects output row `row`, the other one row + 1
    int row = 0;
    auto finish = [&](int y) {
        uchar *line = out.scanLine(y);
        const RowKernel k {mAcc[current].data(),
            mTaps.data(),
            mTapStart.data(),
            mColScale.data(),
            mBlocks[current].data(),
            float(1.0 / mRows.span[size_t(y)]),
            float(g0) + 0.5f,
            g0,
            taps,
            ow};
        if (narrowSums) {
            if (rgb)
                dispatchKernel<uint32_t, true>(k, line);
            else
                dispatchKernel<uint32_t, false>(k, line);
        } else {
            if (rgb)
                dispatchKernel<uint64_t, true>(k, line);
            else
                dispatchKernel<uint64_t, false>(k, line);
        }
        // Only the blocks that were written need clearing.
        uint32_t *acc = mAcc[current].data();
        uint8_t *dirty = mBlocks[current].data();
        for (size_t b = 0; b + 1 < blocks; ++b) {
            if (dirty[b]) {
                const size_t from = b * kBlock;
                std::fill(acc + from, acc + std::min(size_t(w), from + kBlock), 0u);
                dirty[b] = 0;
            }
        }
    };
    for (int y = 0; y < h; ++y) {
        const int o = mRows.first[size_t(y)];
        while (row < o) {
            finish(row);
            current ^= 1;
            ++row;
        }
        const uint32_t wa = uint32_t(mRows.weight[size_t(y)]);
        const bool split = wa < 256 && o + 1 < oh;
        const int next = current ^ 1;
        addRow(src.top() + y,
            wa,
            mAcc[current].data(),
            mBlocks[current].data(),
            split ? 256 - wa : 0u,
            split ? mAcc[next].data() : nullptr,
            split ? mBlocks[next].data() : nullptr);
    }
    while (row < oh) {
        finish(row);
        current ^= 1;
        ++row;
    }
}

void PageScaler::boxMono(const QImage &image, const QRect &src, QImage &out, bool rgb)
{
    // Counting the set bits (colour index 1) needs the grey of index 0 and of index 1.
    const int g0 = greyOf(image, 0);
    const int g1 = greyOf(image, 1);
    const int left = src.left();
    const int w = src.width();
    // Columns are taken in groups of 8 from the part's left edge; with the edge inside a byte,
    // each group is put together from two source bytes.
    const int shift = left % 8;
    const int firstByte = left / 8;
    const int lastByte = (left + w - 1) / 8 - firstByte;
    const int groups = (w + 7) / 8;
    boxRows(src,
        out,
        rgb,
        g0,
        g1,
        1.0,
        [&](int y, uint32_t wa, uint32_t *a, uint8_t *da, uint32_t wb, uint32_t *b, uint8_t *db) {
            const uchar *line = image.constScanLine(y) + firstByte;
            for (int g = 0; g < groups; ++g) {
                // Paper is mostly white: skip eight empty source bytes at a time.
                if (g + 8 <= lastByte) {
                    uint64_t word;
                    std::memcpy(&word, line + g, sizeof word);
                    if (!word) {
                        g += 7;
                        continue;
                    }
                }
                int bits = line[g] << shift;
                if (shift && g + 1 <= lastByte)
                    bits |= line[g + 1] >> (8 - shift);
                bits &= 0xff;
                if (g == groups - 1 && (w % 8))
                    bits &= 0xff << (8 - w % 8);
                if (!bits)
                    continue;
                const uint32_t *mask = kBits.mask[size_t(bits)].data();
                const int n = std::min(8, w - g * 8);
                uint32_t *pa = a + g * 8;
                for (int i = 0; i < n; ++i)
                    pa[i] += mask[i] & wa;
                da[(g * 8) / kBlock] = 1;
                if (b) {
                    uint32_t *pb = b + g * 8;
                    for (int i = 0; i < n; ++i)
                        pb[i] += mask[i] & wb;
                    db[(g * 8) / kBlock] = 1;
                }
            }
        });
}

void PageScaler::boxGrey(const QImage &image, const QRect &src, QImage &out, bool rgb)
{
    const int left = src.left();
    const int w = src.width();
    // Accumulates ink (255 - value) so that white paper costs nothing, as in the 1-bit case.
    boxRows(src,
        out,
        rgb,
        255,
        0,
        255.0,
        [&](int y, uint32_t wa, uint32_t *a, uint8_t *da, uint32_t wb, uint32_t *b, uint8_t *db) {
            const uchar *line = image.constScanLine(y) + left;
            for (int x = 0; x < w; ++x) {
                const uint32_t ink = 255u - line[x];
                if (!ink)
                    continue;
                a[x] += ink * wa;
                da[x / kBlock] = 1;
                if (b) {
                    b[x] += ink * wb;
                    db[x / kBlock] = 1;
                }
            }
        });
}

void PageScaler::nearestMono(const QImage &image, const QRect &src, QImage &out, bool rgb)
{
    const int g[2] = {greyOf(image, 0), greyOf(image, 1)};
    const int ow = out.width();
    const int oh = out.height();
    mNearest.resize(size_t(ow));
    for (int x = 0; x < ow; ++x)
        mNearest[size_t(x)] = src.left() + int((int64_t(2 * x + 1) * src.width()) / (2 * int64_t(ow)));
    for (int y = 0; y < oh; ++y) {
        const int sy = src.top() + int((int64_t(2 * y + 1) * src.height()) / (2 * int64_t(oh)));
        const uchar *in = image.constScanLine(sy);
        uchar *line = out.scanLine(y);
        for (int x = 0; x < ow; ++x) {
            const int sx = mNearest[size_t(x)];
            store(line, x, g[(in[sx >> 3] >> (7 - (sx & 7))) & 1], rgb);
        }
    }
}

} // namespace scrivio
