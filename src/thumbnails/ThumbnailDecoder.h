#pragma once

#include "PlatformError.h"

#include <QByteArray>
#include <QImage>
#include <QObject>
#include <QSize>
#include <QThreadPool>

#include <atomic>
#include <functional>
#include <optional>

namespace scrivio
{

// Decodes page images and fits them into a thumbnail box on a small pool of worker threads. The
// work touches only the bytes it is given and its own scaler; each result comes back as a value
// on the thread that owns the decoder, through the callback given with the page. Results of work
// submitted before discardPending() are dropped, as are those still running at destruction.
class ThumbnailDecoder : public QObject
{
    Q_OBJECT
public:
    // The fitted page, or the error the decode raised (the image is then null).
    struct Result {
        QImage image;
        std::optional<PlatformError> error;
    };
    using Done = std::function<void(const Result &)>;

    explicit ThumbnailDecoder(QObject *parent = nullptr);
    ~ThumbnailDecoder() override;

    void submit(QByteArray bytes, QSize box, Done done);
    void discardPending();
    // Submissions whose result has not been delivered or dropped yet.
    int pendingCount() const { return mPending; }
    // Called on the owning thread each time the last outstanding submission is delivered or dropped.
    void setOnSettled(std::function<void()> settled) { mSettled = std::move(settled); }

    // The work of one submission, on the calling thread.
    static Result decode(const QByteArray &bytes, QSize box);

private:
    QThreadPool mPool;
    std::atomic<quint64> mGeneration {0};
    int mPending = 0;
    std::function<void()> mSettled;
};

} // namespace scrivio
