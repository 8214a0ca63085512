#include "PdfPageImages.h"

#include "PdfG4Images.h"

#include <QBuffer>
#include <QPainter>
#include <QPdfWriter>
#include <QRandomGenerator>
#include <QThread>
#include <QtEndian>

#include <algorithm>
#include <cstring>
#include <memory>

namespace scrivio
{

namespace
{

    constexpr int kTagBytes = 8;

    bool blackIsZero(const QImage &mono)
    {
        // Only entry 0 is compared, its alpha forced opaque; entry 1 is taken to be the other
        // colour.
        return (mono.color(0) | 0xff000000) == qRgb(0, 0, 0);
    }

} // namespace

PdfPageImages::PdfPageImages()
    : mTag(kTagBytes, Qt::Uninitialized)
{
    mPool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, 8));
    const quint64 tag = QRandomGenerator::global()->generate64();
    qToLittleEndian(tag, mTag.data());
}

PdfPageImages::~PdfPageImages()
{
    mPool.waitForDone();
}

QImage PdfPageImages::add(const QImage &mono, const QByteArray &groupFour)
{
    if (mono.format() != QImage::Format_Mono || mono.colorCount() != 2)
        return {};
    QImage standIn(kStandInWidth, 1, QImage::Format_Mono);
    if (standIn.isNull())
        return {};
    // Black first and white second: the layout Qt's PDF engine writes as a plain 1-bit image.
    standIn.setColorTable({qRgb(0, 0, 0), qRgb(255, 255, 255)});
    // Bytes 0 to 7 carry the tag and bytes 8 to 15 the image's number, filling the 128 pixels; the
    // third image stores 2.
    uchar *row = standIn.scanLine(0);
    std::memset(row, 0, size_t(standIn.bytesPerLine()));
    std::memcpy(row, mTag.constData(), kTagBytes);
    qToLittleEndian(quint64(mWork.size()), row + kTagBytes);

    const size_t running = size_t(2 * mPool.maxThreadCount());
    // With 4 threads the limit is 8, so the ninth image waits for the first. wait() needs a future
    // that take has not emptied, so images are added before any is taken.
    while (mWork.size() - mOldestRunning >= running) {
        mWork[mOldestRunning].wait();
        ++mOldestRunning;
    }
    auto promise = std::make_shared<std::promise<Encoded>>();
    std::future<Encoded> work = promise->get_future();
    // Room first, so that no work starts whose result would have nowhere to go.
    mWork.reserve(mWork.size() + 1);
    mPool.start([promise, mono, groupFour] {
        Encoded result;
        try {
            result = encode(mono, groupFour);
        } catch (...) {
            // The promise is fulfilled even on failure, so take gets an empty result instead of an
            // exception.
            result = Encoded {};
        }
        promise->set_value(std::move(result));
    });
    mWork.push_back(std::move(work));
    return standIn;
}

qsizetype PdfPageImages::indexOf(const QByteArray &standInRow) const
{
    // The exact length also keeps the 8-byte read after the tag within the row.
    if (standInRow.size() != kStandInWidth / 8 || !standInRow.startsWith(mTag))
        return -1;
    const quint64 index = qFromLittleEndian<quint64>(standInRow.constData() + kTagBytes);
    return index < mWork.size() ? qsizetype(index) : -1;
}

PdfPageImages::Encoded PdfPageImages::take(qsizetype i)
{
    // get() leaves the future invalid, so a second take of the same image returns an empty result.
    if (i < 0 || size_t(i) >= mWork.size() || !mWork[size_t(i)].valid())
        return {};
    return mWork[size_t(i)].get();
}

bool PdfPageImages::fitsQtsWriter()
{
    static const bool fits = [] {
        QImage mono(8, 8, QImage::Format_Mono);
        if (mono.isNull())
            return false;
        mono.setColorTable({qRgb(255, 255, 255), qRgb(0, 0, 0)});
        mono.fill(0);
        QByteArray pdf;
        PdfPageImages probe;
        {
            // The painter must end before rewrite reads the bytes, hence the inner scope; the
            // probe outlives it because rewrite still needs its data.
            QBuffer buffer(&pdf);
            buffer.open(QIODevice::WriteOnly);
            QPdfWriter writer(&buffer);
            QPainter painter(&writer);
            painter.drawImage(QRectF(0, 0, 100, 100), probe.add(mono, {}));
        }
        return !PdfG4Images::rewrite(pdf, &probe).isEmpty();
    }();
    return fits;
}

PdfPageImages::Encoded PdfPageImages::encode(const QImage &mono, const QByteArray &groupFour)
{
    Encoded result;
    result.width = mono.width();
    result.height = mono.height();
    const int bytesPerLine = (result.width + 7) / 8;
    const qint64 rowBytes = qint64(bytesPerLine) * result.height;
    const bool kept = !groupFour.isEmpty() && PdfG4Images::decodesTo(groupFour, mono);
    // Where group 4 takes at most a sixteenth of the rows' bytes (as on most scanned pages), what
    // Flate could save is small next to what trying it costs: group 4 it is.
    if (kept && qint64(groupFour.size()) * 16 <= rowBytes) {
        result.data = groupFour;
        result.groupFour = true;
        return result;
    }
    // The rows packed, 0 for black, as both encodings take them.
    QByteArray rows(qsizetype(rowBytes), Qt::Uninitialized);
    const bool invert = !blackIsZero(mono);
    for (int y = 0; y < result.height; ++y) {
        // QImage pads scan lines to 4 bytes, so rows are copied singly: 10 pixels take 2 bytes
        // here but 4 there.
        const uchar *in = mono.constScanLine(y);
        auto *out = reinterpret_cast<uchar *>(rows.data()) + qsizetype(y) * bytesPerLine;
        if (invert) {
            for (int i = 0; i < bytesPerLine; ++i)
                out[i] = uchar(~in[i]);
        } else {
            std::memcpy(out, in, size_t(bytesPerLine));
        }
    }
    const QByteArray g4 = kept ? groupFour : PdfG4Images::encodeG4(rows, result.width, result.height, bytesPerLine);
    if (!g4.isEmpty() && qint64(g4.size()) * 16 <= rowBytes) {
        result.data = g4;
        result.groupFour = true;
        return result;
    }
    // qCompress puts the length ahead of the zlib stream that Flate is.
    QByteArray flate = qCompress(rows);
    flate = flate.size() > 4 ? flate.mid(4) : QByteArray();
    // On equal sizes Flate wins; if both attempts failed, data stays empty while width and height
    // remain set.
    if (!g4.isEmpty() && (flate.isEmpty() || g4.size() < flate.size())) {
        result.data = g4;
        result.groupFour = true;
    } else {
        result.data = flate;
    }
    return result;
}

} // namespace scrivio
