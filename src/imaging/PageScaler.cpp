#include "PageScaler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <type_traits>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace scrivio
{

namespace
{

    // Columns per dirty flag of the column sums.
    constexpr int kBlock = 64;

    // For each byte of a 1-bit row: all ones in the lane of each set bit (most significant bit
    // first), so that adding (mask & weight) to 8 columns needs no branch.
    template <typename Lane> struct BitMasks {
        std::array<std::array<Lane, 8>, 256> mask {};
        BitMasks()
        {
            for (int b = 0; b < 256; ++b)
                for (int i = 0; i < 8; ++i)
                    if (b & (0x80 >> i))
                        mask[size_t(b)][size_t(i)] = Lane(~Lane(0));
        }
    };
    const BitMasks<uint32_t> kMasks32;
    const BitMasks<uint16_t> kMasks16;

    template <typename Lane> const BitMasks<Lane> &masks()
    {
        if constexpr (std::is_same_v<Lane, uint16_t>)
            return kMasks16;
        else
            return kMasks32;
    }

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
    // of a window of `taps` columns, scaled to a grey level.
    template <typename Acc> struct RowKernel {
        const Acc *acc;
        const uint32_t *weights;
        const int16_t *weights16; // the same weights for the 16-bit sums, 4 or 8 per pixel
        const int *start;
        const float *colScale;
        float rowScale;
        float base;
        int taps;
        int width;
    };

    template <bool Rgb> inline void put(uchar *line, int x, int grey)
    {
        if constexpr (Rgb)
            reinterpret_cast<QRgb *>(line)[x] = 0xff000000u | uint32_t(grey) * 0x010101u;
        else
            line[x] = uchar(grey);
    }

    // Taps fixed at compile time let the compiler unroll the window; 16-bit sums with 4 or 8 taps
    // use the multiply-add of SSE2 where there is one.
    template <int Taps, typename Acc, bool Rgb> void runKernel(const RowKernel<Acc> &k, uchar *line)
    {
        const int taps = Taps > 0 ? Taps : k.taps;
        for (int x = 0; x < k.width; ++x) {
            const Acc *window = k.acc + k.start[x];
            uint64_t sum = 0;
#if defined(__SSE2__)
            if constexpr (std::is_same_v<Acc, uint16_t> && Taps == 4) {
                const __m128i p = _mm_madd_epi16(_mm_loadl_epi64(reinterpret_cast<const __m128i *>(window)),
                    _mm_loadl_epi64(reinterpret_cast<const __m128i *>(k.weights16 + x * 4)));
                sum = uint32_t(_mm_cvtsi128_si32(p) + _mm_cvtsi128_si32(_mm_srli_si128(p, 4)));
            } else if constexpr (std::is_same_v<Acc, uint16_t> && Taps == 8) {
                __m128i p = _mm_madd_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i *>(window)),
                    _mm_loadu_si128(reinterpret_cast<const __m128i *>(k.weights16 + x * 8)));
                p = _mm_add_epi32(p, _mm_srli_si128(p, 8));
                sum = uint32_t(_mm_cvtsi128_si32(p) + _mm_cvtsi128_si32(_mm_srli_si128(p, 4)));
            } else
#endif
            {
                const uint32_t *w = k.weights + size_t(x) * size_t(taps);
                for (int i = 0; i < taps; ++i)
                    sum += uint64_t(window[i]) * w[i];
            }
            put<Rgb>(line, x, int(k.base + float(sum) * k.colScale[x] * k.rowScale));
        }
    }

    template <typename Acc, bool Rgb> void dispatchKernel(const RowKernel<Acc> &k, uchar *line)
    {
        switch (k.taps) {
        case 1:
            return runKernel<1, Acc, Rgb>(k, line);
        case 2:
            return runKernel<2, Acc, Rgb>(k, line);
        case 3:
            return runKernel<3, Acc, Rgb>(k, line);
        case 4:
            return runKernel<4, Acc, Rgb>(k, line);
        case 5:
            return runKernel<5, Acc, Rgb>(k, line);
        case 6:
            return runKernel<6, Acc, Rgb>(k, line);
        case 8:
            return runKernel<8, Acc, Rgb>(k, line);
        default:
            return runKernel<0, Acc, Rgb>(k, line);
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

void PageScaler::buildTaps(int minTaps)
{
    const int from = mCols.from;
    const int to = mCols.to;
    if (mTapsFrom == from && mTapsTo == to && mTapsMin == minTaps)
        return;
    mTapsFrom = from;
    mTapsTo = to;
    mTapsMin = minTaps;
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
    if (mTapCount < minTaps && from >= minTaps)
        mTapCount = minTaps;
    const size_t n = size_t(mTapCount);
    mTaps.assign(size_t(to) * n, 0);
    for (int i = 0; i < from; ++i) {
        const int o = mCols.first[size_t(i)];
        const uint32_t w = uint32_t(mCols.weight[size_t(i)]);
        mTaps[size_t(o) * n + size_t(i - mTapStart[size_t(o)])] += w;
        if (w < 256 && o + 1 < to)
            mTaps[size_t(o + 1) * n + size_t(i - mTapStart[size_t(o) + 1])] += 256 - w;
    }
    // A window may not run past the last source: move its start back (its extra taps weigh 0).
    for (int o = 0; o < to; ++o) {
        const int over = mTapStart[size_t(o)] + mTapCount - from;
        if (over > 0) {
            uint32_t *t = &mTaps[size_t(o) * n];
            std::move_backward(t, t + mTapCount - over, t + mTapCount);
            std::fill(t, t + over, 0u);
            mTapStart[size_t(o)] -= over;
        }
    }
    mTaps16.resize(mTaps.size());
    std::transform(mTaps.begin(), mTaps.end(), mTaps16.begin(), [](uint32_t w) { return int16_t(w); });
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

template <typename Acc, typename AddRow>
void PageScaler::boxRows(
    Sums<Acc> &sums, const QRect &src, QImage &out, bool rgb, int g0, int g1, double unit, AddRow addRow)
{
    const int w = src.width();
    const int h = src.height();
    const int ow = out.width();
    const int oh = out.height();
    buildAxis(mCols, w, ow);
    buildAxis(mRows, h, oh);
    buildTaps(std::is_same_v<Acc, uint16_t> ? 4 : 1);
    if (std::is_same_v<Acc, uint16_t> && mTapCount > 4 && mTapCount < 8 && w >= 8)
        buildTaps(8);
    mColScale.resize(size_t(ow));
    const double range = g1 - g0;
    for (int x = 0; x < ow; ++x)
        mColScale[size_t(x)] = float(range / (double(mCols.span[size_t(x)]) * unit));
    const size_t blocks = size_t(w + kBlock - 1) / kBlock + 1;
    for (int i = 0; i < 2; ++i) {
        // Slack past the last column for the 8-wide loads of the 16-bit kernel.
        sums.acc[i].assign(size_t(w) + 8, 0);
        sums.dirty[i].assign(blocks, 0);
    }
    const int taps = mTapCount;
    int current = 0; // sums.acc[current] collects output row `row`, the other one row + 1
    int row = 0;
    auto finish = [&](int y) {
        uchar *line = out.scanLine(y);
        const RowKernel<Acc> k {sums.acc[current].data(),
            mTaps.data(),
            mTaps16.data(),
            mTapStart.data(),
            mColScale.data(),
            float(1.0 / mRows.span[size_t(y)]),
            float(g0) + 0.5f,
            taps,
            ow};
        // A band without ink is paper; otherwise every pixel is computed (a per-pixel test for
        // empty columns costs more in mispredicted branches than it saves).
        const uint8_t *marks = sums.dirty[current].data();
        if (std::none_of(marks, marks + blocks, [](uint8_t m) { return m != 0; })) {
            for (int x = 0; x < ow; ++x)
                store(line, x, g0, rgb);
            return;
        }
        if (rgb)
            dispatchKernel<Acc, true>(k, line);
        else
            dispatchKernel<Acc, false>(k, line);
        // Only the blocks that were written need clearing.
        Acc *acc = sums.acc[current].data();
        uint8_t *dirty = sums.dirty[current].data();
        for (size_t b = 0; b + 1 < blocks; ++b) {
            if (dirty[b]) {
                const size_t from = b * kBlock;
                std::fill(acc + from, acc + std::min(size_t(w), from + kBlock), Acc(0));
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
            sums.acc[current].data(),
            sums.dirty[current].data(),
            split ? 256 - wa : 0u,
            split ? sums.acc[next].data() : nullptr,
            split ? sums.dirty[next].data() : nullptr);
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
    auto run = [&](auto &sums) {
        using Lane = typename std::remove_reference_t<decltype(sums.acc[0])>::value_type;
        const auto &table = masks<Lane>();
        boxRows(sums,
            src,
            out,
            rgb,
            g0,
            g1,
            1.0,
            [&](int y, uint32_t wa, Lane *a, uint8_t *da, uint32_t wb, Lane *b, uint8_t *db) {
                const uchar *line = image.constScanLine(y) + firstByte;
                const Lane la = Lane(wa), lb = Lane(wb);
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
                    const Lane *mask = table.mask[size_t(bits)].data();
                    Lane *pa = a + g * 8;
                    for (int i = 0; i < 8; ++i) // the acc has 8 columns of slack
                        pa[i] = Lane(pa[i] + (mask[i] & la));
                    da[(g * 8) / kBlock] = 1;
                    if (b) {
                        Lane *pb = b + g * 8;
                        for (int i = 0; i < 8; ++i)
                            pb[i] = Lane(pb[i] + (mask[i] & lb));
                        db[(g * 8) / kBlock] = 1;
                    }
                }
            });
    };
    // 16-bit column sums hold (source rows per output row + 1) × 256 below 32768.
    if ((double(src.height()) / out.height() + 2) * 256.0 < 32000.0)
        run(mNarrow);
    else
        run(mWide);
}

void PageScaler::boxGrey(const QImage &image, const QRect &src, QImage &out, bool rgb)
{
    const int left = src.left();
    const int w = src.width();
    // Accumulates ink (255 - value) so that white paper costs nothing, as in the 1-bit case.
    boxRows(mWide,
        src,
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
