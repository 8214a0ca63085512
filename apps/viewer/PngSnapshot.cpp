#include "PngSnapshot.h"

#include <QByteArray>
#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QThread>

#include <algorithm>
#include <thread>
#include <vector>
#include <zlib.h>

namespace scrivio
{

namespace
{

    // Rows below this many bytes a strip are not worth a thread of their own.
    constexpr qsizetype kMinStripBytes = 256 * 1024;
    constexpr int kMaxStrips = 8;

    void putBigEndian(QByteArray &out, quint32 value)
    {
        out.append(char(value >> 24));
        out.append(char(value >> 16));
        out.append(char(value >> 8));
        out.append(char(value));
    }

    // One chunk: length, type, data, and the CRC of type and data.
    void putChunk(QByteArray &out, const char type[4], const QByteArray &data)
    {
        putBigEndian(out, quint32(data.size()));
        const qsizetype start = out.size();
        out.append(type, 4);
        out.append(data);
        const auto *crcFrom = reinterpret_cast<const Bytef *>(out.constData() + start);
        putBigEndian(out, quint32(crc32(crc32(0L, Z_NULL, 0), crcFrom, uInt(out.size() - start))));
    }

    bool allOpaque(const QImage &image)
    {
        const int width = image.width();
        for (int y = 0; y < image.height(); ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < width; ++x) {
                if (qAlpha(row[x]) != 255)
                    return false;
            }
        }
        return true;
    }

    // Rows first..last-1 of a 32-bit image (straight alpha, or opaque) as PNG scanlines (filter
    // type 0, then the samples), as a raw deflate stream at level 1 that ends on a byte boundary:
    // finished when it is the image's last strip, else ended by a sync flush so that the next strip
    // can follow it. Also gives the Adler-32 of the scanlines. Empty when zlib fails.
    struct Strip {
        QByteArray deflated;
        uLong adler = 0;
        uLong length = 0;
        bool ok = false;
    };

    Strip deflateStrip(const QImage &image, bool alpha, int first, int last, bool final)
    {
        Strip strip;
        const int width = image.width();
        const int channels = alpha ? 4 : 3;
        const qsizetype lineBytes = 1 + qsizetype(width) * channels;
        z_stream z = {};
        if (deflateInit2(&z, 1, Z_DEFLATED, -15, 8, Z_DEFAULT_STRATEGY) != Z_OK)
            return strip;
        strip.length = uLong(lineBytes) * uLong(last - first);
        // The output holds the bound for all of the input, so each call takes its row whole.
        strip.deflated.resize(qsizetype(deflateBound(&z, strip.length)) + 16);
        z.next_out = reinterpret_cast<Bytef *>(strip.deflated.data());
        z.avail_out = uInt(strip.deflated.size());
        strip.adler = adler32(0L, Z_NULL, 0);
        std::vector<uchar> line(size_t(lineBytes), 0);
        int status = Z_OK;
        for (int y = first; y < last && status == Z_OK; ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            uchar *p = line.data() + 1;
            if (alpha) {
                for (int x = 0; x < width; ++x, p += 4) {
                    const QRgb c = row[x];
                    p[0] = uchar(qRed(c));
                    p[1] = uchar(qGreen(c));
                    p[2] = uchar(qBlue(c));
                    p[3] = uchar(qAlpha(c));
                }
            } else {
                for (int x = 0; x < width; ++x, p += 3) {
                    const QRgb c = row[x];
                    p[0] = uchar(qRed(c));
                    p[1] = uchar(qGreen(c));
                    p[2] = uchar(qBlue(c));
                }
            }
            strip.adler = adler32(strip.adler, line.data(), uInt(lineBytes));
            z.next_in = line.data();
            z.avail_in = uInt(lineBytes);
            const bool end = y + 1 == last;
            status = deflate(&z, end ? (final ? Z_FINISH : Z_SYNC_FLUSH) : Z_NO_FLUSH);
            if (z.avail_in != 0 || (end && z.avail_out == 0))
                status = Z_BUF_ERROR;
        }
        strip.deflated.resize(qsizetype(z.total_out));
        deflateEnd(&z);
        strip.ok = status == (final ? Z_STREAM_END : Z_OK);
        return strip;
    }

    // The zlib stream of the image's scanlines. The rows are cut into strips deflated side by side
    // (pure byte work on threads of its own; the results come back as values), joined as one
    // stream. Empty when zlib fails.
    QByteArray deflatedRows(const QImage &image, bool alpha)
    {
        const qsizetype lineBytes = 1 + qsizetype(image.width()) * (alpha ? 4 : 3);
        const qsizetype total = lineBytes * image.height();
        const int strips = int(std::clamp<qsizetype>(
            std::min<qsizetype>(total / kMinStripBytes, qsizetype(QThread::idealThreadCount())), 1, kMaxStrips));
        const int height = image.height();
        std::vector<Strip> parts(static_cast<size_t>(strips));
        std::vector<std::thread> workers;
        workers.reserve(size_t(strips - 1));
        for (int i = 0; i < strips; ++i) {
            const int first = int(qint64(height) * i / strips);
            const int last = int(qint64(height) * (i + 1) / strips);
            const bool final = i + 1 == strips;
            auto &part = parts[size_t(i)];
            if (final)
                part = deflateStrip(image, alpha, first, last, final);
            else
                workers.emplace_back(
                    [&image, &part, alpha, first, last] { part = deflateStrip(image, alpha, first, last, false); });
        }
        for (std::thread &w : workers)
            w.join();

        QByteArray out;
        qsizetype size = 6;
        for (const Strip &s : parts) {
            if (!s.ok)
                return {};
            size += s.deflated.size();
        }
        out.reserve(size);
        out.append(char(0x78)); // deflate, 32 KiB window
        out.append(char(0x01)); // fastest level; the check bits make 0x7801 a multiple of 31
        uLong adler = parts.front().adler;
        out.append(parts.front().deflated);
        for (size_t i = 1; i < parts.size(); ++i) {
            adler = adler32_combine(adler, parts[i].adler, z_off_t(parts[i].length));
            out.append(parts[i].deflated);
        }
        putBigEndian(out, quint32(adler));
        return out;
    }

} // namespace

bool PngSnapshot::write(const QImage &image, const QString &path, QString *why)
{
    const auto fail = [why](const QString &reason) {
        if (why)
            *why = reason;
        return false;
    };
    if (image.isNull())
        return fail(QStringLiteral("there is no picture"));
    // 32-bit pixels; an opaque premultiplied picture holds the straight values already.
    QImage pixels = image;
    const QImage::Format format = pixels.format();
    if (format != QImage::Format_RGB32 && format != QImage::Format_ARGB32
        && format != QImage::Format_ARGB32_Premultiplied)
        pixels = pixels.convertToFormat(pixels.hasAlphaChannel() ? QImage::Format_ARGB32 : QImage::Format_RGB32);
    const bool alpha = pixels.format() != QImage::Format_RGB32 && !allOpaque(pixels);
    if (alpha && pixels.format() == QImage::Format_ARGB32_Premultiplied)
        pixels = pixels.convertToFormat(QImage::Format_ARGB32);
    const QByteArray rows = deflatedRows(pixels, alpha);
    if (rows.isEmpty())
        return fail(QStringLiteral("the picture cannot be compressed"));

    QByteArray header;
    putBigEndian(header, quint32(pixels.width()));
    putBigEndian(header, quint32(pixels.height()));
    header.append(char(8)); // bits per sample
    header.append(char(alpha ? 6 : 2)); // colour type: RGBA or RGB
    header.append(3, char(0)); // deflate, adaptive filtering (all rows type 0), no interlace
    QByteArray file("\x89PNG\r\n\x1a\n", 8);
    file.reserve(rows.size() + 64);
    putChunk(file, "IHDR", header);
    putChunk(file, "IDAT", rows);
    putChunk(file, "IEND", QByteArray());

    // Written in place, as a picture file is (not synced to disk first). A write that fails removes
    // the file when it made it; what was there before (a device, a link) is never removed.
    const QFileInfo before(path);
    const bool created = !before.exists() && !before.isSymLink();
    QFile out(path);
    if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return fail(out.errorString());
    const bool written = out.write(file) == file.size() && out.flush();
    const QString error = out.errorString();
    out.close();
    if (!written || out.error() != QFileDevice::NoError) {
        if (created)
            out.remove();
        return fail(error);
    }
    return true;
}

} // namespace scrivio
