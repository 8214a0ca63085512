/*
 * Lets libtiff use a byte array as its file. open passes the object itself as the client handle;
 * the callbacks that need it cast it back and share one array and one position, so reads, writes
 * and seeks follow each other as on a descriptor.
 */
#include "TiffMemoryStream.h"

#include <cstring>

namespace scrivio
{

TIFF *TiffMemoryStream::open(const char *mode)
{
    mPos = 0;
    return TIFFClientOpen("memory",
        mode,
        static_cast<thandle_t>(this),
        &readProc,
        &writeProc,
        &seekProc,
        &closeProc,
        &sizeProc,
        &mapProc,
        &unmapProc);
}

tmsize_t TiffMemoryStream::readProc(thandle_t handle, void *buffer, tmsize_t size)
{
    auto *self = static_cast<TiffMemoryStream *>(handle);
    if (size <= 0 || self->mPos >= self->mData.size())
        return 0;
    const qint64 n = std::min<qint64>(size, self->mData.size() - self->mPos);
    std::memcpy(buffer, self->mData.constData() + self->mPos, size_t(n));
    self->mPos += n;
    return tmsize_t(n);
}

tmsize_t TiffMemoryStream::writeProc(thandle_t handle, void *buffer, tmsize_t size)
{
    auto *self = static_cast<TiffMemoryStream *>(handle);
    if (size <= 0)
        return 0;
    // A write past the end grows the array and fills the gap with zeros: 4 bytes written at
    // position 14 of a 10-byte array make it 18 long.
    const qint64 end = self->mPos + size;
    if (end > self->mData.size())
        self->mData.resize(end, '\0');
    std::memcpy(self->mData.data() + self->mPos, buffer, size_t(size));
    self->mPos = end;
    return size;
}

toff_t TiffMemoryStream::seekProc(thandle_t handle, toff_t offset, int whence)
{
    auto *self = static_cast<TiffMemoryStream *>(handle);
    qint64 base = 0;
    if (whence == SEEK_CUR)
        base = self->mPos;
    else if (whence == SEEK_END)
        base = self->mData.size();
    // The cast turns an offset such as -4 from its unsigned form back into a step backwards. A
    // target past the end is allowed.
    const qint64 target = base + qint64(offset);
    if (target < 0)
        return toff_t(-1);
    self->mPos = target;
    return toff_t(target);
}

int TiffMemoryStream::closeProc(thandle_t)
{
    // Nothing is freed, so data() still holds the file after TIFFClose.
    return 0;
}

toff_t TiffMemoryStream::sizeProc(thandle_t handle)
{
    return toff_t(static_cast<TiffMemoryStream *>(handle)->mData.size());
}

int TiffMemoryStream::mapProc(thandle_t, void **, toff_t *)
{
    // Zero means no mapping; libtiff then reads through readProc.
    return 0;
}

void TiffMemoryStream::unmapProc(thandle_t, void *, toff_t)
{
}

} // namespace scrivio
