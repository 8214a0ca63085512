#include "cClientHandlers.h"

#include "cErrObject.h"
#include "clsRC4.h"

#include <gtest/gtest.h>

#include <ostream>

using namespace scrivio;

// Readable failure output for texts and text lists.
QT_BEGIN_NAMESPACE
inline void PrintTo(const QString &text, std::ostream *os)
{
    *os << '"' << text.toStdString() << '"';
}
// googletest finds PrintTo through the namespace of its argument, so the overloads must sit in
// Qt's namespace, which has a name of its own in some Qt builds. Without this one a list would be
// printed as a generic container.
inline void PrintTo(const QStringList &list, std::ostream *os)
{
    *os << '{' << list.join(QStringLiteral(" | ")).toStdString() << '}';
}
QT_END_NAMESPACE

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
    // With first index 1, a last index of 4 reverses bytes 1 to 4. An index of -1, or one at or
    // past the end, takes the whole array, so 1640 on ten bytes acts like 10; 0, 1 and the other
    // negatives listed change nothing.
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
    // Counting from 0, last index 4 covers elements 0 to 4, five bytes, where the same index
    // covers four when counting from 1.
    EXPECT_EQ(handlers.N5148F_Array(bytes, 4, 0), 0);
    EXPECT_EQ(bytes.toHex(), QByteArray("0504030201060708090a"));
}

TEST(N5148F, AnEmptyArrayIsRecordedWithTheIndexInUse)
{
    cErrObject errors;
    cClientHandlers handlers;
    handlers.setERRR(&errors);
    QByteArray bytes;
    // The call goes to N5148F but the record names N5148F_Array, so the error is recorded there.
    // The returned number and the recorded one must agree.
    EXPECT_EQ(handlers.N5148F(bytes, 1640), 9);
    EXPECT_TRUE(bytes.isEmpty());
    EXPECT_EQ(errors.Number(), 9);
    EXPECT_EQ(errors.ProcedureName(), QStringLiteral("cClientHandlers.N5148F_Array"));
    ASSERT_EQ(errors.extraData().size(), 2);
    EXPECT_EQ(errors.extraData().at(1), QStringLiteral("Bytes = 1640"));
}

namespace
{

const QString kDot(QChar(0x00B7));
// The documented default key text; the wire vectors are computed under it.
const QString kKey = QStringLiteral("HokdOrvaler pQuib");

QString L(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

// Fields joined by the middle dot: dotted("GP|jsmith") is GP·jsmith.
QString dotted(const char *fields)
{
    return L(fields).replace(QLatin1Char('|'), kDot);
}

// Records every signal of a cClientHandlers as one readable line.
struct EventLog {
    QStringList lines;
    // The lambdas capture this, so the log must not be copied or destroyed while h can still emit.
    // In one thread the connections are direct, and the lines therefore keep the order of
    // emission.
    explicit EventLog(cClientHandlers &h)
    {
        QObject::connect(&h, &cClientHandlers::InitialContact, &h, [this](bool ok) {
            lines << QStringLiteral("InitialContact(%1)").arg(ok ? L("true") : L("false"));
        });
        QObject::connect(
            &h, &cClientHandlers::PageCount, &h, [this](qint16 n) { lines << QStringLiteral("PageCount(%1)").arg(n); });
        QObject::connect(&h, &cClientHandlers::GetPage, &h, [this](const QString &r) {
            lines << QStringLiteral("GetPage(%1)").arg(r);
        });
        QObject::connect(
            &h, &cClientHandlers::ServerErrorReport, &h, [this](qint32 n, const QString &t1, const QString &t2) {
                // The two texts are filled in by one arg call, so a percent sign inside the first
                // cannot be taken for the place of the second.
                lines << QStringLiteral("ServerErrorReport(%1,%2,%3)").arg(n).arg(t1, t2);
            });
        QObject::connect(&h, &cClientHandlers::PropertyChanged, &h, [this](const QString &n, const QString &v) {
            lines << QStringLiteral("PropertyChanged(%1,%2)").arg(n, v);
        });
    }
};

// A response as the server sends it: the hex of the RC4 encipherment of the plain text.
QString response(const QString &plain, const QString &key = kKey)
{
    clsRC4 rc4;
    return rc4.EncryptString(plain, key, true);
}

QString decipher(const QString &hex, const QString &key = kKey)
{
    clsRC4 rc4;
    return rc4.DecryptString(hex, key, true);
}

} // namespace

TEST(BuildRequests, WorkedExamplesMatchTheWireVectors)
{
    cErrObject errors;
    cClientHandlers h;
    h.setERRR(&errors);
    QString request, id;

    // RC4 XORs each character with a keystream that starts afresh for each text: G (47) with E4
    // gives A3, the first byte here. Texts that begin alike therefore share their leading digits,
    // and the request without NoR is this one less its last two bytes.
    ASSERT_EQ(h.BuildReqGP(kDot, kKey, L("jsmith"), L("WS17"), 4711, 3, request, id, true), 0);
    EXPECT_EQ(request, L("A343B60A34ADE5B4578E1394723ABD8E4C62DAA40E8E29")); // 23 characters, 46 digits
    EXPECT_EQ(id, dotted("GP|4711|3"));
    // Nothing varies per call.
    QString again, againId;
    ASSERT_EQ(h.BuildReqGP(kDot, kKey, L("jsmith"), L("WS17"), 4711, 3, again, againId, true), 0);
    EXPECT_EQ(again, request);

    // Without NoR the plain text has five fields: GP·jsmith·WS17·4711·3.
    ASSERT_EQ(h.BuildReqGP(kDot, kKey, L("jsmith"), L("WS17"), 4711, 3, request, id, false), 0);
    EXPECT_EQ(request, L("A343B60A34ADE5B4578E1394723ABD8E4C62DAA40E"));
    EXPECT_EQ(id, dotted("GP|4711|3"));

    // Up to the document number only the type differs from the page request, so only the first two
    // bytes change, from A343 to B450.
    ASSERT_EQ(h.BuildReqPC(kDot, kKey, L("jsmith"), L("WS17"), 4711, request, id), 0);
    EXPECT_EQ(request, L("B450B60A34ADE5B4578E1394723ABD8E4C62DA"));
    EXPECT_EQ(id, dotted("PC|4711"));

    // Type and key in clear (hex of the key text), then jsmith·WS17·ScrivioInet2·2·2·6 enciphered.
    ASSERT_EQ(
        h.BuildReqIC(kDot, kKey, L("jsmith"), L("WS17"), L("ScrivioInet2"), L("2"), L("2"), L("6"), request, id), 0);
    // The 17 key characters give 34 digits and the 30 enciphered ones give 60. The keystream
    // starts at the user name, since the clear fields before it do not pass through the cipher.
    EXPECT_EQ(request,
        L("IC") + kDot + L("486F6B644F7276616C6572207051756962") + kDot
            + L("8E606C0933A83B976C087370106E78D30D3A845A535C6CC87ABEA1A4A9BF"));
    EXPECT_EQ(id, L("IC"));
    EXPECT_EQ(errors.Number(), 0);
}

// The page requests of one object follow a change of key both ways, as a fresh object would.
TEST(BuildRequests, PageRequestFollowsAChangeOfKey)
{
    const QString otherKey = L("another key");
    const auto build = [](cClientHandlers &h, const QString &key) {
        QString request, id;
        EXPECT_EQ(h.BuildReqGP(kDot, key, L("jsmith"), L("WS17"), 4711, 3, request, id, true), 0);
        return request;
    };
    cErrObject errors;
    cClientHandlers h;
    h.setERRR(&errors);
    cClientHandlers fresh;
    fresh.setERRR(&errors);
    const QString first = build(h, kKey);
    const QString other = build(h, otherKey);
    EXPECT_EQ(other, build(fresh, otherKey));
    EXPECT_NE(other, first);
    EXPECT_EQ(build(h, kKey), L("A343B60A34ADE5B4578E1394723ABD8E4C62DAA40E8E29"));
}

TEST(BuildRequests, NegativeNumbersAreWrittenWithASign)
{
    cClientHandlers h;
    QString request, id;
    ASSERT_EQ(h.BuildReqGP(kDot, kKey, L("jsmith"), L("WS17"), -5, -2, request, id, false), 0);
    // The minus sign is an ordinary character: at position 16 the 4 (34) of 4711 gave 8E, and -
    // (2D) gives 97 under the same keystream byte BA.
    EXPECT_EQ(request, L("A343B60A34ADE5B4578E1394723ABD974EE4C621")); // GP·jsmith·WS17·-5·-2
    EXPECT_EQ(id, dotted("GP|-5|-2"));
    ASSERT_EQ(h.BuildReqPC(kDot, kKey, L("jsmith"), L("WS17"), -1, request, id), 0);
    EXPECT_EQ(request, L("B450B60A34ADE5B4578E1394723ABD974A")); // PC·jsmith·WS17·-1
    EXPECT_EQ(id, dotted("PC|-1"));
}

TEST(BuildRequests, VersionFieldsAreReadAsNumbers)
{
    // The leading number of the text is taken and the rest ignored, so 3rc1 gives 3; a text
    // without one, such as abc, gives 0.
    const struct {
        const char *text;
        const char *written;
    } rows[] = {
        {"02", "2"},
        {"2.0", "2"},
        {"", "0"},
        {"abc", "0"},
        {" 7 ", "7"},
        {"3rc1", "3"},
        {"-4", "-4"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.text);
        cClientHandlers h;
        QString request, id;
        ASSERT_EQ(h.BuildReqIC(kDot, kKey, L("u"), L("m"), L("t"), L(row.text), L("1"), L(row.text), request, id), 0);
        const QStringList fields = request.split(kDot);
        ASSERT_EQ(fields.size(), 3);
        EXPECT_EQ(decipher(fields.at(2)), L("u|m|t|%1|1|%1").arg(L(row.written)).replace(QLatin1Char('|'), kDot));
    }
}

TEST(BuildRequests, ChecksRunInTheirOrderAndLeaveTheOutArgumentsAlone)
{
    const qint32 keyError = qint32(0x800407D0u);
    const qint32 delimiterError = qint32(0x800407DAu);
    const QString keyText = L("Invalid public key length.");
    const QString delimiterText = L("Invalid delimiter length.");
    enum Builder { IC, PC, GP };
    // Rows with both arguments empty settle which check comes first: the key for IC, the delimiter
    // for PC and GP. IC also refuses a delimiter of two characters, which the other two accept.
    const struct {
        Builder builder;
        QString delimiter, key;
        qint32 number;
        QString description;
    } rows[] = {
        {IC, QString(), QString(), keyError, keyText},
        {IC, QString(), kKey, delimiterError, delimiterText},
        {IC, kDot + kDot, kKey, delimiterError, delimiterText},
        {IC, kDot, QString(), keyError, keyText},
        {PC, QString(), QString(), delimiterError, delimiterText},
        {PC, kDot, QString(), keyError, keyText},
        {PC, L("ab"), kKey, 0, QString()}, // longer delimiters are accepted here
        {GP, QString(), QString(), delimiterError, delimiterText},
        {GP, kDot, QString(), keyError, keyText},
        {GP, L("ab"), kKey, 0, QString()},
    };
    // Indexed by Builder, so both orders must match. Errors of BuildReqIC are recorded under
    // BuildRequestID.
    const char *procedures[]
        = {"cClientHandlers.BuildRequestID", "cClientHandlers.BuildReqPC", "cClientHandlers.BuildReqGP"};
    for (const auto &row : rows) {
        SCOPED_TRACE(std::string(procedures[row.builder]) + " delimiter '" + row.delimiter.toStdString() + "' key '"
            + row.key.toStdString() + "'");
        cErrObject errors;
        cClientHandlers h;
        h.setERRR(&errors);
        // Known texts in the out arguments show whether a refused call wrote to them. The -1 below
        // is no expected result, so a builder left out of the switch would fail.
        QString request = L("request before"), id = L("id before");
        qint32 result = -1;
        switch (row.builder) {
        case IC:
            result = h.BuildReqIC(row.delimiter, row.key, L("u"), L("m"), L("t"), L("1"), L("2"), L("3"), request, id);
            break;
        case PC:
            result = h.BuildReqPC(row.delimiter, row.key, L("u"), L("m"), 1, request, id);
            break;
        case GP:
            result = h.BuildReqGP(row.delimiter, row.key, L("u"), L("m"), 1, 1, request, id, false);
            break;
        }
        EXPECT_EQ(result, row.number);
        EXPECT_EQ(errors.Number(), row.number);
        if (row.number != 0) {
            EXPECT_EQ(errors.Description(), row.description);
            EXPECT_EQ(errors.ProcedureName(), L(procedures[row.builder]));
            EXPECT_EQ(request, L("request before"));
            EXPECT_EQ(id, L("id before"));
        } else {
            EXPECT_NE(request, L("request before"));
            EXPECT_TRUE(id.startsWith(row.builder == PC ? L("PCab") : L("GPab")));
        }
    }
}

TEST(BuildRequests, AVersionBeyond32BitsIsAnOverflow)
{
    cErrObject errors;
    cClientHandlers h;
    h.setERRR(&errors);
    QString request = L("before"), id = L("before");
    // Text without a number counts as 0, but a number that does not fit is refused with 6 instead
    // of being cut down to 32 bits.
    EXPECT_EQ(h.BuildReqIC(kDot, kKey, L("u"), L("m"), L("t"), L("99999999999"), L("0"), L("0"), request, id), 6);
    EXPECT_EQ(errors.ProcedureName(), L("cClientHandlers.BuildRequestID"));
    EXPECT_EQ(request, L("before"));
}

TEST(ProcessResponse, WireVectorsRaiseTheirEvents)
{
    cClientHandlers h;
    EventLog log(h);
    EXPECT_EQ(h.ProcessResponse(kDot, kKey, L("AD50B62F0C"), QString()), 0); // IC·OK
    EXPECT_EQ(h.ProcessResponse(kDot, kKey, L("B450B62F0C77BDF2887A14E0137F63D40F158E761A043FCAE3B926B1"), QString()),
        0); // PC·OK·12·CP'PrintFee'='0.50'
    // The property is announced before the page count although it follows it in the answer, so a
    // handler already knows the new value when the count arrives.
    EXPECT_EQ(
        log.lines, (QStringList {L("InitialContact(true)"), L("PropertyChanged(PrintFee,0.50)"), L("PageCount(12)")}));
}

TEST(ProcessResponse, AnswersByKind)
{
    const qint32 invalid = qint32(0x800407E4u);
    // The first field is matched without regard to case, as the ic and er rows show, but
    // DoInitialContact and DoPageCount then insist on exact capitals. CP items are also taken in
    // lower case.
    const struct {
        // Items are cut by position around the first "=". In CP'Na=me'='v' the characters just
        // before and after it are taken for quotes, so the name is N and the value, less its last
        // character, is e'='v. An item too short for such a cut gives 5.
        const char *plain; // fields separated by |, joined with the delimiter
        // For ER this is the number the server reported, returned as the result while the error
        // object stays at 0. Fewer than four fields give 9.
        qint32 result;
        const char *procedure; // where the failure is recorded, when there is one
        // Properties are announced as they are read, so those ahead of a bad item stay announced
        // while the closing PageCount or InitialContact is withheld.
        QStringList events;
        const char *expectedType = "";
    } rows[] = {
        {"IC|OK", 0, "", {L("InitialContact(true)")}},
        {"IC|OK|", 0, "", {L("InitialContact(true)")}}, // an empty item is no property item
        {"IC|OK|XX'A'='1'", 0, "", {L("InitialContact(true)")}},
        {"IC|OK|CP'A'='1'", 0, "", {L("PropertyChanged(A,1)"), L("InitialContact(true)")}},
        {"ic|OK", invalid, "cClientHandlers.DoInitialContact", {}},
        {"IC|ok", invalid, "cClientHandlers.DoInitialContact", {}},
        {"PC|OK", 0, "", {L("PageCount(0)")}},
        {"PC|OK|12|", 0, "", {L("PageCount(12)")}},
        {"PC|OK|12|CP'A'='1'|CP'A'='2'",
            0,
            "",
            {L("PropertyChanged(A,1)"), L("PropertyChanged(A,2)"), L("PageCount(12)")}},
        {"PC|OK|3|CP'X'=''", 0, "", {L("PropertyChanged(X,)"), L("PageCount(3)")}},
        {"PC|OK|3|cp'X'='y'", 0, "", {L("PropertyChanged(X,y)"), L("PageCount(3)")}},
        // The name ends before the character ahead of the first "="; the value may hold "=".
        {"PC|OK|3|CP'K'='a=b'", 0, "", {L("PropertyChanged(K,a=b)"), L("PageCount(3)")}},
        {"PC|OK|3|CP'Na=me'='v'", 0, "", {L("PropertyChanged(N,e'='v)"), L("PageCount(3)")}},
        {"PC|OK|3|CP'K\"=\"v\"", 0, "", {L("PropertyChanged(K,v)"), L("PageCount(3)")}},
        {"PC|OK|3|CP\"K'='v'", 0, "", {L("PageCount(3)")}}, // only the first quote is fixed
        {"PC|OK|3|CP'X'", 5, "cClientHandlers.ProcessCP", {}},
        {"PC|OK|3|CP'", 5, "cClientHandlers.ProcessCP", {}},
        {"PC|OK|3|CP'=x'", 5, "cClientHandlers.ProcessCP", {}},
        {"PC|OK|3|CP'ab=", 5, "cClientHandlers.ProcessCP", {}},
        {"PC|OK|3|CP'A'='1'|CP'X'|CP'B'='2'", 5, "cClientHandlers.ProcessCP", {L("PropertyChanged(A,1)")}},
        {"IC|OK|CP'A'='1'|CP'X'", 5, "cClientHandlers.ProcessCP", {L("PropertyChanged(A,1)")}},
        {"PC|OK|70000", 6, "cClientHandlers.DoPageCount", {}},
        {"PC|OK|twelve", 13, "cClientHandlers.DoPageCount", {}},
        {"PC|OK||CP'A'='1'", 13, "cClientHandlers.DoPageCount", {}},
        {"pc|OK|4", invalid, "cClientHandlers.DoPageCount", {}},
        {"ER|-2147218952|src|text", -2147218952, "", {L("ServerErrorReport(-2147218952,src,text)")}},
        {"er|42|a|", 42, "", {L("ServerErrorReport(42,a,)")}},
        {"ER|5", 9, "cClientHandlers.ProcessResponse", {}},
        {"ER|5|a", 9, "cClientHandlers.ProcessResponse", {}},
        {"ER|five|a|b", 13, "cClientHandlers.ProcessResponse", {}},
        {"ER|9999999999|a|b", 6, "cClientHandlers.ProcessResponse", {}},
        {"PP|anything", 0, "", {}},
        {"XY|Z", 0, "", {}},
        {"ICOK", invalid, "cClientHandlers.ProcessResponse", {}},
        {"", invalid, "cClientHandlers.ProcessResponse", {}},
        // The expected type, when given, chooses the member instead of the first field.
        {"IC|OK", 0, "", {}, "PP"},
        {"IC|OK", invalid, "cClientHandlers.DoPageCount", {}, "PC"},
    };
    // A page count must fit qint16, so 70000 overflows. A missing count field means 0 pages, but
    // an empty one is an error, as is a word.
    for (const auto &row : rows) {
        SCOPED_TRACE(row.plain);
        cErrObject errors;
        cClientHandlers h;
        h.setERRR(&errors);
        EventLog log(h);
        const QString plain = dotted(row.plain);
        // An empty plain text still needs one enciphered byte to be a response at all.
        const QString wire = plain.isEmpty() ? response(L("X")) : response(plain);
        EXPECT_EQ(h.ProcessResponse(kDot, kKey, wire, L(row.expectedType)), row.result);
        EXPECT_EQ(log.lines, row.events);
        if (row.procedure[0]) {
            EXPECT_EQ(errors.Number(), row.result);
            EXPECT_EQ(errors.ProcedureName(), L(row.procedure));
        } else {
            EXPECT_EQ(errors.Number(), 0);
        }
    }
}

TEST(ProcessResponse, GetPageAnswersAreHandedOnAsReceived)
{
    cClientHandlers h;
    EventLog log(h);
    // EncryptString gives capital digits, so lower case makes the text distinct: the signal must
    // carry the received characters, not the plain text or one enciphered anew.
    const QString wire = response(dotted("GP|whatever|else")).toLower();
    EXPECT_EQ(h.ProcessResponse(kDot, kKey, wire, QString()), 0);
    EXPECT_EQ(log.lines, QStringList {QStringLiteral("GetPage(%1)").arg(wire)});
}

TEST(ProcessResponse, RefusesWhatCannotBeAResponse)
{
    const qint32 keyError = qint32(0x800407D0u);
    const qint32 delimiterError = qint32(0x800407DAu);
    const qint32 invalid = qint32(0x800407E4u);
    const QString ok = L("AD50B62F0C");
    // The first two rows break two rules at once and so fix the order: response, then key, then
    // delimiter. A wrong but well-formed key or delimiter passes these checks and is noticed only
    // from the deciphered text.
    const struct {
        const char *what;
        QString delimiter, key, wire;
        qint32 number;
        const char *description;
    } rows[] = {
        {"empty response", kDot, QString(), QString(), 1, "No response to process."},
        {"empty key", QString(), QString(), ok, keyError, "Invalid public key length."},
        {"empty delimiter", QString(), kKey, ok, delimiterError, "Invalid delimiter length."},
        {"long delimiter", kDot + kDot, kKey, ok, delimiterError, "Invalid delimiter length."},
        {"another key", kDot, L("Secret"), ok, invalid, "The server has returned an invalid response."},
        {"not hex", kDot, kKey, L("zz"), invalid, "The server has returned an invalid response."},
        {"another delimiter", L("|"), kKey, ok, invalid, "The server has returned an invalid response."},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.what);
        cErrObject errors;
        cClientHandlers h;
        h.setERRR(&errors);
        EventLog log(h);
        EXPECT_EQ(h.ProcessResponse(row.delimiter, row.key, row.wire, QString()), row.number);
        EXPECT_EQ(errors.Number(), row.number);
        EXPECT_EQ(errors.Description(), L(row.description));
        EXPECT_EQ(errors.ProcedureName(), L("cClientHandlers.ProcessResponse"));
        EXPECT_TRUE(log.lines.isEmpty());
    }
}

// The control's handlers change its Delimiter and PublicKey from inside the signals: the current
// answer goes on as split, and the next one is read with the new values.
TEST(ProcessResponse, HandlersMayChangeDelimiterAndKeyWhileItRuns)
{
    QString delimiter = kDot;
    QString key = kKey;
    cClientHandlers h;
    EventLog log(h);
    // The log was connected first and Qt calls slots in connection order, so each line is written
    // before the variables change. These are the very variables handed to ProcessResponse, changed
    // while it runs.
    QObject::connect(&h, &cClientHandlers::PropertyChanged, &h, [&](const QString &name, const QString &value) {
        if (name == L("Delimiter"))
            delimiter = value;
        if (name == L("PublicKey"))
            key = value;
    });
    const QString first = response(dotted("PC|OK|7|CP'Delimiter'=';'|CP'PublicKey'='Wiki'|CP'B'='2'"));
    EXPECT_EQ(h.ProcessResponse(delimiter, key, first, QString()), 0);
    EXPECT_EQ(delimiter, L(";"));
    EXPECT_EQ(key, L("Wiki"));
    // Readable only with both changes in force: enciphered under Wiki and split at semicolons.
    const QString second = response(L("IC;OK;CP'C'='3'"), L("Wiki"));
    EXPECT_EQ(h.ProcessResponse(delimiter, key, second, QString()), 0);
    EXPECT_EQ(log.lines,
        (QStringList {L("PropertyChanged(Delimiter,;)"),
            L("PropertyChanged(PublicKey,Wiki)"),
            L("PropertyChanged(B,2)"),
            L("PageCount(7)"),
            L("PropertyChanged(C,3)"),
            L("InitialContact(true)")}));
}

TEST(cClientHandlers, UsesItsOwnErrorObjectUntilOneIsSetAndAfterItIsGone)
{
    cClientHandlers h;
    cErrObject *own = h.ERRR();
    ASSERT_NE(own, nullptr);
    {
        // setERRR does not take ownership: shared dies with this block, and h must then return to
        // its own object instead of keeping a dangling pointer.
        cErrObject shared;
        h.setERRR(&shared);
        EXPECT_EQ(h.ERRR(), &shared);
        EXPECT_EQ(h.ProcessResponse(kDot, kKey, QString(), QString()), 1);
        EXPECT_EQ(shared.Number(), 1);
    }
    EXPECT_EQ(h.ERRR(), own);
    EXPECT_EQ(h.ProcessResponse(kDot, kKey, QString(), QString()), 1);
    EXPECT_EQ(own->Number(), 1);
}
