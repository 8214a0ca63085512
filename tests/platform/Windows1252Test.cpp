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
    EXPECT_EQ(Windows1252::fromText(QStringLiteral("a\u0100b\U0001F600c")), QByteArray("a?b?c"));
}

TEST(Windows1252, EveryByteRoundTrips)
{
    QByteArray all;
    for (int b = 0; b < 256; ++b)
        all.append(static_cast<char>(b));
    EXPECT_EQ(Windows1252::fromText(Windows1252::toText(all)), all);
}
