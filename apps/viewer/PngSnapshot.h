#pragma once

#include <QString>

class QImage;

namespace scrivio
{

// Writes a snapshot (a widget's grabbed picture) as a PNG file quickly: 8-bit RGB, or RGBA when some
// pixel is not opaque, rows unfiltered and deflated at zlib's fastest level. The pixels are kept
// exactly; only the file is larger than a slow encoder's would be.
class PngSnapshot
{
public:
    // False with the reason in why when the file cannot be written; a file the failed write made is
    // removed.
    static bool write(const QImage &image, const QString &path, QString *why = nullptr);
};

} // namespace scrivio
