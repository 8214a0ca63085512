#include "PageScaler.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>

namespace scrivio
{

namespace
{

    // For each byte of a 1-bit row: how many bits are set and their positions, most significant first.
    struct BitTable {
        std::array<uint8_t, 256> count {};
        std::array<std::array<uint8_t, 8>, 256> position {};
        BitTable()
        {
            for (int b = 0; b < 256; ++b) {
                int n = 0;
                for (int i = 0; i < 8; ++i)
                    if (b & (0x80 >> i))
                        position[size_t(b)][size_t(n++)] = uint8_t(i);
                count[size_t(b)] = uint8_t(n);
            }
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
    for (auto &acc : mAcc)
        acc.assign(size_t(w), 0);
    mSum.assign(size_t(ow) + 1, 0);
    bool dirty[2] = {false, false};
    int current = 0; // mAcc[current] collects output row `row`, the other one row + 1
    int row = 0;
    auto finish = [&](int y) {
        uchar *line = out.scanLine(y);
        std::vector<uint32_t> &acc = mAcc[size_t(current)];
        if (!dirty[current]) {
            for (int x = 0; x < ow; ++x)
                store(line, x, g0, rgb);
            return;
        }
        std::fill(mSum.begin(), mSum.end(), 0);
        const int *first = mCols.first.data();
        const int *weight = mCols.weight.data();
        for (int x = 0; x < w; ++x) {
            const uint32_t v = acc[size_t(x)];
            if (!v)
                continue;
            mSum[size_t(first[x])] += uint64_t(v) * uint32_t(weight[x]);
            mSum[size_t(first[x]) + 1] += uint64_t(v) * uint32_t(256 - weight[x]);
        }
        const double rowSpan = mRows.span[size_t(y)];
        const double range = g1 - g0;
        for (int x = 0; x < ow; ++x) {
            const double area = rowSpan * mCols.span[size_t(x)] * unit;
            const double f = area > 0 ? double(mSum[size_t(x)]) / area : 0.0;
            store(line, x, int(std::lround(g0 + range * f)), rgb);
        }
        std::fill(acc.begin(), acc.end(), 0);
        dirty[current] = false;
    };
    for (int y = 0; y < h; ++y) {
        const int o = mRows.first[size_t(y)];
        while (row < o) {
            finish(row);
            current ^= 1;
            ++row;
        }
        const int wa = mRows.weight[size_t(y)];
        if (wa > 0 && addRow(src.top() + y, uint32_t(wa), mAcc[size_t(current)]))
            dirty[current] = true;
        if (wa < 256 && o + 1 < oh && addRow(src.top() + y, uint32_t(256 - wa), mAcc[size_t(current ^ 1)]))
            dirty[current ^ 1] = true;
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
    boxRows(src, out, rgb, g0, g1, 1.0, [&](int y, uint32_t weight, std::vector<uint32_t> &acc) {
        const uchar *line = image.constScanLine(y);
        uint32_t *a = acc.data();
        bool any = false;
        // Whole bytes first, with the partial bytes at the ends masked to the source columns.
        const int firstByte = left / 8;
        const int lastByte = (left + w - 1) / 8;
        for (int b = firstByte; b <= lastByte; ++b) {
            int bits = line[b];
            if (!bits)
                continue;
            if (b == firstByte)
                bits &= 0xff >> (left % 8);
            if (b == lastByte)
                bits &= 0xff << (7 - (left + w - 1) % 8);
            if (!bits)
                continue;
            any = true;
            const int base = b * 8 - left;
            const auto &pos = kBits.position[size_t(bits)];
            for (int i = 0, n = kBits.count[size_t(bits)]; i < n; ++i)
                a[base + pos[size_t(i)]] += weight;
        }
        return any;
    });
}

void PageScaler::boxGrey(const QImage &image, const QRect &src, QImage &out, bool rgb)
{
    const int left = src.left();
    const int w = src.width();
    // Accumulates ink (255 - value) so that white paper costs nothing, as in the 1-bit case.
    boxRows(src, out, rgb, 255, 0, 255.0, [&](int y, uint32_t weight, std::vector<uint32_t> &acc) {
        const uchar *line = image.constScanLine(y) + left;
        uint32_t *a = acc.data();
        bool any = false;
        for (int x = 0; x < w; ++x) {
            const uint32_t ink = 255u - line[x];
            if (ink) {
                a[x] += ink * weight;
                any = true;
            }
        }
        return any;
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
