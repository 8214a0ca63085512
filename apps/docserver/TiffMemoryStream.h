#pragma once

#include <QByteArray>

#include <tiffio.h>

namespace scrivio
{

// A TIFF file held in memory, opened through libtiff's client I/O: for reading a page that came
// over the wire or for writing one that will be sent. The stream must outlive the TIFF handle.
class TiffMemoryStream
{
public:
    TiffMemoryStream() = default;
    explicit TiffMemoryStream(QByteArray data)
        : mData(std::move(data))
    {
    }
    TiffMemoryStream(const TiffMemoryStream &) = delete;
    TiffMemoryStream &operator=(const TiffMemoryStream &) = delete;

    // mode as for TIFFOpen ("r", "w", ...); nullptr when libtiff refuses the data.
    TIFF *open(const char *mode);
    const QByteArray &data() const { return mData; }

private:
    static tmsize_t readProc(thandle_t handle, void *buffer, tmsize_t size);
    static tmsize_t writeProc(thandle_t handle, void *buffer, tmsize_t size);
    static toff_t seekProc(thandle_t handle, toff_t offset, int whence);
    static int closeProc(thandle_t handle);
    static toff_t sizeProc(thandle_t handle);
    static int mapProc(thandle_t handle, void **base, toff_t *size);
    static void unmapProc(thandle_t handle, void *base, toff_t size);

    QByteArray mData;
    qint64 mPos = 0;
};

} // namespace scrivio
