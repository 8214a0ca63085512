/*
 * Checks the helper functions of cUtilities, mostly with tables of inputs and expected results:
 * status texts, padding, file sizes, membership in containers, and user and machine names. Most
 * are static and need no object; the error object is the exception, as it belongs to an instance
 * and is made on first use. The tables lean towards edge cases such as gaps in the codes, empty
 * containers, missing files and values of the wrong kind.
 */
#include "cUtilities.h"

#include "PlatformError.h"
#include "cErrObject.h"

#include <QFile>
#include <QHash>
#include <QHostInfo>
#include <QTemporaryDir>
#include <QVariant>

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

using namespace scrivio;

// The known codes have gaps, at 7 to 9 and at 12. A code without a name gives a text that contains
// the number, so it can still be traced.
TEST(cUtilities, StatusCodeTexts)
{
    const struct {
        // The lowest 32-bit number is written below as -2147483647 - 1, because 2147483648 does
        // not fit an int and the minus sign is applied only afterwards.
        qint32 code;
        const char *text;
    } cases[] = {
        {0, "Error"},
        {1, "FindingResource"},
        {2, "Connecting"},
        {3, "Redirecting"},
        {4, "BeginDownloadData"},
        {5, "DownloadingData"},
        {6, "EndDownloadData"},
        {7, "UNKNOWN STATUS CODE: 7"},
        {8, "UNKNOWN STATUS CODE: 8"},
        {9, "UNKNOWN STATUS CODE: 9"},
        {10, "UsingCachedCopy"},
        {11, "SendingRequest"},
        {12, "UNKNOWN STATUS CODE: 12"},
        {13, "MIMETypeAvailable"},
        {14, "CacheFileNameAvailable"},
        {15, "BeginSyncOperation"},
        {16, "EndSyncOperation"},
        {17, "UNKNOWN STATUS CODE: 17"},
        {-1, "UNKNOWN STATUS CODE: -1"},
        {-2147483647 - 1, "UNKNOWN STATUS CODE: -2147483648"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cUtilities::StatusCodeToText(c.code), QString::fromLatin1(c.text)) << c.code;
}

// Trimming comes first and the width is measured on what is left: "  abc " at width 6 becomes
// "abc" and three blanks.
TEST(cUtilities, PadStringTrimsSpacesAndPadsOnTheRightNeverCutting)
{
    const struct {
        const char *text;
        // A minimum, not a limit: a width below the text's length, even a negative one, adds
        // nothing and removes nothing.
        qint16 width;
        // Only the first character is used for filling: "abc" at width 5 with "xyz" gives "abcxx".
        const char *fill;
        const char *expected;
    } cases[] = {
        {"  abc ", 6, " ", "abc   "},
        {"  abc ", 2, " ", "abc"},
        {"  abc ", 3, " ", "abc"},
        {"abc", 5, "xyz", "abcxx"},
        {"\tabc\t", 6, ".", "\tabc\t."}, // only spaces are trimmed
        {"", 3, "-", "---"},
        {"   ", 2, "*", "**"},
        {"abc", -4, " ", "abc"},
        {"12/18/2026 1:09:36 PM", 30, " ", "12/18/2026 1:09:36 PM         "},
        {"a timestamp of thirty-two chars", 30, " ", "a timestamp of thirty-two chars"},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(cUtilities::PadString(QString::fromLatin1(c.text), c.width, QString::fromLatin1(c.fill)),
            QString::fromLatin1(c.expected));
    }
    // An empty fill is only a failure when padding is needed.
    EXPECT_EQ(cUtilities::PadString(QStringLiteral("abcdef"), 3, QString()), QStringLiteral("abcdef"));
    // One character is missing here and there is nothing to fill it with, which raises error 5.
    try {
        cUtilities::PadString(QStringLiteral("abc"), 4, QString());
        ADD_FAILURE() << "no error";
    } catch (const PlatformError &e) {
        EXPECT_EQ(e.number(), 5);
    }
}

// The size is bytes divided by 1024 and not rounded: 1536 bytes give 1.5, and a single byte is
// still more than zero.
TEST(cUtilities, GetFileSizeIsKilobytesWithFraction)
{
    QTemporaryDir dir;
    const struct {
        const char *name;
        int bytes;
        float kilobytes;
    } cases[] = {{"a", 1536, 1.5f}, {"b", 0, 0.0f}, {"c", 3071, 3071.0f / 1024.0f}, {"d", 1, 1.0f / 1024.0f}};
    for (const auto &c : cases) {
        QFile file(dir.filePath(QString::fromLatin1(c.name)));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write(QByteArray(c.bytes, 'x'));
        // Closing flushes the buffered bytes; before that the size on disk could be too small.
        file.close();
        EXPECT_FLOAT_EQ(cUtilities::GetFileSize(file.fileName()), c.kilobytes) << c.name;
    }
    // A missing file, an empty name and a folder all give 0 and no error, so a result of 0 does
    // not prove that an empty file exists.
    EXPECT_EQ(cUtilities::GetFileSize(dir.filePath(QStringLiteral("missing"))), 0.0f);
    EXPECT_EQ(cUtilities::GetFileSize(QString()), 0.0f);
    EXPECT_EQ(cUtilities::GetFileSize(dir.path()), 0.0f);
}

// Lists are searched by value and keyed containers by key. List values are compared as text, so
// 2.5 matches "2.5", and case counts there: "B" does not find "b". A map key is found in another
// case, as "ic" finds "IC".
TEST(cUtilities, ElementExistsInArraysAndKeyedCollections)
{
    QVariantMap pending {
        {QStringLiteral("IC"), QStringLiteral("IC")}, {QStringLiteral("GP|4711|3"), QStringLiteral("GP|4711|3")}};
    // A hash with typed values is not a QVariantMap, so it checks that other keyed containers are
    // recognised too.
    QHash<QString, int> counts {{QStringLiteral("PC"), 1}};
    const struct {
        const char *label;
        QVariant container;
        const char *key;
        bool expected;
    } cases[] = {
        {"list hit", QVariantList {1, QStringLiteral("b"), 2.5}, "b", true},
        {"list number hit", QVariantList {1, QStringLiteral("b"), 2.5}, "2.5", true},
        {"list miss", QVariantList {1, QStringLiteral("b")}, "B", false},
        {"string list", QStringList {QStringLiteral("x"), QStringLiteral("y")}, "y", true},
        {"typed list", QVariant::fromValue(QList<int> {3, 4}), "4", true},
        {"empty array", QVariantList {}, "", false},
        {"map key", pending, "GP|4711|3", true},
        {"map key other case", pending, "ic", true},
        {"map value is not a key", QVariantMap {{QStringLiteral("k"), QStringLiteral("v")}}, "v", false},
        {"hash key", QVariant::fromValue(counts), "PC", true},
        {"hash miss", QVariant::fromValue(counts), "GP", false},
        {"text is no array", QStringLiteral("abc"), "abc", false},
        {"number", 5, "5", false},
        {"nothing", QVariant(), "", false},
    };
    // Values that are no container give false and raise no error, even when the text equals the
    // key.
    for (const auto &c : cases)
        EXPECT_EQ(cUtilities::ElementExists(c.container, QString::fromLatin1(c.key)), c.expected) << c.label;
}

// What an element holds does not matter, only that there is one: an empty string, a false or a
// zero byte counts. Text and keyed containers give false even when they are not empty.
TEST(cUtilities, HasElementsOnlyForArraysWithAnElement)
{
    const struct {
        const char *label;
        QVariant value;
        bool expected;
    } cases[] = {
        {"one element", QVariantList {QString()}, true},
        {"never dimensioned", QVariantList {}, false},
        {"string list", QStringList {QStringLiteral("a")}, true},
        {"typed list", QVariant::fromValue(QList<bool> {false}), true},
        {"empty typed list", QVariant::fromValue(QList<bool> {}), false},
        {"byte array", QByteArray("\0", 1), true},
        {"empty byte array", QByteArray(), false},
        {"text", QStringLiteral("abc"), false},
        {"number", 3, false},
        {"keyed collection", QVariantMap {{QStringLiteral("k"), 1}}, false},
        {"nothing", QVariant(), false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(cUtilities::HasElements(c.value), c.expected) << c.label;
}

TEST(cUtilities, UserAndMachineNamesComeFromTheProcessAndTheHost)
{
    // The effective user is looked up, so the expected name follows the rights the process runs
    // with and not an environment variable.
    const passwd *pw = getpwuid(geteuid());
    // The lookup returns null for a user without an entry, and the name is read from it next.
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(cUtilities::GetNTLogin(), QString::fromLocal8Bit(pw->pw_name));
    EXPECT_EQ(cUtilities::GetWorkstationID(), QHostInfo::localHostName());
}

// Repeated calls must return the same object, or an error recorded through one call would be lost
// to the next.
TEST(cUtilities, ErrrIsCreatedOnFirstUseWithoutALog)
{
    cUtilities utilities;
    cErrObject *own = utilities.ERRR();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->Log(), nullptr);
    EXPECT_EQ(utilities.ERRR(), own);

    cErrObject shared;
    // From here on the getter returns the object passed in, so several parts of a program can
    // record into one.
    utilities.setERRR(&shared);
    EXPECT_EQ(utilities.ERRR(), &shared);
}
