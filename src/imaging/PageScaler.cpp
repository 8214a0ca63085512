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
    // The widest column window of the band path (about 1 : 126 across); windows up to 40 columns
    // (1 : 32 and below) have their own compiled loops.
    constexpr int kMaxBandTaps = 128;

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

#if defined(__SSE2__)
    // Sums of the column windows of 4 neighbouring output pixels: Taps (4 or a multiple of 8; 0 for
    // `taps`, a multiple of 8 known at run time) 16-bit column sums from `sums` at start[0..3],
    // weighed by the 4 × Taps weights w. Column sums stay below 32768 and weights at most 4096, so
    // the signed multiply-add of SSE2 is exact. A window's sum is at most (its rows' span) × (its
    // columns' span) in units: below 32768 × 8192 + 2 units where unitFor() keeps the column span
    // near 8192, and below 32768 × kMaxBandTaps × 256 at 256 units a pixel, so below 2^31.
    template <int Taps>
    inline __m128i windowSums4(const uint16_t *sums, const int *start, const int16_t *w, int taps = Taps)
    {
        static_assert(Taps == 4 || Taps % 8 == 0);
        auto load = [](const void *p) {
            if constexpr (Taps == 4)
                return _mm_loadl_epi64(static_cast<const __m128i *>(p));
            else
                return _mm_loadu_si128(static_cast<const __m128i *>(p));
        };
        if constexpr (Taps == 4) {
            const __m128i p = _mm_madd_epi16(_mm_unpacklo_epi64(load(sums + start[0]), load(sums + start[1])),
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(w)));
            const __m128i q = _mm_madd_epi16(_mm_unpacklo_epi64(load(sums + start[2]), load(sums + start[3])),
                _mm_loadu_si128(reinterpret_cast<const __m128i *>(w + 8)));
            // p = pixel 0 (two halves), pixel 1; q = pixel 2, pixel 3.
            const __m128 pf = _mm_castsi128_ps(p);
            const __m128 qf = _mm_castsi128_ps(q);
            return _mm_add_epi32(_mm_castps_si128(_mm_shuffle_ps(pf, qf, _MM_SHUFFLE(2, 0, 2, 0))),
                _mm_castps_si128(_mm_shuffle_ps(pf, qf, _MM_SHUFFLE(3, 1, 3, 1))));
        } else {
            __m128i r[4];
            const int n = Taps > 0 ? Taps : taps;
            for (int k = 0; k < 4; ++k) {
                const uint16_t *window = sums + start[k];
                const int16_t *weights = w + n * k;
                r[k] = _mm_madd_epi16(load(window), _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights)));
#pragma GCC unroll 4
                for (int j = 8; j < n; j += 8)
                    r[k] = _mm_add_epi32(r[k],
                        _mm_madd_epi16(
                            load(window + j), _mm_loadu_si128(reinterpret_cast<const __m128i *>(weights + j))));
            }
            const __m128i t0 = _mm_add_epi32(_mm_unpacklo_epi32(r[0], r[1]), _mm_unpackhi_epi32(r[0], r[1]));
            const __m128i t1 = _mm_add_epi32(_mm_unpacklo_epi32(r[2], r[3]), _mm_unpackhi_epi32(r[2], r[3]));
            return _mm_add_epi32(_mm_unpacklo_epi64(t0, t1), _mm_unpackhi_epi64(t0, t1));
        }
    }

    // One output row from the column sums of its band, 4 pixels per step; the same arithmetic as
    // runKernel, so the last pixels of a row that is not a multiple of 4 wide match the others.
    // blocks[x / 4] is the first and last column block the windows of pixels x .. x + 3 read.
    // Taps 0 takes k.taps, a multiple of 8.
    template <int Taps, bool Rgb>
    void bandRow(const RowKernel<uint16_t> &k, const uint8_t *inked, const std::pair<int, int> *blocks, uchar *line)
    {
        const int taps = Taps > 0 ? Taps : k.taps;
        const __m128 rowScale = _mm_set1_ps(k.rowScale);
        const __m128 base = _mm_set1_ps(k.base);
        const __m128i paper = _mm_cvttps_epi32(base);
        auto put4 = [line](int at, __m128i grey) {
            if constexpr (Rgb) {
                const __m128i px = _mm_or_si128(_mm_or_si128(grey, _mm_slli_epi32(grey, 8)),
                    _mm_or_si128(_mm_slli_epi32(grey, 16), _mm_set1_epi32(int(0xff000000u))));
                _mm_storeu_si128(reinterpret_cast<__m128i *>(line) + at / 4, px);
            } else {
                const __m128i bytes = _mm_packus_epi16(_mm_packs_epi32(grey, grey), _mm_setzero_si128());
                const int four = _mm_cvtsi128_si32(bytes);
                std::memcpy(line + at, &four, sizeof four);
            }
        };
        int x = 0;
        for (; x + 4 <= k.width; x += 4) {
            // Four pixels whose windows lie in column blocks without ink are paper.
            const auto [firstBlock, lastBlock] = blocks[x / 4];
            bool blank = !(inked[firstBlock] | inked[lastBlock]);
            // Windows wider than 8 columns may reach blocks between the two (narrower ones never do,
            // and testing for them would slow the common ratios).
            if constexpr (Taps == 0 || Taps > 8) {
                for (int b = firstBlock + 1; blank && b < lastBlock; ++b)
                    blank = !inked[b];
            }
            if (blank) {
                put4(x, paper);
                continue;
            }
            const __m128i sum = windowSums4<Taps>(k.acc, k.start + x, k.weights16 + x * taps, taps);
            __m128 f = _mm_mul_ps(_mm_cvtepi32_ps(sum), _mm_loadu_ps(k.colScale + x));
            f = _mm_add_ps(base, _mm_mul_ps(f, rowScale));
            put4(x, _mm_cvttps_epi32(f));
        }
        for (; x < k.width; ++x) {
            const uint16_t *window = k.acc + k.start[x];
            uint64_t sum = 0;
            for (int i = 0; i < taps; ++i)
                sum += uint64_t(window[i]) * k.weights[size_t(x) * size_t(taps) + size_t(i)];
            put<Rgb>(line, x, int(k.base + float(sum) * k.colScale[x] * k.rowScale));
        }
    }
#endif

} // namespace

int PageScaler::unitFor(int from, int to)
{
    // An output pixel's edges are rounded to 1/(2 · unit) source pixel, which moves its value by up to
    // 255 / (2 · unit · from / to) grey levels per edge: unit · from / to of at least 4096 keeps that
    // below 0.04. Few source pixels per output pixel (zooming in on a page) need the finer units.
    int unit = 4096;
    while (unit > 256 && (int64_t(from) * unit >= int64_t(to) * 8192 || int64_t(from) * unit > (int64_t(1) << 30)))
        unit /= 2;
    return unit;
}

void PageScaler::buildAxis(Axis &axis, int from, int to)
{
    if (axis.from == from && axis.to == to)
        return;
    axis.from = from;
    axis.to = to;
    const int unit = unitFor(from, to);
    axis.unit = unit;
    axis.first.assign(size_t(from), 0);
    axis.weight.assign(size_t(from), 0);
    axis.span.assign(size_t(to) + 1, 0);
    // Output o covers source units [edge(o), edge(o + 1)) with `unit` units per source pixel.
    auto edge = [from, to, unit](int o) { return int((int64_t(o) * from * unit + to / 2) / to); };
    int o = 0;
    for (int i = 0; i < from; ++i) {
        const int lo = i * unit;
        while (o + 1 < to && edge(o + 1) <= lo)
            ++o;
        const int split = edge(o + 1);
        const int w = std::min(unit, std::max(0, split - lo));
        axis.first[size_t(i)] = o;
        axis.weight[size_t(i)] = (o + 1 >= to) ? unit : w;
        axis.span[size_t(o)] += axis.weight[size_t(i)];
        axis.span[size_t(o) + 1] += unit - axis.weight[size_t(i)];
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
        if (mCols.weight[size_t(i)] < mCols.unit && o + 1 < to) {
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
        if (w < uint32_t(mCols.unit) && o + 1 < to)
            mTaps[size_t(o + 1) * n + size_t(i - mTapStart[size_t(o) + 1])] += uint32_t(mCols.unit) - w;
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
    mOutRows = outSize.height();
    mOutFirst = 0;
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

bool PageScaler::scalesRowRanges(const QImage &image, const QRect &source, const QSize &outSize)
{
    const QRect src = source.intersected(image.rect());
    return image.format() == QImage::Format_Mono
        || (image.format() == QImage::Format_Grayscale8 && outSize.width() <= src.width()
            && outSize.height() <= src.height());
}

void PageScaler::scaleRows(const QImage &image,
    const QRect &source,
    const QSize &outSize,
    int first,
    int count,
    bool areaAverage,
    QImage::Format grayFormat,
    QImage &out)
{
    const QRect src = source.intersected(image.rect());
    const int top = std::clamp(first, 0, std::max(0, outSize.height()));
    const int bottom
        = std::clamp(int(std::min<qint64>(qint64(first) + count, outSize.height())), top, outSize.height());
    if (src.isEmpty() || outSize.isEmpty() || bottom == top) {
        out = QImage();
        return;
    }
    if (!scalesRowRanges(image, src, outSize)) {
        QImage whole;
        scale(image, src, outSize, areaAverage, grayFormat, whole);
        out = whole.copy(0, top, whole.width(), bottom - top);
        return;
    }
    const bool rgb = grayFormat == QImage::Format_RGB32;
    prepare(out, QSize(outSize.width(), bottom - top), rgb ? QImage::Format_RGB32 : QImage::Format_Grayscale8);
    mOutRows = outSize.height();
    mOutFirst = top;
    const bool down = outSize.width() <= src.width() && outSize.height() <= src.height();
    if (image.format() == QImage::Format_Grayscale8)
        boxGrey(image, src, out, rgb);
    else if (areaAverage && down)
        boxMono(image, src, out, rgb);
    else
        nearestMono(image, src, out, rgb);
    mOutFirst = 0;
}

template <typename Acc, typename AddRow>
void PageScaler::boxRows(
    Sums<Acc> &sums, const QRect &src, QImage &out, bool rgb, int g0, int g1, double unit, AddRow addRow)
{
    const int w = src.width();
    const int h = src.height();
    const int ow = out.width();
    const int oh = mOutRows;
    // Output rows top .. bottom - 1 of the whole scale, written to out from its row 0.
    const int top = mOutFirst;
    const int bottom = top + out.height();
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
    int row = top;
    auto finish = [&](int y) {
        uchar *line = out.scanLine(y - top);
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
    // The source rows from the first that starts in row top; the one before it may also reach into
    // row top with the rest of its weight.
    const int start = int(std::lower_bound(mRows.first.begin(), mRows.first.end(), top) - mRows.first.begin());
    if (start > 0 && mRows.first[size_t(start) - 1] == top - 1 && mRows.weight[size_t(start) - 1] < mRows.unit)
        addRow(src.top() + start - 1,
            uint32_t(mRows.unit - mRows.weight[size_t(start) - 1]),
            sums.acc[current].data(),
            sums.dirty[current].data(),
            0u,
            nullptr,
            nullptr);
    for (int y = start; y < h && mRows.first[size_t(y)] < bottom; ++y) {
        const int o = mRows.first[size_t(y)];
        while (row < o) {
            finish(row);
            current ^= 1;
            ++row;
        }
        const uint32_t wa = uint32_t(mRows.weight[size_t(y)]);
        const uint32_t rowUnit = uint32_t(mRows.unit);
        const bool split = wa < rowUnit && o + 1 < oh;
        const int next = current ^ 1;
        addRow(src.top() + y,
            wa,
            sums.acc[current].data(),
            sums.dirty[current].data(),
            split ? rowUnit - wa : 0u,
            split ? sums.acc[next].data() : nullptr,
            split ? sums.dirty[next].data() : nullptr);
    }
    while (row < bottom) {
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
    // 16-bit column sums hold (source rows per output row + 1) × unit below 32768.
    if ((double(src.height()) / mOutRows + 2) * unitFor(src.height(), mOutRows) < 32000.0) {
        if (boxMonoBands(image, src, out, rgb, g0, g1))
            return;
        run(mNarrow);
    } else
        run(mWide);
}

bool PageScaler::boxMonoBands(const QImage &image, const QRect &src, QImage &out, bool rgb, int g0, int g1)
{
#if defined(__SSE2__)
    const int w = src.width();
    const int h = src.height();
    const int ow = out.width();
    const int oh = mOutRows;
    const int top = mOutFirst;
    buildAxis(mCols, w, ow);
    buildAxis(mRows, h, oh);
    // Windows of 4 columns, or of a multiple of 8 (the extra columns weigh 0).
    buildTaps(4);
    if (const int wide = (mTapCount + 7) / 8 * 8; mTapCount > 4 && wide <= kMaxBandTaps && w >= wide)
        buildTaps(wide);
    const int taps = mTapCount;
    if (taps != 4 && (taps % 8 != 0 || taps > kMaxBandTaps))
        return false;
    mColScale.resize(size_t(ow));
    const double range = g1 - g0;
    for (int x = 0; x < ow; ++x)
        mColScale[size_t(x)] = float(range / double(mCols.span[size_t(x)]));

    const int left = src.left();
    const int shift = left % 8;
    const int firstByte = left / 8;
    const int lastByte = (left + w - 1) / 8 - firstByte;
    const int groups = (w + 7) / 8;
    // Column sums of one band: 8 per source byte, the bits past the part's right edge included
    // (no window reaches them).
    mBandSums.resize(size_t(groups) * 8);
    uint16_t *sums = mBandSums.data();
    const auto &mask = kMasks16.mask;
    // Per block of kBlock columns (8 source bytes): whether the band has ink there.
    mBandInked.resize(size_t(groups + 7) / 8);
    uint8_t *inked = mBandInked.data();
    // Per 4 output pixels: the first and the last column block their windows read. Windows of at
    // most 8 columns, each starting at most 8 columns after the previous one, reach two blocks, and
    // bandRow looks only at those two; wider windows may reach more, and it looks at all of them.
    mBandBlocks.resize(size_t(ow) / 4);
    for (int x = 0; x + 4 <= ow; x += 4) {
        const int first = mTapStart[size_t(x)] / kBlock;
        const int last = (mTapStart[size_t(x) + 3] + taps - 1) / kBlock;
        if (taps <= 8 && last > first + 1)
            return false;
        mBandBlocks[size_t(x) / 4] = {first, last};
    }
    const std::pair<int, int> *blocks = mBandBlocks.data();

    auto fillRow = [&](uchar *line, int grey) {
        for (int x = 0; x < ow; ++x)
            store(line, x, grey, rgb);
    };
    // The first source row not yet taken by a band: the first that starts in output row top.
    int next = int(std::lower_bound(mRows.first.begin(), mRows.first.end(), top) - mRows.first.begin());
    for (int y = top; y < top + out.height(); ++y) {
        // The band of output row y: the row it shares with row y - 1, then the rows that start in it.
        mBandRows.clear();
        mBandWeights.clear();
        auto take = [&](int r, int weight) {
            mBandRows.push_back(image.constScanLine(src.top() + r) + firstByte);
            mBandWeights.push_back(uint16_t(weight));
        };
        if (next > 0 && mRows.first[size_t(next) - 1] == y - 1 && mRows.weight[size_t(next) - 1] < mRows.unit)
            take(next - 1, mRows.unit - mRows.weight[size_t(next) - 1]);
        while (next < h && mRows.first[size_t(next)] == y) {
            take(next, mRows.weight[size_t(next)]);
            ++next;
        }
        const size_t n = mBandRows.size();
        if (shift) {
            // A part starting inside a byte: realign its rows so that byte g holds columns 8g .. 8g + 7.
            mBandBits.resize(n * size_t(groups));
            for (size_t i = 0; i < n; ++i) {
                const uchar *in = mBandRows[i];
                uchar *bits = mBandBits.data() + i * size_t(groups);
                for (int g = 0; g < groups; ++g)
                    bits[g] = uchar((in[g] << shift) | (g + 1 <= lastByte ? in[g + 1] >> (8 - shift) : 0));
            }
            for (size_t i = 0; i < n; ++i)
                mBandRows[i] = mBandBits.data() + i * size_t(groups);
        }

        bool ink = false;
        int g = 0;
        for (; g + 8 <= groups; g += 8) {
            uint64_t any = 0;
            for (size_t i = 0; i < n; ++i) {
                uint64_t word;
                std::memcpy(&word, mBandRows[i] + g, sizeof word);
                any |= word;
            }
            __m128i *dst = reinterpret_cast<__m128i *>(sums + g * 8);
            inked[g / 8] = any != 0;
            if (!any) {
#pragma GCC unroll 8
                for (int k = 0; k < 8; ++k)
                    _mm_storeu_si128(dst + k, _mm_setzero_si128());
                continue;
            }
            ink = true;
            // The 8 lanes stay in registers only when the loops over them are unrolled.
            __m128i v[8];
#pragma GCC unroll 8
            for (auto &lane : v)
                lane = _mm_setzero_si128();
            for (size_t i = 0; i < n; ++i) {
                uint64_t word;
                std::memcpy(&word, mBandRows[i] + g, sizeof word);
                if (!word)
                    continue;
                const __m128i weight = _mm_set1_epi16(short(mBandWeights[i]));
#pragma GCC unroll 8
                for (int k = 0; k < 8; ++k) {
                    const auto *m = reinterpret_cast<const __m128i *>(mask[(word >> (8 * k)) & 0xff].data());
                    v[k] = _mm_add_epi16(v[k], _mm_and_si128(_mm_loadu_si128(m), weight));
                }
            }
#pragma GCC unroll 8
            for (int k = 0; k < 8; ++k)
                _mm_storeu_si128(dst + k, v[k]);
        }
        if (g < groups)
            inked[g / 8] = 0;
        for (; g < groups; ++g) {
            __m128i v = _mm_setzero_si128();
            for (size_t i = 0; i < n; ++i) {
                const auto *m = reinterpret_cast<const __m128i *>(mask[mBandRows[i][g]].data());
                v = _mm_add_epi16(v, _mm_and_si128(_mm_loadu_si128(m), _mm_set1_epi16(short(mBandWeights[i]))));
            }
            if (_mm_movemask_epi8(_mm_cmpeq_epi16(v, _mm_setzero_si128())) != 0xffff) {
                inked[g / 8] = 1;
                ink = true;
            }
            _mm_storeu_si128(reinterpret_cast<__m128i *>(sums + g * 8), v);
        }

        uchar *line = out.scanLine(y - top);
        if (!ink) {
            fillRow(line, g0);
            continue;
        }
        const RowKernel<uint16_t> k {sums,
            mTaps.data(),
            mTaps16.data(),
            mTapStart.data(),
            mColScale.data(),
            float(1.0 / mRows.span[size_t(y)]),
            float(g0) + 0.5f,
            taps,
            ow};
        auto row = [&]<int Taps>() {
            rgb ? bandRow<Taps, true>(k, inked, blocks, line) : bandRow<Taps, false>(k, inked, blocks, line);
        };
        switch (taps) {
        case 4:
            row.template operator()<4>();
            break;
        case 8:
            row.template operator()<8>();
            break;
        case 16:
            row.template operator()<16>();
            break;
        case 24:
            row.template operator()<24>();
            break;
        case 32:
            row.template operator()<32>();
            break;
        case 40:
            row.template operator()<40>();
            break;
        default:
            row.template operator()<0>();
            break;
        }
    }
    return true;
#else
    Q_UNUSED(image);
    Q_UNUSED(src);
    Q_UNUSED(out);
    Q_UNUSED(rgb);
    Q_UNUSED(g0);
    Q_UNUSED(g1);
    return false;
#endif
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
    const int oh = mOutRows;
    mNearest.resize(size_t(ow));
    for (int x = 0; x < ow; ++x)
        mNearest[size_t(x)] = src.left() + int((int64_t(2 * x + 1) * src.width()) / (2 * int64_t(ow)));
    for (int y = mOutFirst; y < mOutFirst + out.height(); ++y) {
        const int sy = src.top() + int((int64_t(2 * y + 1) * src.height()) / (2 * int64_t(oh)));
        const uchar *in = image.constScanLine(sy);
        uchar *line = out.scanLine(y - mOutFirst);
        for (int x = 0; x < ow; ++x) {
            const int sx = mNearest[size_t(x)];
            store(line, x, g[(in[sx >> 3] >> (7 - (sx & 7))) & 1], rgb);
        }
    }
}

} // namespace scrivio
