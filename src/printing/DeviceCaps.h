#pragma once

#include <QString>

class QPrinter;

namespace scrivio
{

// The capabilities of a printer device context, as the printing code asks for them: resolution
// in pixels per inch, the printable area in device pixels and millimetres, the paper in device
// pixels and the offset of the printable area from the paper's top-left corner. A device context
// that is not open has all values 0.
struct DeviceCaps {
    qint32 LogPixels_X = 0;
    qint32 LogPixels_Y = 0;
    qint32 Horz_Res = 0; // printable width, device pixels
    qint32 Vert_Res = 0; // printable height, device pixels
    qint32 Horz_Size = 0; // printable width, millimetres
    qint32 Vert_Size = 0; // printable height, millimetres
    qint32 Physical_Width = 0; // paper width, device pixels
    qint32 Physical_Height = 0; // paper height, device pixels
    qint32 PhysicalOffset_X = 0; // paper's left edge to the printable area, device pixels
    qint32 PhysicalOffset_Y = 0; // paper's top edge to the printable area, device pixels

    // 56.7 twips are taken per millimetre, exactly that constant.
    static constexpr double kTwipsPerMillimetre = 56.7;

    // Read from the printer's page layout and paint-device metrics (the painter's origin is the
    // top-left corner of the printable area).
    static DeviceCaps fromPrinter(const QPrinter &printer);

    // Horz_Size * 56.7 / Horz_Res; a zero pixel count is error 11 (division by zero).
    double TwipsPerPixelX() const;
    // Vert_Size * 56.7 / Vert_Res; a zero pixel count is error 11.
    double TwipsPerPixelY() const;

    // The capability dump: "Caps for Printer-> " + device name, then one "Name = value" line per
    // capability and the two twips ratios, every line ended by CR LF. A value that cannot be
    // computed leaves its line out.
    QString capsText(const QString &deviceName) const;

    // A double as the platform writes it in text: up to 15 significant digits, no trailing zeros.
    static QString doubleText(double value);

    bool operator==(const DeviceCaps &) const = default;
};

} // namespace scrivio
