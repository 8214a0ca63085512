/*
 * Checks the clsRC4 cipher from the outside against known key streams, text vectors, hex strings,
 * progress signals and file results. Text stands for Windows-1252 bytes throughout, so the helpers
 * build strings from Latin-1 literals or from raw hex bytes, and results are turned back into
 * bytes where the comparison needs it. RC4 runs the same operation in both directions, so one
 * vector serves enciphering and deciphering. Many tests send several calls through one cipher
 * object, so state left over from an earlier call shows up as a wrong result.
 */
#include "clsRC4.h"

#include "Windows1252.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <vector>

using namespace scrivio;

namespace
{

QString text(const char *latin1)
{
    return QString::fromLatin1(latin1);
}

// Windows-1252 text of raw bytes given in hex.
QString bytesText(const char *hex)
{
    // Going through hex lets a key or text hold control bytes, including 00, where a plain C
    // string would end.
    return Windows1252::toText(QByteArray::fromHex(hex));
}

// The marker keeps a file that can't be opened apart from an empty one, which gives an empty byte
// array.
QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

// ASSERT macros return from the function they stand in, so this helper has to return void. A
// failure here marks the test as failed but doesn't stop the calling test.
void writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    ASSERT_EQ(f.write(bytes), bytes.size());
}

// Collects the percentages signalled while size bytes are enciphered. Sender and receiver live in
// the same thread, so the lambda runs directly inside EncryptByte and the list is complete when
// that call returns.
std::vector<qint32> progressOf(qsizetype size)
{
    clsRC4 rc4;
    std::vector<qint32> seen;
    QObject::connect(&rc4, &clsRC4::Progress, &rc4, [&](qint32 &percent) { seen.push_back(percent); });
    QByteArray bytes(size, 'x');
    rc4.EncryptByte(bytes, text("Key"));
    return seen;
}

} // namespace

// RFC 6229, 40-bit key 0102030405: enciphering zeros yields the key stream itself.
TEST(clsRC4, KeyStreamMatchesRfc6229)
{
    clsRC4 rc4;
    // The extra 16 bytes give the last row, at offset 4096, a full block to compare.
    QByteArray stream(4096 + 16, '\0');
    rc4.EncryptByte(stream, bytesText("0102030405"));
    const struct {
        int offset;
        const char *hex;
    } rows[] = {
        {0, "b2396305f03dc027ccc3524a0a1118a8"},
        {16, "6982944f18fc82d589c403a47a0d0919"},
        {240, "28cb1132c96ce286421dcaadb8b69eae"},
        {4096, "ff25b58995996707e51fbdf08b34d875"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.offset);
        EXPECT_EQ(stream.mid(row.offset, 16).toHex(), QByteArray(row.hex));
    }
}

// Published text vectors plus the control's own messages under the default key text; the
// messages carry the middle dot, byte B7 in the code page.
TEST(clsRC4, EnciphersTextVectorsToHexAndBack)
{
    const QString dot(QChar(0x00B7));
    const struct {
        QString key, plain;
        const char *hex;
    } rows[] = {
        {text("Key"), text("Plaintext"), "BBF316E8D940AF0AD3"},
        {text("Wiki"), text("pedia"), "1021BF0420"},
        {text("Secret"), text("Attack at dawn"), "459448701A190F4FA514250A38D4"},
        {text("HokdOrvaler pQuib"),
            QStringList {text("GP"), text("jsmith"), text("WS17"), text("4711"), text("3"), text("1")}.join(dot),
            "A343B60A34ADE5B4578E1394723ABD8E4C62DAA40E8E29"},
        {text("HokdOrvaler pQuib"),
            QStringList {text("PC"), text("jsmith"), text("WS17"), text("4711")}.join(dot),
            "B450B60A34ADE5B4578E1394723ABD8E4C62DA"},
        {text("HokdOrvaler pQuib"), text("IC") + dot + text("OK"), "AD50B62F0C"},
        {text("HokdOrvaler pQuib"),
            QStringList {text("PC"), text("OK"), text("12"), text("CP'PrintFee'='0.50'")}.join(dot),
            "B450B62F0C77BDF2887A14E0137F63D40F158E761A043FCAE3B926B1"},
    };
    for (const auto &row : rows) {
        SCOPED_TRACE(row.plain.toStdString());
        const QString hex = text(row.hex);
        clsRC4 rc4;
        EXPECT_EQ(rc4.EncryptString(row.plain, row.key, true), hex);
        EXPECT_EQ(rc4.DecryptString(hex, row.key, true), row.plain);
        // Hex comes out in capitals but is read in either case.
        EXPECT_EQ(rc4.DecryptString(hex.toLower(), row.key, true), row.plain);
        // Without hex the enciphered text is the bytes themselves.
        const QString raw = rc4.EncryptString(row.plain, row.key, false);
        // The comparison goes through the code page because some bytes become characters beyond
        // Latin-1: byte 80, for example, is U+20AC.
        EXPECT_EQ(Windows1252::fromText(raw), QByteArray::fromHex(row.hex));
        EXPECT_EQ(rc4.DecryptString(raw, row.key, false), row.plain);
    }
}

// RC4 changes its table as it runs, so carrying on from the last state would encipher the second
// text differently. Equal results show that each call starts again from the table the key gives.
TEST(clsRC4, KeyStreamRestartsOnEveryCall)
{
    clsRC4 rc4;
    QByteArray first("Attack at dawn");
    QByteArray second("Attack at dawn");
    rc4.EncryptByte(first, text("Secret"));
    rc4.EncryptByte(second, text("Secret"));
    EXPECT_EQ(first.toHex(), QByteArray("45a01f645fc35b383552544b9bf5"));
    EXPECT_EQ(second, first);

    // An empty key keeps the key set last and still starts a fresh stream.
    QByteArray third("Attack at dawn");
    rc4.EncryptByte(third, QString());
    EXPECT_EQ(third, first);

    // Another key, then the first one again: each gets its own table.
    QByteArray other("Attack at dawn");
    rc4.EncryptByte(other, text("Key"));
    EXPECT_NE(other, first);
    QByteArray again("Attack at dawn");
    rc4.EncryptByte(again, text("Secret"));
    EXPECT_EQ(again, first);
}

TEST(clsRC4, WithoutAnyKeyTheTableIsAllZeroAndBytesStayUnchanged)
{
    clsRC4 rc4;
    QByteArray bytes = QByteArray::fromHex("00ff7f80b741");
    const QByteArray before = bytes;
    rc4.EncryptByte(bytes, QString());
    EXPECT_EQ(bytes, before);
    EXPECT_EQ(rc4.EncryptString(text("abc"), QString(), true), text("616263"));
}

// The exception has to leave the stored key in place. The empty key passed to EncryptString
// afterwards means the key set last, so the result is the known vector for Wiki and pedia.
TEST(clsRC4, SettingAnEmptyKeyAfterAKeyIsRefusedAndKeepsTheKey)
{
    clsRC4 rc4;
    rc4.setKey(text("Wiki"));
    EXPECT_THROW(rc4.setKey(QString()), std::exception);
    EXPECT_EQ(rc4.EncryptString(text("pedia"), QString(), true), text("1021BF0420"));
}

TEST(clsRC4, HexCoding)
{
    // The digits come from the code page byte, not from the Unicode value: U+20AC gives 80, not
    // 20AC.
    const struct {
        QString plain;
        const char *hex;
    } enhex[] = {
        {text("abc"), "616263"},
        {QString(QChar(10)), "0A"},
        {QString(), ""},
        {QString(QChar(0x00B7)), "B7"},
        {QString(QChar(0x20AC)), "80"},
        {QString(QChar(0x0100)), "3F"}, // outside the code page: "?"
        {bytesText("00ff"), "00FF"},
    };
    clsRC4 rc4;
    for (const auto &row : enhex) {
        SCOPED_TRACE(row.hex);
        EXPECT_EQ(rc4.EnHex(row.plain), text(row.hex));
    }

    // DeHex takes two characters at a time and doesn't fail on bad digits. In zz41 the pair zz
    // gives 0 and the pair 41 gives A, so a bad pair spoils only itself and later pairs keep their
    // places.
    const struct {
        const char *hex;
        QString plain;
    } dehex[] = {
        {"616263", text("abc")},
        {"6a6B6c", text("jkl")},
        {"", QString()},
        {"616", text("a") + QChar(6)}, // a final odd character is read alone
        {"4G", QString(QChar(4))}, // digits up to the first other character
        {"G4", QString(QChar(0))}, // a piece that starts with another character is 0
        {" 4", QString(QChar(0))}, // blanks are not skipped
        {"zz41", QString(QChar(0)) + QChar(u'A')},
        {"b7", QString(QChar(0x00B7))},
        {"80", QString(QChar(0x20AC))},
    };
    for (const auto &row : dehex) {
        SCOPED_TRACE(row.hex);
        EXPECT_EQ(rc4.DeHex(text(row.hex)), row.plain);
    }
}

TEST(clsRC4, HexOfLongTextsRoundTripsPastTheBufferSteps)
{
    QByteArray all;
    // The cast keeps the low byte of i * 7. As 7 and 256 share no factor, any 256 steps in a row
    // produce every byte value, so the round trip also covers bytes to which Windows-1252 assigns
    // no character.
    for (int i = 0; i < 3000; ++i)
        all.append(static_cast<char>(i * 7));
    const QString plain = Windows1252::toText(all);
    clsRC4 rc4;
    const QString hex = rc4.EnHex(plain);
    EXPECT_EQ(hex, QString::fromLatin1(all.toHex().toUpper()));
    EXPECT_EQ(rc4.DeHex(hex), plain);
    // The buffer starts empty again for the next conversion.
    EXPECT_EQ(rc4.EnHex(text("abc")), text("616263"));
}

TEST(clsRC4, ProgressReportsEachThresholdThenOneHundred)
{
    // The thresholds worked out below fit size * (p + 1) / 100 + 1. For 1000 bytes that gives 11,
    // 21, 31 and so on, 10 bytes apart, so no percentage is skipped.
    std::vector<qint32> expected;
    for (qint32 p = 0; p < 100; ++p)
        expected.push_back(p);
    expected.push_back(100);
    EXPECT_EQ(progressOf(1000), expected);

    // 3 bytes: thresholds round(1.03) = 1, round(2.02) = 2, round(3.01) = 3.
    EXPECT_EQ(progressOf(3), (std::vector<qint32> {0, 33, 66, 100}));
    // 100 bytes: each threshold is p + 2, so every second percentage is reported.
    const std::vector<qint32> hundred = progressOf(100);
    // Reports at 0, 2 and so on up to 98 make 50 entries, and the closing 100 is the 51st. The
    // size is asserted first because the indexes below would otherwise read past the end of a
    // shorter list.
    ASSERT_EQ(hundred.size(), 51u);
    EXPECT_EQ(hundred[1], 2);
    EXPECT_EQ(hundred[49], 98);
    EXPECT_EQ(progressOf(1), (std::vector<qint32> {0, 100}));
    EXPECT_EQ(progressOf(0), (std::vector<qint32> {100}));
}

// The steps build on each other: enc.bin is the source for each deciphering into back.bin, so the
// first two calls are asserted and the order matters.
TEST(clsRC4, FilesAreEncipheredAndDecipheredWithTheirFalseResults)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const QString plain = dir.filePath(QStringLiteral("plain.bin"));
    const QString enciphered = dir.filePath(QStringLiteral("enc.bin"));
    const QString back = dir.filePath(QStringLiteral("back.bin"));
    writeFile(plain, "Plaintext");

    clsRC4 rc4;
    ASSERT_TRUE(rc4.EncryptFile(plain, enciphered, false, text("Key")));
    EXPECT_EQ(readAll(enciphered).toHex(), QByteArray("bbf316e8d940af0ad3"));
    ASSERT_TRUE(rc4.DecryptFile(enciphered, back, false, text("Key")));
    EXPECT_EQ(readAll(back), QByteArray("Plaintext"));

    // An existing destination without overwrite: false, untouched; with overwrite: replaced.
    writeFile(back, "keep me");
    EXPECT_FALSE(rc4.DecryptFile(enciphered, back, false, text("Key")));
    EXPECT_EQ(readAll(back), QByteArray("keep me"));
    EXPECT_TRUE(rc4.DecryptFile(enciphered, back, true, text("Key")));
    EXPECT_EQ(readAll(back), QByteArray("Plaintext"));
    // A file may be its own destination.
    EXPECT_TRUE(rc4.EncryptFile(back, back, true, text("Key")));
    // The content has to be read before its own path is overwritten, or there would be nothing
    // left to encipher.
    EXPECT_EQ(readAll(back).toHex(), QByteArray("bbf316e8d940af0ad3"));

    const QString empty = dir.filePath(QStringLiteral("empty.bin"));
    writeFile(empty, QByteArray());
    const QString target = dir.filePath(QStringLiteral("target.bin"));
    const struct {
        const char *what;
        QString source, destination;
    } failing[] = {
        {"missing source", dir.filePath(QStringLiteral("missing.bin")), target},
        {"empty source", empty, target},
        {"source is a folder", dir.path(), target},
        {"destination folder missing", plain, dir.filePath(QStringLiteral("no/such/dir/out.bin"))},
        {"destination is a folder", plain, dir.path()},
    };
    for (const auto &row : failing) {
        SCOPED_TRACE(row.what);
        // Overwrite is true so that the false result comes from the row's own obstacle and not
        // from a destination that already exists.
        EXPECT_FALSE(rc4.EncryptFile(row.source, row.destination, true, text("Key")));
        // Checked after every row, since a failed call must not leave an empty or partial target
        // behind.
        EXPECT_FALSE(QFile::exists(target));
    }
}
