/*
 * Finds the 1-bit gray images in a PDF held in memory and swaps their Flate data for group 4 data.
 * rewriteFile hands the file's bytes to rewrite, which cuts the PDF into objects along its
 * cross-reference table, picks the images, has worker threads encode them through encodeG4, and
 * then splices the results in on one thread and writes a new table. encodeG4 lets libtiff write a
 * one-strip TIFF into a MemoryFile and reads the coded strip back out of it. An empty array means
 * "nothing to replace" at both levels, so an unexpected layout or a failed image leaves the
 * original data in use.
 */
#include "PdfG4Images.h"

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
        toff_t pos = 0;
    };

    tmsize_t memRead(thandle_t h, void *buf, tmsize_t n)
    {
        // A position past the end makes left negative; the clamp turns that into a read of 0
        // bytes.
        auto *m = static_cast<MemoryFile *>(h);
        const tmsize_t left = tmsize_t(m->bytes.size()) - tmsize_t(m->pos);
        n = std::max<tmsize_t>(0, std::min(n, left));
        std::memcpy(buf, m->bytes.constData() + m->pos, size_t(n));
        m->pos += toff_t(n);
        return n;
    }
    tmsize_t memWrite(thandle_t h, void *buf, tmsize_t n)
    {
        auto *m = static_cast<MemoryFile *>(h);
        // The array grows only when the write ends past it. A write further back overwrites in
        // place, which libtiff needs when it returns to fill in offsets it did not know before.
        const qsizetype end = qsizetype(m->pos) + qsizetype(n);
        if (end > m->bytes.size())
            m->bytes.resize(end);
        std::memcpy(m->bytes.data() + m->pos, buf, size_t(n));
        m->pos += toff_t(n);
        return n;
    }
    toff_t memSeek(thandle_t h, toff_t off, int whence)
    {
        auto *m = static_cast<MemoryFile *>(h);
        // toff_t is unsigned, so a negative offset arrives as a huge value and the wrapping
        // addition still gives the right position. Seeking does not resize the array; the next
        // write does.
        m->pos = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : toff_t(m->bytes.size())) + off;
        return m->pos;
    }
    // There is nothing to release: the MemoryFile belongs to the caller, and encodeG4 still needs
    // its bytes after the close.
    int memClose(thandle_t)
    {
        return 0;
    }
    toff_t memSize(thandle_t h)
    {
        return toff_t(static_cast<MemoryFile *>(h)->bytes.size());
    }
    // Returning 0 tells libtiff that the file cannot be mapped, so it goes through memRead
    // instead.
    int memMap(thandle_t, void **, toff_t *)
    {
        return 0;
    }
    void memUnmap(thandle_t, void *, toff_t)
    {
    }

    // libtiff keeps the address of file as its client handle, so file must stay in place until
    // TIFFClose.
    TIFF *open(MemoryFile &file, const char *mode)
    {
        return TIFFClientOpen(
            "pdf-image", mode, &file, memRead, memWrite, memSeek, memClose, memSize, memMap, memUnmap);
    }

    void quiet(const char *, const char *, va_list)
    {
    }

    // The image dictionary Qt writes for a 1-bit DeviceGray image (no Decode array: 0 is black).
    const QRegularExpression kImage(QStringLiteral("^(\\d+) 0 obj\\n<<\\n/Type /XObject\\n/Subtype /Image\\n"
                                                   "/Width (\\d+)\\n/Height (\\d+)\\n/BitsPerComponent 1\\n"
                                                   "/ColorSpace /DeviceGray\\n/Length (\\d+) 0 R\\n"
                                                   "/Filter /FlateDecode\\n>>\\nstream\\n"));
    // The separate object that holds a stream's length, such as "7 0 obj\n1234\nendobj\n"; the
    // second capture is the length.
    const QRegularExpression kNumberObject(QStringLiteral("^(\\d+) 0 obj\\n(\\d+)\\s*\\nendobj\\n"));

    // One slice of the PDF, from its own offset to that of the next object, so the slices joined
    // in offset order give back the whole body. The offset refers to the input and is not updated
    // when the bytes change.
    struct Object {
        int number = 0;
        qsizetype offset = 0;
        QByteArray bytes;
    };

} // namespace

// bytesPerLine must be at least (width + 7) / 8, because libtiff takes that many bytes from each
// row; rewrite passes exactly that.
QByteArray PdfG4Images::encodeG4(const QByteArray &rows, int width, int height, int bytesPerLine)
{
    if (width < 1 || height < 1 || rows.size() < qsizetype(bytesPerLine) * height)
        return {};
    QByteArray raw;
    MemoryFile file;
    if (TIFF *out = open(file, "w")) {
        TIFFSetField(out, TIFFTAG_IMAGEWIDTH, uint32_t(width));
        TIFFSetField(out, TIFFTAG_IMAGELENGTH, uint32_t(height));
        TIFFSetField(out, TIFFTAG_BITSPERSAMPLE, 1);
        TIFFSetField(out, TIFFTAG_SAMPLESPERPIXEL, 1);
        TIFFSetField(out, TIFFTAG_COMPRESSION, COMPRESSION_CCITTFAX4);
        TIFFSetField(out, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_MINISWHITE);
        TIFFSetField(out, TIFFTAG_FILLORDER, FILLORDER_MSB2LSB);
        // All rows go into one strip, so strip 0 is the complete group 4 stream. With several
        // strips each would be coded on its own, and the first would hold only part of the image.
        TIFFSetField(out, TIFFTAG_ROWSPERSTRIP, uint32_t(height));
        // Group 4 codes 0 bits as white runs: the rows' black is 0, so each row goes inverted.
        std::vector<unsigned char> line(static_cast<size_t>(bytesPerLine));
        bool ok = true;
        for (int y = 0; y < height && ok; ++y) {
            const auto *in = reinterpret_cast<const unsigned char *>(rows.constData()) + qsizetype(y) * bytesPerLine;
            // For example 0x0F, four black pixels and then four white ones, goes in as 0xF0.
            for (int i = 0; i < bytesPerLine; ++i)
                line[size_t(i)] = static_cast<unsigned char>(~in[i]);
            ok = TIFFWriteScanline(out, line.data(), uint32_t(y), 0) == 1;
        }
        // Closing writes out the strip and the directory, so it has to come before the second
        // open.
        TIFFClose(out);
        // Writing left the position elsewhere; reading has to start at the header.
        file.pos = 0;
        if (ok) {
            if (TIFF *in = open(file, "r")) {
                const tmsize_t size = TIFFRawStripSize(in, 0);
                if (size > 0) {
                    raw.resize(qsizetype(size));
                    // A short read drops everything, so the caller gets the full strip or an empty
                    // array.
                    if (TIFFReadRawStrip(in, 0, raw.data(), size) != size)
                        raw.clear();
                }
                TIFFClose(in);
            }
        }
    }
    return raw;
}

QByteArray PdfG4Images::rewrite(const QByteArray &pdf)
{
    // The cross-reference table at the end gives every object's offset.
    const qsizetype startxref = pdf.lastIndexOf("startxref");
    if (startxref < 0)
        return {};
    bool ok = false;
    // Skips the 9 letters of the keyword and takes the first line after it:
    // "startxref\n12345\n%%EOF" gives 12345.
    const qsizetype xref = pdf.mid(startxref + 9, 24).trimmed().split('\n').value(0).trimmed().toLongLong(&ok);
    // Accepts only a plain table whose first section starts at object 0; a PDF with a
    // cross-reference stream ends here.
    if (!ok || xref <= 0 || xref >= startxref || !pdf.mid(xref).startsWith("xref\n0 "))
        return {};
    const qsizetype tableLine = pdf.indexOf('\n', xref + 5);
    // The count stands after the 7 characters "xref\n0 ". It includes the free entry 0, and each
    // entry takes 20 bytes, so with "0 12" the trailer begins 240 bytes after the count's line.
    const qsizetype count = pdf.mid(xref + 7, tableLine - xref - 7).trimmed().toLongLong(&ok);
    if (!ok || count < 1 || tableLine + 1 + count * 20 > startxref)
        return {};
    const qsizetype trailer = tableLine + 1 + count * 20;
    std::vector<Object> objects;
    for (qsizetype i = 1; i < count; ++i) {
        const QByteArray entry = pdf.mid(tableLine + 1 + i * 20, 20);
        // An entry is 10 digits, a space, 5 digits, a space and the type letter, which puts the
        // letter at index 17. Entries not in use are passed over here and copied unchanged into
        // the new table.
        if (entry.size() != 20 || entry.at(17) != 'n')
            continue;
        const qsizetype offset = entry.left(10).toLongLong(&ok);
        if (!ok || offset <= 0 || offset >= xref)
            return {};
        objects.push_back({int(i), offset, {}});
    }
    // An object's end is known only from the start of the next one, and object numbers need not
    // follow the order in the file.
    std::sort(objects.begin(), objects.end(), [](const Object &a, const Object &b) { return a.offset < b.offset; });
    for (size_t i = 0; i < objects.size(); ++i) {
        const qsizetype end = i + 1 < objects.size() ? objects[i + 1].offset : xref;
        objects[i].bytes = pdf.mid(objects[i].offset, end - objects[i].offset);
        // Each slice must open with its own number and generation 0; a wrong offset would
        // otherwise cut objects in the wrong places.
        if (!objects[i].bytes.startsWith(QByteArray::number(objects[i].number) + " 0 obj\n"))
            return {};
    }
    // Built after the sort, since it stores positions in the sorted vector.
    QMap<int, size_t> byNumber;
    for (size_t i = 0; i < objects.size(); ++i)
        byNumber.insert(objects[i].number, i);

    // The images to re-encode, found in order; the work on their bytes runs on several threads.
    struct Image {
        size_t object;
        int width;
        int height;
        int lengthObject;
        qsizetype dataStart;
        qsizetype length;
        // Stays empty when encoding fails, and the original data is then kept. Each worker writes
        // this only for the images it took.
        QByteArray g4;
    };
    std::vector<Image> images;
    for (size_t index = 0; index < objects.size(); ++index) {
        const Object &object = objects[index];
        // The dictionary stands at the start, so 400 bytes are enough and the pixel data is not
        // converted. Latin-1 gives one character per byte, which lets the match length serve as a
        // byte offset below.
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
        const qsizetype dataStart = m.capturedLength(0);
        if (length <= 0 || dataStart + length > object.bytes.size())
            continue;
        // The unpacked size has to fit the four-byte size that goes ahead of the zlib data and
        // stay below 2^31.
        if (qint64((width + 7) / 8) * height > (qint64(1) << 31) - 8)
            continue;
        images.push_back({index, width, height, lengthObject, dataStart, length, {}});
    }
    {
        // libtiff's handlers are global to the process, so they are set before the threads start
        // and put back after the last one has joined.
        const TIFFErrorHandler oldError = TIFFSetErrorHandler(quiet);
        const TIFFErrorHandler oldWarning = TIFFSetWarningHandler(quiet);
        // Each next++ hands out a different index, so no two workers take the same image.
        std::atomic<size_t> next {0};
        auto work = [&] {
            for (size_t i = next++; i < images.size(); i = next++) {
                Image &image = images[i];
                const int bytesPerLine = (image.width + 7) / 8;
                const qint64 expected = qint64(bytesPerLine) * image.height;
                // qUncompress reads the size ahead of the zlib stream, big-endian.
                QByteArray packed(4, '\0');
                // A 2480 x 3508 image has 310 bytes per line and 1087480 in all, which gives the
                // bytes 00 10 97 F8.
                packed[0] = char((expected >> 24) & 0xff);
                packed[1] = char((expected >> 16) & 0xff);
                packed[2] = char((expected >> 8) & 0xff);
                packed[3] = char(expected & 0xff);
                packed += objects[image.object].bytes.mid(image.dataStart, image.length);
                const QByteArray rows = qUncompress(packed);
                if (rows.size() == expected)
                    image.g4 = encodeG4(rows, image.width, image.height, bytesPerLine);
            }
        };
        // hardware_concurrency may report 0, hence the lower bound. The calling thread is one of
        // the workers: 3 images on 8 cores start 2 threads, and no images start none.
        const size_t workers = std::min<size_t>(images.size(), std::clamp(std::thread::hardware_concurrency(), 1u, 8u));
        std::vector<std::thread> threads;
        for (size_t i = 1; i < workers; ++i)
            threads.emplace_back(work);
        work();
        for (std::thread &t : threads)
            t.join();
        TIFFSetErrorHandler(oldError);
        TIFFSetWarningHandler(oldWarning);
    }
    bool changed = false;
    QMap<int, qsizetype> newLengths;
    for (const Image &image : images) {
        if (image.g4.isEmpty() || image.g4.size() >= image.length)
            continue;
        Object &object = objects[image.object];
        const int width = image.width;
        const int height = image.height;
        const int lengthObject = image.lengthObject;
        const QByteArray &g4 = image.g4;
        const qsizetype dataStart = image.dataStart;
        const qsizetype length = image.length;
        // /K -1 selects group 4, and /Columns must be given because the decoder's default width is
        // 1728. /Length still points to the same object, whose number is replaced further down.
        const QByteArray head = QByteArray::number(object.number)
            + " 0 obj\n<<\n/Type /XObject\n/Subtype /Image\n/Width " + QByteArray::number(width) + "\n/Height "
            + QByteArray::number(height) + "\n/BitsPerComponent 1\n/ColorSpace /DeviceGray\n/Length "
            + QByteArray::number(lengthObject) + " 0 R\n/Filter /CCITTFaxDecode\n/DecodeParms << /K -1 /Columns "
            + QByteArray::number(width) + " /Rows " + QByteArray::number(height) + " >>\n>>\nstream\n";
        // dataStart and length describe the old bytes, so the tail with "endstream" and "endobj"
        // is cut from them before they are replaced.
        object.bytes = head + g4 + object.bytes.mid(dataStart + length);
        newLengths.insert(lengthObject, g4.size());
        changed = true;
    }
    if (!changed)
        return {};
    for (auto it = newLengths.cbegin(); it != newLengths.cend(); ++it)
        objects[byNumber.value(it.key())].bytes
            = QByteArray::number(it.key()) + " 0 obj\n" + QByteArray::number(it.value()) + "\nendobj\n";

    QByteArray out = pdf.left(objects.front().offset);
    // Indexed by object number; 0 marks an object that is not in use, as no object can start at
    // offset 0 here.
    std::vector<qsizetype> offsets(size_t(count), 0);
    for (const Object &object : objects) {
        offsets[size_t(object.number)] = out.size();
        out += object.bytes;
    }
    const qsizetype newXref = out.size();
    out += "xref\n0 " + QByteArray::number(count) + "\n0000000000 65535 f \n";
    for (qsizetype i = 1; i < count; ++i) {
        if (offsets[size_t(i)] == 0) {
            out += pdf.mid(tableLine + 1 + i * 20, 20);
            continue;
        }
        // Entries must stay exactly 20 bytes long: offset 1234 becomes "0000001234 00000 n \n".
        out += QByteArray::number(offsets[size_t(i)]).rightJustified(10, '0') + " 00000 n \n";
    }
    // The trailer can be copied as it is, because neither the object numbers nor their count
    // changed.
    out += pdf.mid(trailer, startxref - trailer);
    out += "startxref\n" + QByteArray::number(newXref) + "\n%%EOF\n";
    return out;
}

bool PdfG4Images::rewriteFile(const QString &path)
{
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly))
        return false;
    const QByteArray rewritten = rewrite(in.readAll());
    in.close();
    if (rewritten.isEmpty())
        return false;
    QSaveFile out(path);
    // Returning before commit makes QSaveFile discard its temporary file, so a failed write leaves
    // the original in place.
    if (!out.open(QIODevice::WriteOnly) || out.write(rewritten) != rewritten.size())
        return false;
    return out.commit();
}

} // namespace scrivio
