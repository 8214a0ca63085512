/*
 * Builds small images in memory for tests, so that a test knows the pixels it should get back.
 * makeTiff turns a list of TiffSpec pages into file bytes, asking each page's pixel callback for
 * its samples, and makeG4 feeds it a 1-bit image such as the one makeTextPage draws. makeGif
 * writes its LZW codes by hand, while redBlueJpeg uses Qt's own writer. Drawing text needs a
 * running QGuiApplication, so makeTextPage can't be called before one exists.
 */
#pragma once

// Small images made by the tests themselves: TIFF files written with libtiff in the layout and
// compression asked for, and a GIF written by a minimal encoder (Qt has no GIF writer).

#include <QBuffer>
#include <QByteArray>
#include <QFile>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QTemporaryFile>

#include <cstring>
#include <functional>
#include <tiffio.h>
#include <vector>

namespace scrivio::test
{

// Describes one TIFF page. The defaults give an uncompressed 1-bit page at 300 dpi, but width,
// height and pixel must be set by the caller: calling an empty std::function throws.
struct TiffSpec {
    int width = 0;
    int height = 0;
    int bitsPerSample = 1;
    int samples = 1;
    int photometric = PHOTOMETRIC_MINISWHITE;
    int compression = COMPRESSION_NONE;
    float xres = 300;
    float yres = 300;
    int resUnit = RESUNIT_INCH;
    // Has no effect on a tiled page.
    int rowsPerStrip = 0; // 0: one strip
    // The TIFF standard asks for tile sides that are multiples of 16.
    int tileSize = 0; // > 0: tiled
    int orientation = 0; // > 0: the Orientation tag
    // The extra sample counts towards samples, so RGB with alpha needs samples = 4.
    int extraSample = -1; // >= 0: one extra sample of this kind (EXTRASAMPLE_ASSOCALPHA ...)
    // Sample value of (x, y, channel): 0/1 for 1-bit images, 0..255 for 8-bit, 0..65535 for 16.
    std::function<int(int, int, int)> pixel;
};

// Writes the pages into one TIFF file and returns its bytes.
inline QByteArray makeTiff(const std::vector<TiffSpec> &pages)
{
    // The temporary file provides a unique path. It is closed so that libtiff can open it by name,
    // and tmp must live until the bytes are read back because its destructor deletes the file.
    QTemporaryFile tmp;
    tmp.open();
    const QByteArray path = tmp.fileName().toLocal8Bit();
    tmp.close();
    TIFF *tif = TIFFOpen(path.constData(), "w");
    for (const TiffSpec &p : pages) {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(p.width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(p.height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, uint16_t(p.bitsPerSample));
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, uint16_t(p.samples));
        TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, uint16_t(p.compression));
        // The quality and colour mode tags exist only once the JPEG codec is chosen, so the
        // compression tag has to come first. With three samples the file stores YCbCr, but the RGB
        // mode lets the callback go on giving RGB values; p.photometric is not used then.
        if (p.compression == COMPRESSION_JPEG) {
            TIFFSetField(tif, TIFFTAG_JPEGQUALITY, 95);
            if (p.samples == 3) {
                TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_YCBCR);
                TIFFSetField(tif, TIFFTAG_JPEGCOLORMODE, JPEGCOLORMODE_RGB);
            } else {
                TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(p.photometric));
            }
        } else {
            TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, uint16_t(p.photometric));
        }
        TIFFSetField(tif, TIFFTAG_XRESOLUTION, p.xres);
        TIFFSetField(tif, TIFFTAG_YRESOLUTION, p.yres);
        TIFFSetField(tif, TIFFTAG_RESOLUTIONUNIT, uint16_t(p.resUnit));
        if (p.orientation > 0)
            TIFFSetField(tif, TIFFTAG_ORIENTATION, uint16_t(p.orientation));
        if (p.extraSample >= 0) {
            const uint16_t kind = uint16_t(p.extraSample);
            TIFFSetField(tif, TIFFTAG_EXTRASAMPLES, uint16_t(1), &kind);
        }
        if (p.photometric == PHOTOMETRIC_SEPARATED)
            TIFFSetField(tif, TIFFTAG_INKSET, INKSET_CMYK);
        // Colour map entries have 16 bits, and multiplying by 257 spreads 0..255 over the whole
        // range: 255 * 257 = 65535. Index 100 becomes red 100, green 155, blue 50, so swapped
        // channels show. libtiff reads 2 to the power of bitsPerSample entries per array, so 256
        // are enough for up to 8 bits.
        if (p.photometric == PHOTOMETRIC_PALETTE) {
            std::vector<uint16_t> r(256), g(256), b(256);
            for (int i = 0; i < 256; ++i) {
                r[size_t(i)] = uint16_t(i * 257);
                g[size_t(i)] = uint16_t((255 - i) * 257);
                b[size_t(i)] = uint16_t((i / 2) * 257);
            }
            TIFFSetField(tif, TIFFTAG_COLORMAP, r.data(), g.data(), b.data());
        }
        const int bytesPerSample = p.bitsPerSample == 16 ? 2 : 1;
        // Writes count pixels from column x0 on, with the samples of a pixel side by side: channel
        // c of pixel x is sample x * samples + c.
        auto fillRow = [&](int y, int x0, int count, unsigned char *row) {
            if (p.bitsPerSample == 1) {
                // Bits are only switched on below and the buffer is reused, so old ones must be
                // cleared first. The leftmost sample is the highest bit: with one sample per
                // pixel, x = 10 is byte 1, mask 0x20.
                std::memset(row, 0, size_t((count * p.samples + 7) / 8));
                for (int x = 0; x < count; ++x)
                    for (int c = 0; c < p.samples; ++c) {
                        const int bit = x * p.samples + c;
                        if (p.pixel(x0 + x, y, c))
                            row[bit / 8] |= uchar(0x80 >> (bit % 8));
                    }
                return;
            }
            for (int x = 0; x < count; ++x)
                for (int c = 0; c < p.samples; ++c) {
                    // Tiles at the right and bottom edges reach past the page. Samples out there
                    // are written as 0 without asking the callback, which need only know the page
                    // itself.
                    const int v = (x0 + x < p.width && y < p.height) ? p.pixel(x0 + x, y, c) : 0;
                    // 16-bit samples are handed over in the machine's own byte order, as libtiff
                    // expects.
                    if (bytesPerSample == 2)
                        reinterpret_cast<uint16_t *>(row)[x * p.samples + c] = uint16_t(v);
                    else
                        row[x * p.samples + c] = uchar(v);
                }
        };
        if (p.tileSize > 0) {
            TIFFSetField(tif, TIFFTAG_TILEWIDTH, uint32_t(p.tileSize));
            TIFFSetField(tif, TIFFTAG_TILELENGTH, uint32_t(p.tileSize));
            const size_t rowBytes = size_t(p.tileSize * p.samples * bytesPerSample);
            std::vector<unsigned char> tile(rowBytes * size_t(p.tileSize));
            for (int ty = 0; ty < p.height; ty += p.tileSize)
                for (int tx = 0; tx < p.width; tx += p.tileSize) {
                    for (int r = 0; r < p.tileSize; ++r)
                        fillRow(ty + r, tx, p.tileSize, tile.data() + size_t(r) * rowBytes);
                    TIFFWriteTile(tif, tile.data(), uint32_t(tx), uint32_t(ty), 0, 0);
                }
        } else {
            TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(p.rowsPerStrip > 0 ? p.rowsPerStrip : p.height));
            // The row size follows from width, depth, samples and colour mode, so it is asked for
            // after those tags are set.
            std::vector<unsigned char> row(size_t(TIFFScanlineSize(tif)));
            for (int y = 0; y < p.height; ++y) {
                fillRow(y, 0, p.width, row.data());
                TIFFWriteScanline(tif, row.data(), uint32_t(y), 0);
            }
        }
        // Finishes this page. The next one starts with no tags, which is why each page sets them
        // all again.
        TIFFWriteDirectory(tif);
    }
    // Closing writes out what libtiff still holds, so it must come before the file is read back.
    TIFFClose(tif);
    QFile f(tmp.fileName());
    f.open(QIODevice::ReadOnly);
    return f.readAll();
}

// A GIF of index values 0..3 with the palette given: a clear code before every pair of literals
// keeps the LZW code width at 3 bits.
inline QByteArray makeGif(int width, int height, const QRgb palette[4], const std::function<int(int, int)> &index)
{
    QByteArray out("GIF89a");
    // GIF numbers have the low byte first: 300 is written as 2C 01.
    auto le16 = [&out](int v) {
        out.append(char(v & 0xff));
        out.append(char((v >> 8) & 0xff));
    };
    le16(width);
    le16(height);
    // The high bit announces the table and the low bits hold 1, which means 2 to the power of 1 +
    // 1 entries.
    out.append(char(0x81)); // global colour table, 4 entries
    out.append('\0');
    out.append('\0');
    for (int i = 0; i < 4; ++i) {
        out.append(char(qRed(palette[i])));
        out.append(char(qGreen(palette[i])));
        out.append(char(qBlue(palette[i])));
    }
    out.append(',');
    le16(0);
    le16(0);
    le16(width);
    le16(height);
    out.append('\0');
    // Size 2 makes codes 0..3 the literals, 4 the clear code and 5 the end code, with codes
    // starting at 3 bits.
    out.append(char(2)); // minimum code size
    QByteArray data;
    quint32 acc = 0;
    int bits = 0;
    // Packs codes from the low bit up, across byte borders. Codes 4, 1, 2 give 4 + 8 + 128 = 0x8C,
    // which is written out, and the ninth bit waits for the next code.
    auto put = [&](int code) {
        acc |= quint32(code) << bits;
        bits += 3;
        while (bits >= 8) {
            data.append(char(acc & 0xff));
            acc >>= 8;
            bits -= 8;
        }
    };
    int n = 0;
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            // After a clear, the second literal adds table entry 6. A third would add 7, the last
            // number that fits 3 bits, and the codes would then grow to 4 bits. The count runs on
            // across rows, so odd widths keep the pairs intact.
            if (n % 2 == 0)
                put(4);
            put(index(x, y));
            ++n;
        }
    put(5);
    // Leftover bits go out as a last byte, filled up with zeros.
    if (bits > 0)
        data.append(char(acc & 0xff));
    // Image data is cut into blocks of at most 255 bytes, each after its length: 600 bytes become
    // 255, 255 and 90. The zero length that follows ends the data.
    for (int i = 0; i < data.size(); i += 255) {
        const int len = std::min<int>(255, int(data.size()) - i);
        out.append(char(len));
        out.append(data.mid(i, len));
    }
    out.append('\0');
    out.append(';');
    return out;
}

// A page of text at the given size and resolution, black on white, 1 bit per pixel
// (colour index 1 is ink, as in a fax-style TIFF page).
inline QImage makeTextPage(int width, int height, int dpi, int firstLine = 1)
{
    QImage canvas(width, height, QImage::Format_RGB32);
    canvas.fill(Qt::white);
    // Qt stores dots per metre, and adding 0.5 rounds: 300 dpi gives 11811.
    canvas.setDotsPerMeterX(int(dpi / 0.0254 + 0.5));
    canvas.setDotsPerMeterY(int(dpi / 0.0254 + 0.5));
    {
        // The inner block ends the painter before the canvas is converted.
        QPainter p(&canvas);
        p.setPen(Qt::black);
        QFont title(QStringLiteral("DejaVu Serif"));
        // Sizes in pixels derived from dpi keep the printed size the same at any resolution: a
        // quarter inch is 18 pt.
        title.setPixelSize(dpi / 4);
        p.setFont(title);
        const int margin = dpi / 2;
        p.drawText(margin, margin + dpi / 4, QStringLiteral("Invoice %1").arg(4711 + firstLine));
        QFont body(QStringLiteral("DejaVu Sans"));
        body.setPixelSize(std::max(6, dpi / 10)); // about 7 pt
        p.setFont(body);
        const int step = body.pixelSize() * 3 / 2;
        // firstLine also sets the invoice number, so pages with different values can be told
        // apart.
        int line = firstLine;
        for (int y = margin + dpi / 2; y < height - margin; y += step, ++line)
            p.drawText(margin,
                y,
                QStringLiteral("%1. The quick brown fox jumps over the lazy dog; pack my box with five dozen "
                               "liquor jugs, 0123456789.")
                    .arg(line));
        p.drawRect(margin / 2, margin / 2, width - margin, height - margin);
    }
    QImage mono = canvas.convertToFormat(QImage::Format_Mono, Qt::ThresholdDither);
    // convertToFormat picks its own table order; make index 1 the ink.
    const bool zeroIsInk = qGray(mono.color(0)) < 128;
    // Replacing the table leaves the pixel bits alone, so if index 0 was the ink, the colours are
    // now swapped and the bits must be flipped. zeroIsInk has to be read before this line.
    mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
    if (zeroIsInk)
        mono.invertPixels();
    return mono;
}

// A JPEG of a page whose left half is red and right half blue (flat areas that survive any
// reduction of the decode).
inline QByteArray redBlueJpeg(int width, int height, int xDpi = 300, int yDpi = 200)
{
    QImage page(width, height, QImage::Format_RGB32);
    page.fill(qRgb(220, 30, 30));
    // The unnamed painter ends with this statement, before the page is saved. An odd width gives
    // blue the extra column: 5 splits into 2 and 3.
    QPainter(&page).fillRect(width / 2, 0, width - width / 2, height, QColor(30, 30, 220));
    page.setDotsPerMeterX(int(xDpi / 0.0254 + 0.5));
    page.setDotsPerMeterY(int(yDpi / 0.0254 + 0.5));
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    page.save(&buffer, "jpeg", 90);
    return bytes;
}

// Writes a 1-bit page as a single-strip G4 TIFF (white is 0, MinIsWhite).
inline QByteArray makeG4(const QImage &mono, int dpi)
{
    TiffSpec s;
    s.width = mono.width();
    s.height = mono.height();
    s.compression = COMPRESSION_CCITTFAX4;
    s.xres = float(dpi);
    s.yres = float(dpi);
    // Format_Mono keeps the leftmost pixel in the highest bit: x = 10 reads byte 1 shifted by 5.
    // Capturing by reference is enough because makeTiff calls this before it returns. The image
    // must use index 1 for ink, as makeTextPage does.
    s.pixel = [&mono](int x, int y, int) { return (mono.constScanLine(y)[x >> 3] >> (7 - (x & 7))) & 1; };
    return makeTiff({s});
}

} // namespace scrivio::test
