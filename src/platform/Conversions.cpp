#include "Conversions.h"

#include "PlatformError.h"

#include <cmath>
#include <limits>

namespace scrivio::conv
{
namespace
{

    bool isBlank(QChar c)
    {
        return c == QLatin1Char(' ') || c == QLatin1Char('\t') || c == QLatin1Char('\r') || c == QLatin1Char('\n');
    }

    // Gives -1 for anything but a hexadecimal digit. The caller still compares with its base, so 8
    // is refused in an octal number.
    int digitValue(QChar c)
    {
        const char16_t u = c.toUpper().unicode();
        if (u >= u'0' && u <= u'9')
            return u - u'0';
        if (u >= u'A' && u <= u'F')
            return u - u'A' + 10;
        return -1;
    }

    // Reads a number from text[pos...], skipping blanks. Sets `consumed` to the index after the last
    // character that belongs to the number, and `any` when at least one digit was read.
    double scanNumber(const QString &text, qsizetype pos, qsizetype &consumed, bool &any)
    {
        const qsizetype n = text.size();
        // Called between characters as well, so blanks inside a number do not end it: "1 2" reads
        // as 12.
        auto skip = [&](qsizetype p) {
            while (p < n && isBlank(text.at(p)))
                ++p;
            return p;
        };
        any = false;
        qsizetype p = skip(pos);
        consumed = p;

        if (p + 1 < n && text.at(p) == QLatin1Char('&')) {
            const QChar kind = text.at(p + 1).toUpper();
            // Any other letter after the ampersand gives base 0, and the decimal scan below then
            // finds no number. Octal follows the same width rule as hexadecimal: &O177777 is 65535
            // and becomes -1.
            const int base = kind == QLatin1Char('H') ? 16 : kind == QLatin1Char('O') ? 8 : 0;
            if (base) {
                quint64 v = 0;
                bool digits = false;
                for (qsizetype q = p + 2;; ++q) {
                    q = skip(q);
                    if (q >= n)
                        break;
                    const int d = digitValue(text.at(q));
                    if (d < 0 || d >= base)
                        break;
                    v = v * quint64(base) + quint64(d);
                    // Beyond 32 bits the platform raises overflow; stop before v itself can overflow.
                    if (v > 0xFFFFFFFFull)
                        throw PlatformError::standard(err::kOverflow);
                    digits = true;
                    consumed = q + 1;
                }
                if (!digits)
                    return 0;
                any = true;
                // A value that fits 16 bits is a 16-bit number, else a 32-bit one: &HFFFF is -1,
                // &H10000 is 65536, &HFFFFFFFF is -1.
                if (v <= 0xFFFFu)
                    return static_cast<qint16>(static_cast<quint16>(v));
                return static_cast<qint32>(static_cast<quint32>(v));
            }
        }

        QString digits;
        if (p < n && (text.at(p) == QLatin1Char('+') || text.at(p) == QLatin1Char('-'))) {
            digits.append(text.at(p));
            p = skip(p + 1);
        }
        bool point = false;
        bool mantissa = false;
        for (; p < n; p = skip(p + 1)) {
            const QChar c = text.at(p);
            // isDigit also accepts digits of other scripts; the second test keeps only ASCII ones.
            if (c.isDigit() && c.unicode() < 128) {
                digits.append(c);
                mantissa = true;
                consumed = p + 1;
            } else if (c == QLatin1Char('.') && !point) {
                digits.append(c);
                point = true;
                // A leading point belongs to the number only once a digit follows. A second point
                // ends it: "1.2.3" reads as 1.2.
                if (mantissa)
                    consumed = p + 1;
            } else {
                break;
            }
        }
        if (!mantissa)
            return 0;
        any = true;
        // "1.5D3" becomes "1.5e3", which is 1500. When no digit follows the letter, the exponent
        // is dropped and `consumed` stays before it: "2em" reads as 2, with "em" left over.
        if (p < n && (text.at(p).toUpper() == QLatin1Char('E') || text.at(p).toUpper() == QLatin1Char('D'))) {
            QString exponent = QStringLiteral("e");
            qsizetype q = skip(p + 1);
            if (q < n && (text.at(q) == QLatin1Char('+') || text.at(q) == QLatin1Char('-'))) {
                exponent.append(text.at(q));
                q = skip(q + 1);
            }
            bool expDigits = false;
            for (; q < n && text.at(q).isDigit() && text.at(q).unicode() < 128; q = skip(q + 1)) {
                exponent.append(text.at(q));
                expDigits = true;
                consumed = q + 1;
            }
            if (expDigits)
                digits.append(exponent);
        }
        return digits.toDouble();
    }

} // namespace

double readNumber(const QString &text)
{
    qsizetype consumed = 0;
    bool any = false;
    const double v = scanNumber(text, 0, consumed, any);
    if (!any)
        return 0.0;
    // An exponent too large, as in "1e999", comes back from the scan as infinity.
    if (!std::isfinite(v))
        throw PlatformError::standard(err::kOverflow);
    return v;
}

double toDouble(const QString &text)
{
    qsizetype consumed = 0;
    bool any = false;
    const double v = scanNumber(text, 0, consumed, any);
    qsizetype rest = consumed;
    while (rest < text.size() && isBlank(text.at(rest)))
        ++rest;
    // "12x" stops at index 2 of 3 and is a mismatch, as is a blank text. This test precedes the
    // overflow test, so "1e999x" is a mismatch too.
    if (!any || rest != text.size())
        throw PlatformError::standard(err::kTypeMismatch);
    if (!std::isfinite(v))
        throw PlatformError::standard(err::kOverflow);
    return v;
}

double roundHalfEven(double value)
{
    return std::nearbyint(value); // the default floating-point rounding mode is to nearest, ties to even
}

qint16 toInt16(double value)
{
    // Rounding comes before the range check: 32767.4 becomes 32767 and fits, 32767.5 becomes 32768
    // and overflows, and -32768.5 becomes -32768 and fits. The negated condition also catches NaN,
    // which fails every comparison.
    const double r = roundHalfEven(value);
    if (!(r >= std::numeric_limits<qint16>::min() && r <= std::numeric_limits<qint16>::max()))
        throw PlatformError::standard(err::kOverflow);
    return static_cast<qint16>(r);
}

qint32 toInt32(double value)
{
    const double r = roundHalfEven(value);
    if (!(r >= std::numeric_limits<qint32>::min() && r <= std::numeric_limits<qint32>::max()))
        throw PlatformError::standard(err::kOverflow);
    return static_cast<qint32>(r);
}

qint16 toInt16(const QString &text)
{
    return toInt16(toDouble(text));
}

qint32 toInt32(const QString &text)
{
    return toInt32(toDouble(text));
}

QString mid(const QString &text, qsizetype start, qsizetype length)
{
    if (start < 1 || length < -1)
        throw PlatformError::standard(err::kInvalidArgument);
    if (start > text.size())
        return {};
    // Qt counts from 0: start 3 with length 2 on "abcdef" gives "cd".
    return length < 0 ? text.mid(start - 1) : text.mid(start - 1, length);
}

qsizetype inStr(const QString &text, const QString &needle, qsizetype start)
{
    if (start < 1)
        throw PlatformError::standard(err::kInvalidArgument);
    // A start one past the end is allowed, so an empty needle is found there: in "abc" from 4 the
    // result is 4, and from 5 it is 0.
    if (text.isEmpty() || start > text.size() + 1)
        return 0;
    const qsizetype at = text.indexOf(needle, start - 1);
    return at < 0 ? 0 : at + 1;
}

} // namespace scrivio::conv
