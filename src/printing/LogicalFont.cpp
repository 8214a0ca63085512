/*
 * Turns a size in points into a pixel height for one device and builds the matching QFont; the
 * height is negative for a positive size, so lineHeight and toQFont take its absolute value.
 */
#include "LogicalFont.h"

#include "Conversions.h"

#include <algorithm>
#include <cstdlib>

namespace scrivio
{

LogicalFont LogicalFont::make(
    qint16 points, const QString &faceName, qint32 weight, qint32 flags, double twipsPerPixelY)
{
    LogicalFont font;
    const qint16 twips = conv::toInt16(double(points) * 20);
    // For 12 points at 2.4 twips per pixel: -240 / 2.4 gives -100.
    font.height = conv::toInt32(-double(twips) / twipsPerPixelY);
    font.weight = weight;
    font.italic = (flags & kItalic) != 0;
    font.strikeOut = (flags & kStrikeOut) != 0;
    font.underline = (flags & kUnderline) != 0;
    font.faceName = faceName.left(kMaxFaceName);
    return font;
}

qint16 LogicalFont::lineHeight() const
{
    return conv::toInt16(std::abs(double(height)));
}

QFont LogicalFont::toQFont() const
{
    QFont font(faceName);
    // setPixelSize does not accept 0, so a height rounded to 0 keeps Qt's default size.
    if (height != 0)
        font.setPixelSize(std::abs(height));
    // Qt weights use the same 1..1000 scale (400 normal, 700 bold); 0 asks for the default.
    font.setWeight(weight == 0 ? QFont::Normal : QFont::Weight(std::clamp(weight, 1, 1000)));
    font.setItalic(italic);
    font.setStrikeOut(strikeOut);
    font.setUnderline(underline);
    return font;
}

} // namespace scrivio
