/*
 * Serves the bytes of one page from a descriptor or from memory, with a leading part of them
 * reversed on the way out. reverseLeadingBytes() only sets the length of that part and has to come
 * before the first read(); read() then maps each served range to stored ranges, which readStored()
 * fetches.
 */
#include "PageSource.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <unistd.h>
#include <utility>

namespace scrivio
{

PageSource PageSource::fromFile(int fd, qint64 size)
{
    PageSource source;
    source.mFd = fd;
    source.mSize = std::max<qint64>(0, size);
    return source;
}

PageSource PageSource::fromBytes(QByteArray bytes)
{
    PageSource source;
    source.mSize = bytes.size();
    source.mBytes = std::move(bytes);
    return source;
}

PageSource::~PageSource()
{
    if (mFd >= 0)
        ::close(mFd);
}

// The source is left with descriptor -1, so its destructor does not close the file the new object
// now owns.
PageSource::PageSource(PageSource &&other) noexcept
    : mFd(std::exchange(other.mFd, -1))
    , mBytes(std::move(other.mBytes))
    , mSize(std::exchange(other.mSize, 0))
    , mPrefix(std::exchange(other.mPrefix, 0))
{
}

PageSource &PageSource::operator=(PageSource &&other) noexcept
{
    if (this != &other) {
        if (mFd >= 0)
            ::close(mFd);
        mFd = std::exchange(other.mFd, -1);
        mBytes = std::move(other.mBytes);
        mSize = std::exchange(other.mSize, 0);
        mPrefix = std::exchange(other.mPrefix, 0);
    }
    return *this;
}

void PageSource::reverseLeadingBytes(qint32 encBytes)
{
    mPrefix = encBytes == -1 ? mSize : std::clamp<qint64>(encBytes, 0, mSize);
}

qint64 PageSource::readStored(qint64 offset, char *out, qint64 length) const
{
    if (mFd < 0) {
        std::memcpy(out, mBytes.constData() + offset, size_t(length));
        return length;
    }
    qint64 done = 0;
    while (done < length) {
        // pread() takes its own offset and leaves the file position alone, so concurrent reads do
        // not disturb each other.
        const ssize_t n = ::pread(mFd, out + done, size_t(length - done), off_t(offset + done));
        if (n < 0 && errno == EINTR)
            continue;
        // Zero means that the file ended before its recorded size, which counts as a failure like
        // a read error.
        if (n <= 0)
            return -1;
        done += n;
    }
    return done;
}

qint64 PageSource::read(qint64 offset, char *out, qint64 length) const
{
    if (offset < 0 || offset >= mSize || length <= 0)
        return 0;
    length = std::min(length, mSize - offset);
    qint64 done = 0;
    // With a prefix of 10 in a page of 20, a read of 8 bytes at offset 4 takes stored bytes 0 to 5
    // reversed, then bytes 10 and 11 as they are.
    if (offset < mPrefix) {
        // Served bytes [offset, offset + n) of the reversed prefix are the stored bytes
        // [prefix - offset - n, prefix - offset), back to front.
        const qint64 n = std::min(length, mPrefix - offset);
        if (readStored(mPrefix - offset - n, out, n) != n)
            return -1;
        std::reverse(out, out + n);
        done = n;
    }
    if (done < length && readStored(offset + done, out + done, length - done) != length - done)
        return -1;
    return length;
}

} // namespace scrivio
