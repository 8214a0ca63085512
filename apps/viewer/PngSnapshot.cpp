#include "PngSnapshot.h"

#include <QByteArray>
#include <QImage>
#include <QSaveFile>

#include <zlib.h>

namespace scrivio
{

namespace
{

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
        if (!image.hasAlphaChannel())
            return true;
        for (int y = 0; y < image.height(); ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            for (int x = 0; x < image.width(); ++x) {
                if (qAlpha(row[x]) != 255)
                    return false;
            }
        }
        return true;
    }

    // The rows of a non-empty image as PNG scanlines (filter type 0, then the samples), deflated at
    // level 1. Empty when zlib fails.
    QByteArray deflatedRows(const QImage &image, bool alpha)
    {
        const int channels = alpha ? 4 : 3;
        const qsizetype lineBytes = 1 + qsizetype(image.width()) * channels;
        z_stream z = {};
        if (deflateInit(&z, 1) != Z_OK)
            return {};
        QByteArray out;
        out.resize(qsizetype(deflateBound(&z, uLong(lineBytes * image.height()))));
        z.next_out = reinterpret_cast<Bytef *>(out.data());
        z.avail_out = uInt(out.size());
        QByteArray line(lineBytes, '\0');
        int status = Z_OK;
        for (int y = 0; y < image.height() && status == Z_OK; ++y) {
            const auto *row = reinterpret_cast<const QRgb *>(image.constScanLine(y));
            auto *p = reinterpret_cast<uchar *>(line.data()) + 1;
            for (int x = 0; x < image.width(); ++x) {
                const QRgb c = row[x];
                *p++ = uchar(qRed(c));
                *p++ = uchar(qGreen(c));
                *p++ = uchar(qBlue(c));
                if (alpha)
                    *p++ = uchar(qAlpha(c));
            }
            z.next_in = reinterpret_cast<Bytef *>(line.data());
            z.avail_in = uInt(line.size());
            // The output holds the bound for all of the input, so each call takes its row whole.
            status = deflate(&z, y + 1 == image.height() ? Z_FINISH : Z_NO_FLUSH);
            if (z.avail_in != 0)
                status = Z_BUF_ERROR;
        }
        out.resize(qsizetype(z.total_out));
        deflateEnd(&z);
        return status == Z_STREAM_END ? out : QByteArray();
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
    // Straight (not premultiplied) 8-bit samples, as the file holds them.
    const bool alpha = !allOpaque(image);
    const QImage pixels = image.convertToFormat(alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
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

    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(file) != file.size() || !out.commit())
        return fail(out.errorString());
    return true;
}

} // namespace scrivio
