/*
 * Checks the conversion between QString and Windows-1252 bytes in both directions, with fixed
 * samples, all 256 byte values and the range where the code page differs from Latin-1. Text
 * without a byte of its own turns into question marks, so only text inside the code page survives
 * the round trip.
 */
#include "Windows1252.h"

#include <gtest/gtest.h>

using namespace scrivio;

TEST(Windows1252, MapsTheCodePageBothWays)
{
    const QString text = QStringLiteral("A\u00B7\u20AC\u2019\u00FF");
    const QByteArray bytes = Windows1252::fromText(text);
    EXPECT_EQ(bytes, QByteArray::fromHex("41b78092ff"));
    EXPECT_EQ(Windows1252::toText(bytes), text);
}

TEST(Windows1252, CharactersOutsideTheCodePageBecomeQuestionMarks)
{
    // U+1F600 takes two UTF-16 units in a QString but has to give a single question mark, so
    // surrogate pairs are replaced as one character.
    EXPECT_EQ(Windows1252::fromText(QStringLiteral("a\u0100b\U0001F600c")), QByteArray("a?b?c"));
}

TEST(Windows1252, EveryByteRoundTrips)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    EXPECT_EQ(Windows1252::fromText(Windows1252::toText(all)), all);
}

TEST(Windows1252, TheExtraCharactersOfBytes80To9F)
{
    // The published code page (undefined bytes 81, 8D, 8F, 90, 9D keep their own value).
    const QString expected = QStringLiteral(
        "\u20AC\u0081\u201A\u0192\u201E\u2026\u2020\u2021\u02C6\u2030\u0160\u2039\u0152\u008D\u017D\u008F"
        "\u0090\u2018\u2019\u201C\u201D\u2022\u2013\u2014\u02DC\u2122\u0161\u203A\u0153\u009D\u017E\u0178");
    QByteArray bytes;
    for (int b = 0x80; b < 0xA0; ++b)
        bytes.append(static_cast<char>(b));
    EXPECT_EQ(Windows1252::toText(bytes), expected);
    EXPECT_EQ(Windows1252::fromText(expected), bytes);
    // Latin-1 code points that the code page replaced are not in it.
    EXPECT_EQ(Windows1252::fromText(QStringLiteral("\u0080\u0092\u009F")), QByteArray("???"));
    EXPECT_EQ(Windows1252::fromText(QString(QChar(0xD800))), QByteArray("?")); // a lone surrogate
}
