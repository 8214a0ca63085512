#pragma once

#include <QByteArray>

namespace scrivio
{

// The bytes of one page as they go out: an open page file read piece by piece, or a page made in
// memory (a page of a multi-page TIFF), with the payload rule applied as the pieces are read: the
// first `prefix` bytes of the page come out in reverse order. So a page is never held whole for
// sending, and the file's bytes are never copied to be scrambled. Move-only; owns its descriptor.
class PageSource
{
public:
    PageSource() = default;
    // Takes ownership of fd, a regular file of `size` bytes.
    static PageSource fromFile(int fd, qint64 size);
    static PageSource fromBytes(QByteArray bytes);
    ~PageSource();
    PageSource(PageSource &&other) noexcept;
    PageSource &operator=(PageSource &&other) noexcept;
    PageSource(const PageSource &) = delete;
    PageSource &operator=(const PageSource &) = delete;

    qint64 size() const { return mSize; }

    // The payload rule of the wire format: the first encBytes bytes reversed; all of them for -1 or
    // for more than the page holds; none for 0 or any other negative number.
    void reverseLeadingBytes(qint32 encBytes);

    // Copies the served bytes [offset, offset + length) into out (clipped to the page) and returns
    // how many were copied; -1 when the file can no longer be read (or has become shorter).
    // Safe to call from several threads at once.
    qint64 read(qint64 offset, char *out, qint64 length) const;

private:
    qint64 readStored(qint64 offset, char *out, qint64 length) const;

    int mFd = -1;
    QByteArray mBytes;
    qint64 mSize = 0;
    qint64 mPrefix = 0;
};

} // namespace scrivio
