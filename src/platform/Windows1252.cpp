/*
 * Converts text to and from a single-byte code page, using a table for bytes 0x80 to 0x9F and the
 * plain value elsewhere. The text and byte-array forms loop over the single-character forms, so
 * both directions share that table. Each byte decodes to a character that encodes back to the same
 * byte.
 */
#include "Windows1252.h"

namespace scrivio
{
namespace
{

    // Code points of bytes 0x80..0x9F.
    // clang-format off
    constexpr char16_t kHigh[32] = {
        0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021,
        0x02C6, 0x2030, 0x0160, 0x2039, 0x0152, 0x008D, 0x017D, 0x008F,
        0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014,
        0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178,
    };
    // clang-format on

} // namespace

QChar Windows1252::toChar(char byte)
{
    // char may be signed, and a byte such as 0x80 would then compare as negative and miss the
    // table.
    const auto b = static_cast<unsigned char>(byte);
    if (b >= 0x80 && b < 0xA0)
        return QChar(kHigh[b - 0x80]);
    return QChar(char16_t(b));
}

char Windows1252::fromChar(QChar c)
{
    const char16_t u = c.unicode();
    if (u < 0x80 || (u >= 0xA0 && u <= 0xFF))
        return static_cast<char>(u);
    // The index found gives the byte: 0x20AC is at index 0 and becomes 0x80.
    for (int i = 0; i < 32; ++i) {
        if (kHigh[i] == u)
            return static_cast<char>(0x80 + i);
    }
    return '?';
}

QByteArray Windows1252::fromText(const QString &text)
{
    QByteArray out;
    out.reserve(text.size());
    for (qsizetype i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        // A surrogate pair is one character the code page cannot hold: one "?".
        if (c.isHighSurrogate() && i + 1 < text.size() && text.at(i + 1).isLowSurrogate())
            ++i;
        // For a pair, c still holds the high surrogate, which is not in the table and so gives the
        // one "?".
        out.append(fromChar(c));
    }
    return out;
}

QString Windows1252::toText(const QByteArray &bytes)
{
    QString out;
    out.resize(bytes.size());
    QChar *d = out.data();
    for (qsizetype i = 0; i < bytes.size(); ++i)
        d[i] = toChar(bytes.at(i));
    return out;
}

} // namespace scrivio
