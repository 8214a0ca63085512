/*
 * Copies a printer's metrics into plain numbers, derives the size of a pixel in twips from them
 * and writes them all as text. fromPrinter takes a snapshot, so a later change to the printer does
 * not show in it. The ratios are worked out at each call and throw while their pixel count is
 * zero, as in a default-constructed object; capsText catches that and still returns the other
 * lines.
 */
#include "DeviceCaps.h"

#include "Conversions.h"
#include "PlatformError.h"

#include <QPrinter>

#include <cmath>

namespace scrivio
{

namespace
{

    constexpr qint32 kDivisionByZero = 11;

    double twipsPerPixel(qint32 millimetres, qint32 pixels)
    {
        // Floating-point division would give infinity or NaN here instead of an error, so zero is
        // caught first.
        if (pixels == 0)
            throw PlatformError(kDivisionByZero, QStringLiteral("Division by zero"));
        // The constant makes the product a double, so the fraction is kept: 210 mm over 4960
        // pixels is 11907 / 4960, about 2.4 twips.
        return millimetres * DeviceCaps::kTwipsPerMillimetre / pixels;
    }

} // namespace

DeviceCaps DeviceCaps::fromPrinter(const QPrinter &printer)
{
    DeviceCaps caps;
    const QRectF paint = printer.pageRect(QPrinter::DevicePixel);
    const QRectF paper = printer.paperRect(QPrinter::DevicePixel);
    caps.LogPixels_X = printer.logicalDpiX();
    caps.LogPixels_Y = printer.logicalDpiY();
    caps.Horz_Res = printer.width();
    caps.Vert_Res = printer.height();
    caps.Horz_Size = printer.widthMM();
    caps.Vert_Size = printer.heightMM();
    caps.Physical_Width = conv::toInt32(paper.width());
    caps.Physical_Height = conv::toInt32(paper.height());
    // Both rectangles are in device pixels, so they can be subtracted: paper starting at 0 and a
    // printable area starting at 100 give an offset of 100.
    caps.PhysicalOffset_X = conv::toInt32(paint.left() - paper.left());
    caps.PhysicalOffset_Y = conv::toInt32(paint.top() - paper.top());
    return caps;
}

double DeviceCaps::TwipsPerPixelX() const
{
    return twipsPerPixel(Horz_Size, Horz_Res);
}

double DeviceCaps::TwipsPerPixelY() const
{
    return twipsPerPixel(Vert_Size, Vert_Res);
}

QString DeviceCaps::doubleText(double value)
{
    if (std::isnan(value) || std::isinf(value))
        return QString::number(value);
    QString text = QString::number(value, 'g', 15);
    // 'g' switches to an exponent for large magnitudes; write those the platform's way (1E+20).
    const qsizetype e = text.indexOf(QLatin1Char('e'));
    if (e >= 0) {
        QString mantissa = text.left(e);
        QString exponent = text.mid(e + 1);
        // The sign is set aside so that the padding counts digits only: "1e+20" splits into "1",
        // "+" and "20" and is joined again as "1E+20".
        const QChar sign = exponent.front();
        exponent.remove(0, 1);
        while (exponent.size() < 2)
            exponent.prepend(QLatin1Char('0'));
        text = mantissa + QLatin1Char('E') + sign + exponent;
    }
    return text;
}

QString DeviceCaps::capsText(const QString &deviceName) const
{
    const QString crlf = QStringLiteral("\r\n");
    QString text = QStringLiteral("Caps for Printer-> ") + deviceName + crlf;
    const std::pair<const char *, qint32> values[] = {
        {"LogPixels_X = ", LogPixels_X},
        {"LogPixels_Y = ", LogPixels_Y},
        {"Horz_Res = ", Horz_Res},
        {"Vert_Res = ", Vert_Res},
        {"Horz_Size = ", Horz_Size},
        {"Vert_Size = ", Vert_Size},
        {"Physical_Width = ", Physical_Width},
        {"Physical_Height = ", Physical_Height},
        {"PhysicalOffset_X = ", PhysicalOffset_X},
        {"PhysicalOffset_Y = ", PhysicalOffset_Y},
    };
    for (const auto &[name, value] : values)
        text += QLatin1String(name) + QString::number(value) + crlf;
    // Member function pointers put the calls off until the loop, where each has its own try: a
    // zero Horz_Res drops the X line and keeps the Y line.
    const std::pair<const char *, double (DeviceCaps::*)() const> ratios[] = {
        {"TwipsPerPixelX = ", &DeviceCaps::TwipsPerPixelX},
        {"TwipsPerPixelY = ", &DeviceCaps::TwipsPerPixelY},
    };
    for (const auto &[name, ratio] : ratios) {
        try {
            // The whole line is built before it is added, so a throw leaves no half-written line
            // in text.
            text += QLatin1String(name) + doubleText((this->*ratio)()) + crlf;
        } catch (const PlatformError &) {
            // A value that cannot be read is left out of the dump.
        }
    }
    return text;
}

} // namespace scrivio
