/*
 * Pins down how texts become numbers, how halves round, where the 16 and 32-bit ranges end, and
 * how one-based text positions behave. Good inputs are compared with the returned value, while bad
 * ones go through a helper that turns a thrown error into its number. Tables of inputs name the
 * current row in the trace, so a failure points at its text.
 */
#include "Conversions.h"

#include "PlatformError.h"

#include <gtest/gtest.h>

using namespace scrivio;

namespace
{

// Gives 0 when f does not throw, so a missing error fails the comparison. Exceptions of other
// types pass through.
qint32 errorOf(const std::function<void()> &f)
{
    try {
        f();
    } catch (const PlatformError &e) {
        return e.number();
    }
    return 0;
}

} // namespace

TEST(Conversions, ReadNumberTakesTheLeadingNumber)
{
    // Blanks and tabs are skipped even between digits. Hex and octal values that fit 16 bits are
    // read as signed: &H8000 gives -32768, but &H10000 gives 65536.
    struct Case {
        const char *text;
        double expected;
    } cases[] = {
        {"", 0},
        {"abc", 0},
        {"  42", 42},
        {"42abc", 42},
        {"1 2 3", 123},
        {"-7.5x", -7.5},
        {"3.14.15", 3.14},
        {"1e3", 1000},
        {"2E", 2},
        {"&H1F", 31},
        {"&HFFFF", -1},
        {"&O17", 15},
        {"+ 5", 5},
        {".5", 0.5},
        {"12"
         "\t"
         "3",
            123},
        {"-", 0},
        {"&H0FFFF", -1},
        {"&H8000", -32768},
        {"&H10000", 65536},
        {"&HFFFFFFFF", -1},
        {"&H7FFFFFFF", 2147483647},
        {"&H 1 f", 31},
        {"&o177777", -1},
        {"&O200000", 65536},
        {"&Hx", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_DOUBLE_EQ(conv::readNumber(QString::fromLatin1(c.text)), c.expected);
    }
}

TEST(Conversions, NumbersBeyondTheirRangeRaiseOverflow)
{
    // &O40000000000 is 2^32, one more than 32 bits hold. 1D999 overflows only because D marks an
    // exponent as E does.
    for (const char *text : {"&H100000000", "&HFFFFFFFFFFFFFFFFFFFF", "&O40000000000", "1e400", "-1e400", "1D999"}) {
        SCOPED_TRACE(text);
        EXPECT_EQ(errorOf([&] { conv::readNumber(QString::fromLatin1(text)); }), err::kOverflow);
    }
    EXPECT_EQ(errorOf([] { conv::toDouble(QStringLiteral("1e400")); }), err::kOverflow);
    EXPECT_DOUBLE_EQ(conv::readNumber(QStringLiteral("1e308")), 1e308);
}

TEST(Conversions, RoundingIsHalfToEven)
{
    const double in[] = {0.5, 1.5, 2.5, -2.5, 2.4999, 2.5001, -3.5};
    const double out[] = {0, 2, 2, -2, 2, 3, -4};
    for (size_t i = 0; i < std::size(in); ++i)
        EXPECT_EQ(conv::roundHalfEven(in[i]), out[i]) << in[i];
}

TEST(Conversions, SixteenAndThirtyTwoBitRangesRaiseOverflow)
{
    // Rounding comes before the range check: 32767.4 becomes 32767 and fits, 32767.5 becomes 32768
    // and does not.
    EXPECT_EQ(conv::toInt16(32767.4), 32767);
    EXPECT_EQ(conv::toInt16(-32768.5), -32768);
    EXPECT_EQ(errorOf([] { conv::toInt16(32767.5); }), err::kOverflow);
    EXPECT_EQ(errorOf([] { conv::toInt16(40000.0); }), err::kOverflow);
    EXPECT_EQ(conv::toInt32(2147483647.0), 2147483647);
    EXPECT_EQ(errorOf([] { conv::toInt32(2147483648.0); }), err::kOverflow);
    // Unlike readNumber, the whole text must be a number.
    EXPECT_EQ(errorOf([] { conv::toInt16(QStringLiteral("12x")); }), err::kTypeMismatch);
    EXPECT_EQ(errorOf([] { conv::toInt16(QString()); }), err::kTypeMismatch);
    EXPECT_EQ(conv::toInt16(QStringLiteral(" 12 ")), 12);
    EXPECT_EQ(errorOf([] { conv::toInt16(QStringLiteral("99999")); }), err::kOverflow);
}

TEST(Conversions, TextPositionsCountFromOne)
{
    const QString s = QStringLiteral("GP\u00B7abc");
    EXPECT_EQ(conv::mid(s, 1, 2), QStringLiteral("GP"));
    EXPECT_EQ(conv::mid(s, 4), QStringLiteral("abc"));
    // A start past the end gives empty text, whereas 0 is an error.
    EXPECT_EQ(conv::mid(s, 10), QString());
    EXPECT_EQ(conv::inStr(s, QStringLiteral("\u00B7")), 3);
    EXPECT_EQ(conv::inStr(s, QStringLiteral("z")), 0);
    EXPECT_EQ(errorOf([&] { conv::mid(s, 0, 1); }), err::kInvalidArgument);
    EXPECT_EQ(conv::inStr(s, QStringLiteral("abc"), 5), 0);
    EXPECT_EQ(conv::inStr(s, QStringLiteral("abc"), 4), 4);
    EXPECT_EQ(conv::inStr(s, QString(), 3), 3); // an empty needle is found where the search starts
    EXPECT_EQ(conv::inStr(QString(), QString()), 0); // but nothing is found in an empty text
    EXPECT_EQ(conv::inStr(s, QStringLiteral("c"), 7), 0);
    EXPECT_EQ(errorOf([&] { conv::inStr(s, QStringLiteral("G"), 0); }), err::kInvalidArgument);
}
