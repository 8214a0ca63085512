#include "cClientHandlers.h"

#include "cErrObject.h"

#include <gtest/gtest.h>

using namespace scrivio;

namespace
{

QByteArray oneToTen()
{
    QByteArray bytes;
    for (char b = 1; b <= 10; ++b)
        bytes.append(b);
    return bytes;
}

} // namespace

TEST(N5148F, ReversesUpToTheLastIndexOfAnArrayFromIndexOne)
{
    const struct {
        qint32 last;
        const char *hex;
    } rows[] = {
        {4, "0403020105060708090a"},
        {2, "0201030405060708090a"},
        {9, "0908070605040302010a"},
        {-1, "0a090807060504030201"},
        {10, "0a090807060504030201"},
        {11, "0a090807060504030201"},
        {1640, "0a090807060504030201"},
        {1, "0102030405060708090a"},
        {0, "0102030405060708090a"},
        {-2, "0102030405060708090a"},
        {-1640, "0102030405060708090a"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.last);
        cClientHandlers handlers;
        QByteArray bytes = oneToTen();
        EXPECT_EQ(handlers.N5148F(bytes, row.last), 0);
        EXPECT_EQ(bytes.toHex(), QByteArray(row.hex));
        // Its own inverse.
        EXPECT_EQ(handlers.N5148F(bytes, row.last), 0);
        EXPECT_EQ(bytes, oneToTen());
    }
}

TEST(N5148F, OnAnArrayFromIndexZeroTheLastIndexReversesOneMoreByte)
{
    cClientHandlers handlers;
    QByteArray bytes = oneToTen();
    EXPECT_EQ(handlers.N5148F_Array(bytes, 4, 0), 0);
    EXPECT_EQ(bytes.toHex(), QByteArray("0504030201060708090a"));
}

TEST(N5148F, AnEmptyArrayIsRecordedWithTheIndexInUse)
{
    cErrObject errors;
    cClientHandlers handlers;
    handlers.setERRR(&errors);
    QByteArray bytes;
    EXPECT_EQ(handlers.N5148F(bytes, 1640), 9);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(errors.Number(), 9);
    EXPECT_EQ(errors.ProcedureName(), QStringLiteral("cClientHandlers.N5148F_Array"));
    ASSERT_EQ(errors.extraData().size(), 2);
    EXPECT_EQ(errors.extraData().at(1), QStringLiteral("Bytes = 1640"));
}
