#include "ThumbnailDecoder.h"

#include "PageScaler.h"
#include "Raster.h"
#include "RasterImageList.h"

#include <algorithm>
#include <new>

namespace scrivio
{

namespace
{
    // Each worker holds one decoded page at a time: a few threads keep the cores busy without
    // holding many full pages at once.
    constexpr int kMaxWorkers = 4;
} // namespace

ThumbnailDecoder::ThumbnailDecoder(QObject *parent)
    : QObject(parent)
{
    mPool.setObjectName(QStringLiteral("thumbnailDecoders"));
    mPool.setMaxThreadCount(std::clamp(QThread::idealThreadCount(), 1, kMaxWorkers));
}

ThumbnailDecoder::~ThumbnailDecoder()
{
    mPool.clear();
    mPool.waitForDone();
}

ThumbnailDecoder::Result ThumbnailDecoder::decode(const QByteArray &bytes, QSize box)
{
    Result result;
    try {
        // A JPEG page more than twice as wide as the box is decoded at 1/2, 1/4 or 1/8 of its size,
        // at a fraction of the cost of the full decode; other pages come whole. The reduced page
        // is at least as wide as the box, so on paper it is at least as large as the thumbnail
        // both ways, whichever way the page's shape fits the box: the thumbnail is made from it.
        Raster raster;
        raster.loadFromMemory(bytes, box.width());
        QRect from;
        const QImage &pixels = raster.pixelsFor(QRect(0, 0, raster.width(), raster.height()), QSize(1, 1), from);
        PageScaler scaler;
        result.image = RasterImageList::fitted(pixels, box, scaler);
        // A page already inside the box shares the raster's pixels; the copy is its own.
        result.image.detach();
    } catch (const PlatformError &e) {
        result.error = e;
    } catch (const std::bad_alloc &) {
        result.error = PlatformError(1, QStringLiteral("Error allocating memory for image."));
    }
    return result;
}

void ThumbnailDecoder::submit(QByteArray bytes, QSize box, Done done)
{
    ++mPending;
    const quint64 generation = mGeneration.load();
    // The decoder outlives every task (its destructor waits for them), and a queued call goes
    // with the decoder when it is destroyed first.
    mPool.start([this, generation, bytes = std::move(bytes), box, done = std::move(done)]() mutable {
        Result result;
        if (generation == mGeneration.load())
            result = decode(bytes, box);
        bytes = QByteArray();
        QMetaObject::invokeMethod(
            this,
            [this, generation, result = std::move(result), done = std::move(done)] {
                --mPending;
                if (generation == mGeneration.load())
                    done(result);
                if (mPending == 0 && mSettled)
                    mSettled();
            },
            Qt::QueuedConnection);
    });
}

void ThumbnailDecoder::discardPending()
{
    ++mGeneration;
}

} // namespace scrivio
