#pragma once

#include <QFont>
#include <QString>

namespace scrivio
{

// The font the printer wrapper's SetFont describes: a character height in printer device pixels
// worked out from a size in points and the device's twips per pixel, a weight, three style
// flags and a face name.
struct LogicalFont {
    // Style flags of SetFont.
    static constexpr qint32 kItalic = 1;
    static constexpr qint32 kStrikeOut = 2;
    static constexpr qint32 kUnderline = 4;
    static constexpr qsizetype kMaxFaceName = 31;

    qint32 height = 0; // negative: character height without internal leading, device pixels
    qint32 weight = 0; // 0 is the device's default weight, 400 normal, 700 bold
    bool italic = false;
    bool strikeOut = false;
    bool underline = false;
    QString faceName;

    // height = -(points * 20) / twipsPerPixelY, rounded halves to even. points * 20 is formed in
    // 16 bits, so sizes above 1638 points are error 6; a result beyond 32 bits is error 6 too.
    static LogicalFont make(qint16 points, const QString &faceName, qint32 weight, qint32 flags, double twipsPerPixelY);

    // The absolute height, the line height of text written in this font (16 bits, error 6 beyond).
    qint16 lineHeight() const;

    // The Qt font for a painter on the printer: pixel size = |height| in device pixels.
    QFont toQFont() const;
};

} // namespace scrivio
