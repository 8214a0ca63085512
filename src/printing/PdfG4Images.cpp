#include "PdfG4Images.h"

#include "PdfPageImages.h"

#include <QFile>
#include <QMap>
#include <QRegularExpression>
#include <QSaveFile>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <thread>
#include <tiffio.h>
#include <vector>

namespace scrivio
{

namespace
{

    // A growable TIFF file in memory for libtiff's client interface.
    struct MemoryFile {
        QByteArray bytes;
        // One position serves reads and writes, so it goes back to 0 before a written file is
        // reopened for reading.
        toff_t pos = 0;
        bool complained = false; // libtiff warned or failed on this file
    };

    tmsize_t memRead(thandle_t h, void *buf, tmsize_t n)
    {
        auto *m = static_cast<MemoryFile *>(h);
        const tmsize_t left = tmsize_t(m->bytes.size()) - tmsize_t(m->pos);
        // A read past the end is cut short: at position 96 of 100 bytes, a request for 8 gives 4.
        // Beyond the end, left is negative and the result is 0.
        n = std::max<tmsize_t>(0, std::min(n, left));
        std::memcpy(buf, m->bytes.constData() + m->pos, size_t(n));
        m->pos += toff_t(n);
        return n;
    }
    tmsize_t memWrite(thandle_t h, void *buf, tmsize_t n)
    {
        auto *m = static_cast<MemoryFile *>(h);
        const qsizetype end = qsizetype(m->pos) + qsizetype(n);
        // Grows only when the write ends past the present size; libtiff also goes back to patch
        // bytes already written, and that must not shorten the file.
        if (end > m->bytes.size())
            m->bytes.resize(end);
        std::memcpy(m->bytes.data() + m->pos, buf, size_t(n));
        m->pos += toff_t(n);
        return n;
    }
    toff_t memSeek(thandle_t h, toff_t off, int whence)
    {
        auto *m = static_cast<MemoryFile *>(h);
        m->pos = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : toff_t(m->bytes.size())) + off;
        return m->pos;
    }
    int memClose(thandle_t)
    {
        // The bytes belong to the MemoryFile, not to the TIFF handle, so they are still there to
        // be reopened after TIFFClose.
        return 0;
    }
    toff_t memSize(thandle_t h)
    {
        return toff_t(static_cast<MemoryFile *>(h)->bytes.size());
    }
    int memMap(thandle_t, void **, toff_t *)
    {
        // 0 means the file cannot be mapped, so libtiff reads through memRead.
        return 0;
    }
    void memUnmap(thandle_t, void *, toff_t)
    {
    }

    // libtiff's messages on a file only mark it; they never reach stderr or other threads' files.
    int complaint(TIFF *, void *user, const char *, const char *, va_list)
    {
        static_cast<MemoryFile *>(user)->complained = true;
        // Non-zero marks the message as handled, which keeps libtiff from calling its process-wide
        // handlers.
        return 1;
    }

    // The handle keeps the address of file, so file must stay in place until TIFFClose. Handlers
    // passed as options also catch complaints made during the opening itself; the options can be
    // freed straight afterwards.
    TIFF *open(MemoryFile &file, const char *mode)
    {
        TIFFOpenOptions *options = TIFFOpenOptionsAlloc();
        if (!options)
            return nullptr;
        TIFFOpenOptionsSetErrorHandlerExtR(options, complaint, &file);
        TIFFOpenOptionsSetWarningHandlerExtR(options, complaint, &file);
        TIFF *tif = TIFFClientOpenExt(
            "pdf-image", mode, &file, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap, options);
        TIFFOpenOptionsFree(options);
        return tif;
    }

    void setGroupFourTags(TIFF *tif, int width, int height)
    {
        TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, uint32_t(width));
        TIFFSetField(tif, TIFFTAG_IMAGELENGTH, uint32_t(height));
        TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(tif, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        // The whole image is one strip, so strip 0 is the complete group 4 stream that a PDF image
        // needs.
        TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
    }

    // The image dictionary Qt writes for a 1-bit DeviceGray image (no Decode array: 0 is black).
    const QRegularExpression kImage(QStringLiteral("^(\\d+) 0 obj\\n<<\\n/Type /XObject\\n/Subtype /Image\\n"
                                                   "/Width (\\d+)\\n/Height (\\d+)\\n/BitsPerComponent 1\\n"
                                                   "/ColorSpace /DeviceGray\\n/Length (\\d+) 0 R\\n"
                                                   "/Filter /FlateDecode\\n>>\\nstream\\n"));
    // A stream's length stands in an object of its own, for example "12 0 obj", "3456", "endobj"
    // on three lines; the second group is the length.
    const QRegularExpression kNumberObject(QStringLiteral("^(\\d+) 0 obj\\n(\\d+)\\s*\\nendobj\\n"));

    // One PDF object: bytes runs from its offset up to the next object's, so joining the objects
    // in file order gives the body back without gaps.
    struct Object {
        int number = 0;
        qsizetype offset = 0;
        QByteArray bytes;
    };

} // namespace

// Writes the rows as a one-strip TIFF in memory, reopens it and takes the strip's raw bytes, which
// leaves the bare code stream without TIFF header or tags. Empty when rows holds fewer than
// bytesPerLine * height bytes or when a step fails.
QByteArray PdfG4Images::encodeG4(const QByteArray &rows, int width, int height, int bytesPerLine)
{
    if (width < 1 || height < 1 || rows.size() < qsizetype(bytesPerLine) * height)
        return {};
    QByteArray raw;
    MemoryFile file;
    if (TIFF *out = open(file, "w")) {
        setGroupFourTags(out, width, height);
        // Group 4 codes 0 bits as white runs: the rows' black is 0, so each row goes inverted.
        std::vector<unsigned char> line(static_cast<size_t>(bytesPerLine));
        bool ok = true;
        for (int y = 0; y < height && ok; ++y) {
            const auto *in = reinterpret_cast<const unsigned char *>(rows.constData()) + qsizetype(y) * bytesPerLine;
            for (int i = 0; i < bytesPerLine; ++i)
                line[size_t(i)] = static_cast<unsigned char>(~in[i]);
            ok = TIFFWriteScanline(out, line.data(), uint32_t(y), 0) == 1;
        }
        // Closing writes out the strip and the directory, so the file can be read only after this.
        TIFFClose(out);
        file.pos = 0;
        if (ok) {
            if (TIFF *in = open(file, "r")) {
                const tmsize_t size = TIFFRawStripSize(in, 0);
                if (size > 0) {
                    raw.resize(qsizetype(size));
                    if (TIFFReadRawStrip(in, 0, raw.data(), size) != size)
                        raw.clear();
                }
                TIFFClose(in);
            }
        }
    }
    return raw;
}

// Wraps the data in a TIFF, decodes its single strip and compares every pixel with mono. libtiff
// can get through damaged codes with no more than a warning, so a complaint fails the check just
// as a short result does.
bool PdfG4Images::decodesTo(const QByteArray &groupFour, const QImage &mono)
{
    const int width = mono.width();
    const int height = mono.height();
    if (groupFour.isEmpty() || mono.format() != QImage::Format_Mono || mono.colorCount() != 2 || width < 1
        || height < 1)
        return false;
    // The data goes into a TIFF of its own in memory, for libtiff's group 4 decoder to read.
    MemoryFile file;
    bool ok = false;
    if (TIFF *out = open(file, "w")) {
        setGroupFourTags(out, width, height);
        ok = TIFFWriteRawStrip(out, 0, const_cast<char *>(groupFour.constData()), tmsize_t(groupFour.size()))
            == tmsize_t(groupFour.size());
        TIFFClose(out);
    }
    if (!ok || file.complained)
        return false;
    const int bytesPerLine = (width + 7) / 8;
    QByteArray rows(qsizetype(bytesPerLine) * height, Qt::Uninitialized);
    file.pos = 0;
    TIFF *in = open(file, "r");
    if (!in)
        return false;
    const tmsize_t got = TIFFReadEncodedStrip(in, 0, rows.data(), tmsize_t(rows.size()));
    TIFFClose(in);
    if (got != tmsize_t(rows.size()) || file.complained)
        return false;
    // Decoded, 1 is black; in mono, 1 is black when white comes first in its colour table.
    const uchar flip = (mono.color(0) | 0xff000000) == qRgb(0, 0, 0) ? 0xff : 0x00;
    // The bits after the last pixel of a row are padding and may differ. For width 10 a row has 2
    // bytes and the mask is 0xC0, so only the top 2 bits of the second byte count.
    const uchar lastMask = width % 8 ? uchar(0xff << (8 - width % 8)) : uchar(0xff);
    for (int y = 0; y < height; ++y) {
        const auto *decoded = reinterpret_cast<const uchar *>(rows.constData()) + qsizetype(y) * bytesPerLine;
        // QImage pads its rows to 32 bits while the decoded rows are packed to whole bytes, so the
        // two cannot be compared as one block.
        const uchar *pixels = mono.constScanLine(y);
        for (int i = 0; i + 1 < bytesPerLine; ++i) {
            if (decoded[i] != uchar(pixels[i] ^ flip))
                return false;
        }
        if (((decoded[bytesPerLine - 1] ^ pixels[bytesPerLine - 1] ^ flip) & lastMask) != 0)
            return false;
    }
    return true;
}

QByteArray PdfG4Images::rewrite(const QByteArray &pdf, PdfPageImages *placed)
{
    // The cross-reference table at the end gives every object's offset.
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    if (startxref < 0)
        return {};
    bool ok = false;
    const qsizetype xref = pdf.mid(startxref + 9, 24).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    // Only a table in one section starting at object 0 is accepted. The 7 characters of "xref\n0 "
    // are why the count is read from xref + 7.
    if (!ok || xref <= 0 || xref >= startxref || !pdf.mid(xref).startsWith("xref\n0 "))
        return {};
    const qsizetype tableLine = pdf.indexOf('\n', xref + 5);
    const qsizetype count = pdf.mid(xref + 7, tableLine - xref - 7).trimmed().toLongLong(&ok);
    // Table entries are 20 bytes each by the PDF format, so entry i is found by arithmetic and the
    // trailer starts right after the last one.
    if (!ok || count < 1 || tableLine + 1 + count * 20 > startxref)
        return {};
    const qsizetype trailer = tableLine + 1 + count * 20;
    std::vector<Object> objects;
    // Object 0 heads the list of free entries and is no real object.
    for (qsizetype i = 1; i < count; ++i) {
        const QByteArray entry = pdf.mid(tableLine + 1 + i * 20, 20);
        // In "0000000017 00000 n \n" the letter at index 17 tells an object in use from a free
        // entry; free ones are copied unchanged later.
        if (entry.size() != 20 || entry.at(17) != 'n')
            continue;
        const qsizetype offset = entry.left(10).toLongLong(&ok);
        if (!ok || offset <= 0 || offset >= xref)
            return {};
        objects.push_back({int(i), offset, {}});
    }
    // The table is ordered by number, not by place. An object's end is known only as the start of
    // the next one in the file, or the table for the last.
    std::sort(objects.begin(), objects.end(), [](const Object &a, const Object &b) { return a.offset < b.offset; });
    for (size_t i = 0; i < objects.size(); ++i) {
        const qsizetype end = i + 1 < objects.size() ? objects[i + 1].offset : xref;
        objects[i].bytes = pdf.mid(objects[i].offset, end - objects[i].offset);
        // Confirms that the offset really leads to this object, with generation 0, which the new
        // table writes for every object.
        if (!objects[i].bytes.startsWith(QByteArray::number(objects[i].number) + " 0 obj\n"))
            return {};
    }
    // Holds indexes into objects, as Image does below, so the vector must not be reordered or
    // resized from here on.
    QMap<int, size_t> byNumber;
    for (size_t i = 0; i < objects.size(); ++i)
        byNumber.insert(objects[i].number, i);

    // The inflated stream of a Flate image whose rows take `expected` bytes; empty when it is not that.
    auto inflated = [&](const Object &object, qsizetype dataStart, qsizetype length, qint64 expected) {
        // qUncompress reads the size ahead of the zlib stream, big-endian.
        QByteArray packed(4, '\0');
        // For 1000 expected bytes the prefix is 00 00 03 E8.
        packed[0] = char((expected >> 24) & 0xff);
        packed[1] = char((expected >> 16) & 0xff);
        packed[2] = char((expected >> 8) & 0xff);
        packed[3] = char(expected & 0xff);
        packed += object.bytes.mid(dataStart, length);
        QByteArray rows = qUncompress(packed);
        // The prefix is only a hint to qUncompress, so the size is checked: a stream that is
        // longer or shorter than the rows is refused.
        return rows.size() == expected ? rows : QByteArray();
    };

    // The images to re-encode and the stand-ins of placed images, found in order; the work on the
    // former's bytes runs on several threads.
    struct Image {
        // An index into objects, whereas lengthObject is a PDF object number; dataStart counts
        // from the start of the object's bytes.
        size_t object;
        int width;
        int height;
        int lengthObject;
        qsizetype dataStart;
        qsizetype length;
        QByteArray g4;
        qsizetype placedIndex = -1;
    };
    std::vector<Image> images;
    std::vector<Image> standIns;
    for (size_t index = 0; index < objects.size(); ++index) {
        const Object &object = objects[index];
        // The dictionary fits in the first 400 bytes, which saves turning whole streams into text.
        const QRegularExpressionMatch m = kImage.match(QString::fromLatin1(object.bytes.left(400)));
        if (!m.hasMatch())
            continue;
        const int width = m.captured(2).toInt();
        const int height = m.captured(3).toInt();
        const int lengthObject = m.captured(4).toInt();
        const auto found = byNumber.constFind(lengthObject);
        if (found == byNumber.constEnd())
            continue;
        const QRegularExpressionMatch lengthMatch
            = kNumberObject.match(QString::fromLatin1(objects[*found].bytes.left(64)));
        if (!lengthMatch.hasMatch())
            continue;
        const qsizetype length = lengthMatch.captured(2).toLongLong();
        // Latin-1 gives one character per byte, so the matched length is also the byte offset of
        // the stream data.
        const qsizetype dataStart = m.capturedLength(0);
        if (length <= 0 || dataStart + length > object.bytes.size())
            continue;
        // Images whose rows would take about 2 GiB or more keep their Flate stream.
        if (qint64((width + 7) / 8) * height > (qint64(1) << 31) - 8)
            continue;
        if (placed && width == PdfPageImages::kStandInWidth && height == 1) {
            const qsizetype placedIndex
                = placed->indexOf(inflated(object, dataStart, length, PdfPageImages::kStandInWidth / 8));
            if (placedIndex >= 0) {
                standIns.push_back({index, width, height, lengthObject, dataStart, length, {}, placedIndex});
                continue;
            }
        }
        images.push_back({index, width, height, lengthObject, dataStart, length, {}});
    }
    {
        // The counter gives each index to one thread. A thread writes only its own image's g4 and
        // objects is only read, so no further locking is needed; objects may change only after the
        // joins.
        std::atomic<size_t> next {0};
        auto work = [&] {
            for (size_t i = next++; i < images.size(); i = next++) {
                Image &image = images[i];
                const int bytesPerLine = (image.width + 7) / 8;
                const QByteArray rows = inflated(
                    objects[image.object], image.dataStart, image.length, qint64(bytesPerLine) * image.height);
                if (!rows.isEmpty())
                    image.g4 = encodeG4(rows, image.width, image.height, bytesPerLine);
            }
        };
        // hardware_concurrency may be 0, hence the lower bound of 1. This thread works too: 3
        // images on 16 cores make 3 workers, of which 2 are new threads.
        const size_t workers = std::min<size_t>(images.size(), std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
        std::vector<std::thread> threads;
        for (size_t i = 1; i < workers; ++i)
            threads.emplace_back(work);
        work();
        for (std::thread &t : threads)
            t.join();
    }
    bool changed = false;
    // New stream lengths by length object number, written into those objects after all
    // replacements.
    QMap<int, qsizetype> newLengths;
    auto replace = [&](const Image &image, int width, int height, const QByteArray &data, bool groupFour) {
        Object &object = objects[image.object];
        QByteArray head = QByteArray::number(object.number) + " 0 obj\n<<\n/Type /XObject\n/Subtype /Image\n/Width "
            + QByteArray::number(width) + "\n/Height " + QByteArray::number(height)
            + "\n/BitsPerComponent 1\n/ColorSpace /DeviceGray\n/Length " + QByteArray::number(image.lengthObject)
            + " 0 R\n";
        // K -1 selects group 4. BlackIs1 is left at its default of false, so black decodes to 0,
        // as DeviceGray expects.
        if (groupFour)
            head += "/Filter /CCITTFaxDecode\n/DecodeParms << /K -1 /Columns " + QByteArray::number(width) + " /Rows "
                + QByteArray::number(height) + " >>\n>>\nstream\n";
        else
            head += "/Filter /FlateDecode\n>>\nstream\n";
        // Keeps what followed the old data, the end of the stream and object. dataStart and length
        // describe the old bytes, so an object may be replaced only once; images and standIns
        // never share one.
        object.bytes = head + data + object.bytes.mid(image.dataStart + image.length);
        newLengths.insert(image.lengthObject, data.size());
        changed = true;
    };
    for (const Image &image : images) {
        // Group 4 is used only when it is smaller: 900 bytes replace 1200, but a Flate stream of
        // 900 or less stays. A failed encoding is empty and changes nothing.
        if (!image.g4.isEmpty() && image.g4.size() < image.length)
            replace(image, image.width, image.height, image.g4, true);
    }
    if (placed) {
        // Every placed image in its stand-in's place, or the file is no use.
        std::vector<bool> seen(size_t(placed->size()), false);
        for (const Image &standIn : standIns) {
            if (seen[size_t(standIn.placedIndex)])
                return {};
            seen[size_t(standIn.placedIndex)] = true;
            const PdfPageImages::Encoded encoded = placed->take(standIn.placedIndex);
            if (encoded.data.isEmpty())
                return {};
            replace(standIn, encoded.width, encoded.height, encoded.data, encoded.groupFour);
        }
        if (std::find(seen.begin(), seen.end(), false) != seen.end())
            return {};
    }
    if (!changed)
        return {};
    for (auto it = newLengths.cbegin(); it != newLengths.cend(); ++it)
        objects[byNumber.value(it.key())].bytes
            = QByteArray::number(it.key()) + " 0 obj\n" + QByteArray::number(it.value()) + "\nendobj\n";

    QByteArray out = pdf.left(objects.front().offset);
    // 0 marks a number without an object; real offsets are above 0 because the file's header comes
    // first.
    std::vector<qsizetype> offsets(size_t(count), 0);
    for (const Object &object : objects) {
        offsets[size_t(object.number)] = out.size();
        out += object.bytes;
    }
    const qsizetype newXref = out.size();
    out += "xref\n0 " + QByteArray::number(count) + "\n0000000000 65535 f \n";
    for (qsizetype i = 1; i < count; ++i) {
        if (offsets[size_t(i)] == 0) {
            // A free entry is copied as it was.
            out += pdf.mid(tableLine + 1 + i * 20, 20);
            continue;
        }
        // Offset 1234 becomes "0000001234 00000 n \n", again exactly 20 bytes.
        out += QByteArray::number(offsets[size_t(i)]).rightJustified(10, '0') + " 00000 n \n";
    }
    // The trailer dictionary can be reused because object numbers and their count have not
    // changed.
    out += pdf.mid(trailer, startxref - trailer);
    out += "startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    return out;
}

bool PdfG4Images::rewriteFile(const QString &path, PdfPageImages *placed)
{
    const bool needed = placed && placed->size() > 0;
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return !needed;
    const QByteArray rewritten = rewrite(in.readAll(), placed);
    in.close();
    if (rewritten.isEmpty())
        return !needed;
    // QSaveFile writes to a temporary file that replaces the PDF at commit; leaving before that
    // discards it and keeps the PDF whole.
    QSaveFile out(path);
    if (!out.open(QIODevice::WriteOnly) || out.write(rewritten) != rewritten.size())
        return !needed;
    return out.commit() || !needed;
}

} // namespace scrivio
