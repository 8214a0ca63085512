#pragma once

#include <QString>

namespace scrivio::conv
{

// The number conversions the control's rules are written in. Every failure throws PlatformError
// with the platform's number: 13 for text that is not a number, 6 for a value out of range,
// 5 for an invalid text position.

// "Read as a number": the leading number of the text. Blanks (space, tab, CR, LF) are skipped,
// reading stops where the number cannot go on, and a text without a leading number gives 0.
// Accepts a sign, digits, one decimal point, an exponent (E or D) and the &H / &O prefixes
// (a value that fits 16 bits is a 16-bit number, else a 32-bit one). A value beyond the range
// of a double, or a &H / &O value beyond 32 bits, is error 6.
double readNumber(const QString &text);

// Whole text as a number (blanks around it allowed); anything else is error 13.
double toDouble(const QString &text);

// Halves to even: 2.5 -> 2, 3.5 -> 4, -2.5 -> -2.
double roundHalfEven(double value);

// Rounded (halves to even) into 16 or 32 signed bits; out of range is error 6.
qint16 toInt16(double value);
qint32 toInt32(double value);
// Text converted as a whole (error 13 when it is not a number), then rounded into range.
qint16 toInt16(const QString &text);
qint32 toInt32(const QString &text);

// Text positions count from 1. mid(text, start, length): length < 0 means to the end;
// start < 1 or length < -1 is error 5. A start past the end gives the empty text.
QString mid(const QString &text, qsizetype start, qsizetype length = -1);
// Position (from 1) of needle in text at or after start, 0 when absent or when text is empty;
// an empty needle is found at start. start < 1 is error 5.
qsizetype inStr(const QString &text, const QString &needle, qsizetype start = 1);

} // namespace scrivio::conv
