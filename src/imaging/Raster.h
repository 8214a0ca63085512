#pragma once

#include "PlatformError.h"

#include <QByteArray>
#include <QImage>
#include <QString>

namespace scrivio
{

// Error numbers the raster component raises for pages it cannot decode (source "Raster").
namespace rasterr
{
    // A failed allocation is the platform's out of memory (7), never a damaged file.
    inline constexpr qint32 kNoMemory = err::kOutOfMemory;
    inline constexpr qint32 kInvalidParameter = -2;
    inline constexpr qint32 kCorrupt = -7;
    inline constexpr qint32 kInvalidFormat = -9;
    inline constexpr qint32 kTooLarge = -13;
    inline constexpr qint32 kNoImage = -14;
} // namespace rasterr

// One decoded page. The pixels live in a QImage in one of four layouts:
// 1 bit per pixel as Format_Mono (most significant bit first, colour table of two entries),
// 8 bits as Format_Grayscale8 or Format_Indexed8, colour as Format_RGB32 (a decoded page's
// translucent parts are laid on white paper; Format_ARGB32 only from fromImage).
// bitsPerPixel() and the resolution are what the file stores, not the layout in memory.
class Raster
{
public:
    Raster() = default;

    // Decode from the bytes of an image file; the format is recognised from the bytes
    // (TIFF through libtiff, the other formats through Qt's readers). Throws PlatformError
    // with a raster error number for unknown, corrupt or truncated data and for images whose
    // decoding would take more than maxDecodedBytes(). On failure *this is left unchanged.
    //
    // previewWidth > 0 says the page will be shown at most that many pixels wide. A JPEG page at
    // least twice as wide is then decoded at 1/2, 1/4 or 1/8 of its size (the smallest that is
    // still previewWidth wide), which the JPEG decoder does at a fraction of the cost; the page's
    // own pixels are decoded only when something asks for image().
    void loadFromMemory(const QByteArray &bytes, int previewWidth = 0);
    // As loadFromMemory for the bytes of a file; a file that cannot be opened or read
    // throws the platform's file error (53 file not found, 75 path/file access error).
    void loadFromFile(const QString &path);

    // Empties the raster: hasImage() becomes false.
    void free();
    // A white 1-bit bitmap of the given size at 0 dpi. Throws kInvalidParameter for a
    // size below 1 and kTooLarge when its bits would exceed maxDecodedBytes().
    void createBitmap(int width, int height);
    // Rotates by hundredths of a degree; +9000 turns the page to the right (clockwise),
    // -9000 to the left. Other angles throw kInvalidParameter; an empty raster kNoImage.
    void rotate(int hundredthsOfDegree);

    bool hasImage() const { return !mSize.isEmpty(); }
    int width() const { return mSize.width(); }
    int height() const { return mSize.height(); }
    // Dots per inch as stored in the file (centimetre units converted). A TIFF without resolution
    // tags gives 0; the formats read through Qt give Qt's default (96) when they store none, so
    // callers that divide by the resolution must treat 0 as unknown.
    int xResolution() const { return mXDpi; }
    int yResolution() const { return mYDpi; }
    // Bits per pixel as stored (1, 4, 8, 16, 24, 32 ...); 0 without an image.
    int bitsPerPixel() const { return mBitsPerPixel; }
    // True when the file stored the pixels with lossy compression (JPEG, or TIFF with JPEG strips):
    // re-encoding them lossily loses nothing the file had.
    bool lossySource() const { return mLossy; }

    // The page's pixels (decoded here first when only a reduced decode was made).
    const QImage &image() const;
    // What to scale the page rectangle `source` from for an output of `size` pixels: the reduced
    // decode when it holds at least that many pixels there, else the page itself. sourceIn is
    // `source` in the pixels of the image returned.
    const QImage &pixelsFor(const QRect &source, const QSize &size, QRect &sourceIn) const;
    // True while the page's own pixels have not been decoded (a reduced decode stands in).
    bool isReduced() const { return mImage.isNull() && !mPreview.isNull(); }
    // Changes whenever the pixels change; views key their scaled copies on it.
    quint64 serial() const { return mSerial; }
    // Takes an already decoded image (used by thumbnails and tests); the stored bit depth is
    // taken from the image's format, the resolution from its dots per metre.
    static Raster fromImage(const QImage &image);

    // Budget for one decode, in bytes: the pixel buffers (and the decoder's own whole-image
    // buffers) that the size and layout a file declares will take, worked out before any of them
    // is allocated. Process-wide; a value below 1 restores the default of 512 MiB.
    static qint64 maxDecodedBytes();
    static void setMaxDecodedBytes(qint64 bytes);
    static constexpr qint64 kDefaultMaxDecodedBytes = qint64(512) << 20;
    // The bytes a decoded image of this size and layout holds.
    static qint64 imageBytes(qint64 width, qint64 height, QImage::Format format);
    // Throws kTooLarge when a decode of width × height that needs `bytes` exceeds the budget.
    static void checkBudget(qint64 width, qint64 height, qint64 bytes);

private:
    // Page size in pixels; mImage holds its pixels, or is null while mDeferred holds the bytes to
    // decode them from and mPreview a reduced decode.
    QSize mSize;
    mutable QImage mImage;
    mutable QByteArray mDeferred;
    QImage mPreview;
    int mXDpi = 0;
    int mYDpi = 0;
    int mBitsPerPixel = 0;
    bool mLossy = false;
    quint64 mSerial = 0;

    void adopt(QImage image, int bitsPerPixel, int xDpi, int yDpi, bool lossy = false);
};

} // namespace scrivio
