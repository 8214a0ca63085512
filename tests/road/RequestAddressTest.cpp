#include "TransferDriver.h"

#include <gtest/gtest.h>

namespace scrivio::test
{

namespace
{

    QString text(const char *utf8)
    {
        return QString::fromUtf8(utf8);
    }

    // The address of a request: the delimiter and any byte an address cannot carry become "%"
    // and the hex of their single-byte code page value; everything else stays as it is.
    struct AddressCase {
        const char *name;
        const char *engine;
        const char *request;
        const char *delimiter;
        const char *address;
    };

    class RequestAddress : public ::testing::TestWithParam<AddressCase>
    {
    };

    TEST_P(RequestAddress, EscapesOnlyWhatItMust)
    {
        const AddressCase &c = GetParam();
        EXPECT_EQ(TransferDriver::requestAddress(text(c.engine), text(c.request), text(c.delimiter)),
            QString::fromLatin1(c.address));
    }

    INSTANTIATE_TEST_SUITE_P(Table,
        RequestAddress,
        ::testing::Values(AddressCase {"MiddleDot",
                              "http://127.0.0.1:8080/engine",
                              "IC·4142·0A1B",
                              "·",
                              "http://127.0.0.1:8080/engine?IC%B74142%B70A1B"},
            // An enciphered request is plain hex: nothing to escape.
            AddressCase {"PlainHex", "http://h/e", "0A1B2C", "·", "http://h/e?0A1B2C"},
            // A delimiter the address could carry as it stands is escaped all the same.
            AddressCase {"Tilde", "http://h/e", "IC~41~42", "~", "http://h/e?IC%7E41%7E42"},
            AddressCase {"Ampersand", "http://h/e", "IC&41&42", "&", "http://h/e?IC%2641%2642"},
            // Bytes no query may hold as they are.
            AddressCase {"UnsafeBytes", "http://h/e", "a b#c%d\"é€", "·", "http://h/e?a%20b%23c%25d%22%E9%80"},
            // The engine address keeps its own escapes and query characters; only what it
            // cannot carry is escaped.
            AddressCase {
                "EngineAddress", "http://h:1/my%20engine/ä x.asp", "AB", "·", "http://h:1/my%20engine/%E4%20x.asp?AB"}),
        [](const ::testing::TestParamInfo<AddressCase> &row) { return std::string(row.param.name); });

    TEST(ContactAddressForTheLog, MasksTheKeyFieldOnly)
    {
        EXPECT_EQ(TransferDriver::maskedContactAddress(text("http://h/e"), text("IC·4142·0A1B"), text("·")),
            text("http://h/e?IC·********·0A1B"));
        EXPECT_EQ(TransferDriver::maskedContactAddress(text("http://h/e"), text("IC~4142~0A1B"), text("~")),
            text("http://h/e?IC~********~0A1B"));
    }

} // namespace

} // namespace scrivio::test
