#pragma once

// libtiff on its own, the reference the page decodes are measured against: open the bytes in
// memory and decode every strip into one buffer, nothing else.
#include <QByteArray>

#include <algorithm>
#include <cstring>
#include <tiffio.h>
#include <vector>

namespace scrivio::bench
{

namespace bare
{
    struct Mem {
        const QByteArray *bytes;
        toff_t pos = 0;
    };
    inline tmsize_t read(thandle_t h, void *buf, tmsize_t n)
    {
        auto *m = static_cast<Mem *>(h);
        n = std::min<tmsize_t>(n, tmsize_t(m->bytes->size()) - tmsize_t(m->pos));
        std::memcpy(buf, m->bytes->constData() + m->pos, size_t(n));
        m->pos += toff_t(n);
        return n;
    }
    inline tmsize_t write(thandle_t, void *, tmsize_t)
    {
        return -1;
    }
    inline toff_t seek(thandle_t h, toff_t off, int whence)
    {
        auto *m = static_cast<Mem *>(h);
        m->pos = (whence == SEEK_SET ? 0 : whence == SEEK_CUR ? m->pos : toff_t(m->bytes->size())) + off;
        return m->pos;
    }
    inline int close(thandle_t)
    {
        return 0;
    }
    inline toff_t size(thandle_t h)
    {
        return toff_t(static_cast<Mem *>(h)->bytes->size());
    }
    inline int map(thandle_t h, void **base, toff_t *size)
    {
        auto *m = static_cast<Mem *>(h);
        *base = const_cast<char *>(m->bytes->constData());
        *size = toff_t(m->bytes->size());
        return 1;
    }
    inline void unmap(thandle_t, void *, toff_t)
    {
    }
} // namespace bare

// Decodes the first page of the TIFF bytes into pixels; false when libtiff refuses them.
inline bool bareLibtiffDecode(const QByteArray &bytes, std::vector<unsigned char> &pixels)
{
    bare::Mem mem {&bytes};
    TIFF *tif = TIFFClientOpen(
        "bare", "r", &mem, bare::read, bare::write, bare::seek, bare::close, bare::size, bare::map, bare::unmap);
    if (!tif)
        return false;
    const tmsize_t stripSize = TIFFStripSize(tif);
    const tstrip_t strips = TIFFNumberOfStrips(tif);
    pixels.resize(size_t(stripSize) * strips);
    for (tstrip_t s = 0; s < strips; ++s)
        TIFFReadEncodedStrip(tif, s, pixels.data() + size_t(s) * size_t(stripSize), stripSize);
    TIFFClose(tif);
    return true;
}

} // namespace scrivio::bench
