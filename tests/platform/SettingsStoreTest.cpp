/*
 * Runs SettingsStore against real files below a temporary config folder and checks what survives a
 * round trip, where the file lies, how hand-written files are parsed and when a save may touch the
 * disk. A TempConfigHome has to be alive before the store is used, because the location is looked
 * up at each call. Values go in through save and saveBool or as raw bytes written to filePath, and
 * come out through read and readBool or from the file itself.
 */
#include "SettingsStore.h"

#include "TempConfigHome.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <gtest/gtest.h>

using namespace scrivio;

namespace
{
// The application name selects the settings file. The tests can share one name because each works
// under its own TempConfigHome.
const QString kApp = QStringLiteral("ScrivioInet2");
}

TEST(SettingsStore, SavedTextReadsBackFromAFileInTheConfigHome)
{
    test::TempConfigHome home;
    ASSERT_TRUE(home.isValid());
    SettingsStore store;
    // Nothing has been saved yet, so the default has to come back even before there is a settings
    // file.
    EXPECT_EQ(store.read(kApp, QStringLiteral("Settings"), QStringLiteral("Missing"), QStringLiteral("dflt")),
        QStringLiteral("dflt"));
    // Mixes characters that carry meaning in an INI-style file with a non-ASCII letter, so a value
    // written without quoting or in a narrow encoding would come back changed.
    const QString value = QStringLiteral("a, b = c ; [d] \u00e9 \"q\"");
    store.save(kApp, QStringLiteral("Settings"), QStringLiteral("Text"), value);
    // A key stored with an empty value counts as present: reading it gives the empty text, not
    // "dflt". Qt compares a null and an empty QString as equal, so the check does not tell these
    // two apart.
    store.save(kApp, QStringLiteral("Settings"), QStringLiteral("Empty"), QString());
    EXPECT_EQ(store.read(kApp, QStringLiteral("Settings"), QStringLiteral("Text")), value);
    EXPECT_EQ(store.read(kApp, QStringLiteral("Settings"), QStringLiteral("Empty"), QStringLiteral("dflt")), QString());
    // Sections and keys match without regard to case; saving under another case replaces the value.
    EXPECT_EQ(store.read(kApp, QStringLiteral("SETTINGS"), QStringLiteral("text")), value);
    store.save(kApp, QStringLiteral("settings"), QStringLiteral("TEXT"), QStringLiteral("new"));
    EXPECT_EQ(store.read(kApp, QStringLiteral("Settings"), QStringLiteral("Text")), QStringLiteral("new"));
    // Another application or section does not see it.
    EXPECT_EQ(store.read(QStringLiteral("Other"), QStringLiteral("Settings"), QStringLiteral("Text")), QString());
    EXPECT_EQ(store.read(kApp, QStringLiteral("Print"), QStringLiteral("Text")), QString());

    const QString file = SettingsStore::filePath(kApp);
    // The slash keeps a sibling folder whose name merely begins with the same characters from
    // matching.
    EXPECT_TRUE(file.startsWith(home.path() + QLatin1Char('/')));
    EXPECT_TRUE(QFileInfo::exists(file));
    // Qt reports the rights of the current user as User flags besides the Owner flags. Masking the
    // User flags leaves owner, group and others, which must come to exactly 0600.
    EXPECT_EQ(
        QFileInfo(file).permissions() & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);
}

TEST(SettingsStore, LocationFollowsXdgConfigHomeAtEachCall)
{
    // The store is made before either home and outlives the first one, so a path or contents kept
    // from an earlier call would show up as "one" in the last read.
    SettingsStore store;
    {
        test::TempConfigHome first;
        store.save(kApp, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("one"));
        EXPECT_EQ(store.read(kApp, QStringLiteral("S"), QStringLiteral("K")), QStringLiteral("one"));
    }
    test::TempConfigHome second;
    EXPECT_EQ(
        store.read(kApp, QStringLiteral("S"), QStringLiteral("K"), QStringLiteral("none")), QStringLiteral("none"));
}

TEST(SettingsStore, BooleansAreTrueOrFalseInAnyCase)
{
    test::TempConfigHome home;
    SettingsStore store;
    // Each text is read with both defaults. Equal results mean the text decided; results that
    // follow the default mean it was not recognised. So "1" gives false with default false and
    // true with default true, and " True" does the same because its leading blank is kept.
    struct Case {
        const char *stored;
        bool withDefaultFalse;
        bool withDefaultTrue;
    } cases[] = {
        {"True", true, true},
        {"TRUE", true, true},
        {"true", true, true},
        {"False", false, false},
        {"fAlSe", false, false},
        {"FALSE", false, false},
        {"1", false, true},
        {"-1", false, true},
        {"yes", false, true},
        {"", false, true},
        {" True", false, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stored);
        store.save(kApp, QStringLiteral("Flags"), QStringLiteral("F"), QString::fromLatin1(c.stored));
        EXPECT_EQ(store.readBool(kApp, QStringLiteral("Flags"), QStringLiteral("F"), false), c.withDefaultFalse);
        EXPECT_EQ(store.readBool(kApp, QStringLiteral("Flags"), QStringLiteral("F"), true), c.withDefaultTrue);
    }
    EXPECT_TRUE(store.readBool(kApp, QStringLiteral("Flags"), QStringLiteral("Absent"), true));

    store.saveBool(kApp, QStringLiteral("Flags"), QStringLiteral("On"), true);
    store.saveBool(kApp, QStringLiteral("Flags"), QStringLiteral("Off"), false);
    // saveBool writes exactly this spelling, which matters where a save is compared with the text
    // already stored.
    EXPECT_EQ(store.read(kApp, QStringLiteral("Flags"), QStringLiteral("On")), QStringLiteral("True"));
    EXPECT_EQ(store.read(kApp, QStringLiteral("Flags"), QStringLiteral("Off")), QStringLiteral("False"));
}

TEST(SettingsStore, NamesCannotReachOutsideTheSettingsFolder)
{
    test::TempConfigHome home;
    SettingsStore store;
    // Used as a path unchanged, this name would climb two folders up from the settings folder.
    const QString app = QStringLiteral("../../escape");
    store.save(app, QStringLiteral("a/b"), QStringLiteral("c\\d"), QStringLiteral("v"));
    EXPECT_EQ(store.read(app, QStringLiteral("a/b"), QStringLiteral("c\\d")), QStringLiteral("v"));
    // canonicalFilePath resolves ".." and symbolic links, and is empty for a file that does not
    // exist, so the prefix check also proves the file was written. The home is made canonical too,
    // since the temporary folder may itself be reached through a link.
    const QString file = QFileInfo(SettingsStore::filePath(app)).canonicalFilePath();
    EXPECT_TRUE(file.startsWith(QDir(home.path()).canonicalPath() + QStringLiteral("/scrivio/"))) << file.toStdString();
    // A slash in a section does not open a sub-section that another name could share.
    EXPECT_EQ(store.read(app, QStringLiteral("a"), QStringLiteral("b/c\\d")), QString());
}

TEST(SettingsStore, AnyTextSurvivesAsSectionKeyAndValue)
{
    test::TempConfigHome home;
    SettingsStore store;
    const QStringList texts = {QStringLiteral(" lead and trail "),
        QStringLiteral("\"quoted\""),
        QStringLiteral("a=b=c"),
        QStringLiteral("[not a section]"),
        QStringLiteral("; not a comment"),
        QStringLiteral("# nor this"),
        QStringLiteral("two\nlines\r\n\tand a tab"),
        QStringLiteral("back\\slash \\n"),
        QStringLiteral("\u00e9\u20ac\U0001F600")};
    for (const QString &t : texts) {
        SCOPED_TRACE(t.toStdString());
        // The same text serves as section, key and value, so brackets, equals signs, comment marks
        // and line breaks have to survive in all three positions.
        store.save(kApp, t, t, t);
        EXPECT_EQ(store.read(kApp, t, t, QStringLiteral("missing")), t);
    }
    // Every one is still there after all the others were written.
    for (const QString &t : texts)
        EXPECT_EQ(store.read(kApp, t, t, QStringLiteral("missing")), t) << t.toStdString();
}

TEST(SettingsStore, ValuesKeepWhiteSpaceOtherThanBlanksAtTheirEnds)
{
    test::TempConfigHome home;
    SettingsStore store;
    // QString::trimmed would strip the vertical tab, form feed, no-break space and ideographic
    // space at these ends. The last two values are bare quotes: a pair of them must not be read as
    // a quoted empty value.
    const QStringList values = {QStringLiteral("key\v"),
        QStringLiteral("\fkey"),
        QStringLiteral("no-break\u00a0"),
        QStringLiteral("\u3000ideographic"),
        QStringLiteral("\v"),
        QStringLiteral("\""),
        QStringLiteral("\"\"")};
    for (const QString &v : values) {
        SCOPED_TRACE(v.toStdString());
        store.save(kApp, QStringLiteral("Settings"), QStringLiteral("DefaultPublicKey"), v);
        EXPECT_EQ(store.read(kApp, QStringLiteral("Settings"), QStringLiteral("DefaultPublicKey")), v);
    }
}

TEST(SettingsStore, ReadsAHandWrittenFile)
{
    test::TempConfigHome home;
    const QString path = SettingsStore::filePath(kApp);
    // No save has run in this home, and opening a QFile for writing does not create missing
    // folders.
    ASSERT_TRUE(QDir().mkpath(QFileInfo(path).absolutePath()));
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Covers CRLF line ends, a key before the first section, blanks around name and value, an
    // empty value and a line without an equals sign. The backslashes in the folder are single ones
    // in the file and must be read as they stand.
    file.write("; comment\r\norphan=ignored\r\n[Settings]\r\n  DefaultKey = some key  \r\nEmpty=\r\nbroken line\r\n"
               "Folder=C:\\scans\\x\r\n[Print]\r\nShowPrintDebugInfo=TRUE\r\n");
    // QFile buffers its writes, so the file is closed before the store reads it.
    file.close();
    SettingsStore store;
    EXPECT_EQ(store.read(kApp, QStringLiteral("Settings"), QStringLiteral("DefaultKey")), QStringLiteral("some key"));
    EXPECT_EQ(store.read(kApp, QStringLiteral("Settings"), QStringLiteral("Empty"), QStringLiteral("d")), QString());
    // The orphan line stands above the first section header and belongs to no section, so the
    // default is returned.
    EXPECT_EQ(store.read(kApp, QStringLiteral("Settings"), QStringLiteral("orphan"), QStringLiteral("d")),
        QStringLiteral("d"));
    EXPECT_TRUE(store.readBool(kApp, QStringLiteral("print"), QStringLiteral("showprintdebuginfo"), false));
    EXPECT_EQ(store.read(kApp, QStringLiteral("Settings"), QStringLiteral("Folder")), QStringLiteral("C:\\scans\\x"));
    // Saving keeps what was there.
    store.save(kApp, QStringLiteral("Print"), QStringLiteral("Copies"), QStringLiteral("2"));
    EXPECT_EQ(store.read(kApp, QStringLiteral("Settings"), QStringLiteral("DefaultKey")), QStringLiteral("some key"));
}

TEST(SettingsStore, SeesChangesMadeToTheFileByOthers)
{
    test::TempConfigHome home;
    SettingsStore store;
    store.save(kApp, QStringLiteral("Settings"), QStringLiteral("ShowPrintDebugInfo"), QStringLiteral("FALSE"));
    // The default is the opposite of the stored value, so false can only have come from the file.
    EXPECT_FALSE(store.readBool(kApp, QStringLiteral("Settings"), QStringLiteral("ShowPrintDebugInfo"), true));
    // Another program rewrites the file (same size, same moment) between two reads.
    for (const char *value : {"TRUE!", "False", "true!"}) {
        QFile file(SettingsStore::filePath(kApp));
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        // Each value has five characters, so these rewrites are equally long. A store that judged
        // the file unchanged by its size and a coarse time stamp would return the previous value.
        file.write(QByteArray("[Settings]\nShowPrintDebugInfo=") + value + "\n");
        file.close();
        EXPECT_EQ(store.read(kApp, QStringLiteral("Settings"), QStringLiteral("ShowPrintDebugInfo")),
            QString::fromLatin1(value));
    }
}

// A file far larger than settings can be (another program's, or damaged) is not read: every read
// gives its default at once, and a save leaves the file as it is rather than lose what it holds.
TEST(SettingsStore, AFileLargerThanSettingsCanBeIsNeitherReadNorReplaced)
{
    test::TempConfigHome home;
    SettingsStore store;
    store.save(kApp, QStringLiteral("Settings"), QStringLiteral("GrayScale"), QStringLiteral("False"));
    const QString path = SettingsStore::filePath(kApp);
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::Append));
        // The padding alone is as long as the cap, so together with the saved text the file is
        // over it. The newline puts the semicolons on a line of their own, where they form a
        // comment.
        file.write("\n" + QByteArray(SettingsStore::kMaxFileBytes, ';'));
    }
    // Taken after the block has closed the file, so the appended bytes are counted.
    const qint64 size = QFileInfo(path).size();
    EXPECT_EQ(store.read(kApp, QStringLiteral("Settings"), QStringLiteral("GrayScale"), QStringLiteral("x")),
        QStringLiteral("x"));
    store.save(kApp, QStringLiteral("Settings"), QStringLiteral("GrayScale"), QStringLiteral("True"));
    EXPECT_EQ(QFileInfo(path).size(), size);

    // One of exactly the cap is still read.
    ASSERT_TRUE(QFile::resize(path, SettingsStore::kMaxFileBytes));
    // Cutting the file to the cap removes only the end of the padding, so the saved entry is
    // intact. "False" also shows that the refused save of "True" left no trace.
    EXPECT_EQ(store.read(kApp, QStringLiteral("Settings"), QStringLiteral("GrayScale")), QStringLiteral("False"));
}

// A save of the value already stored leaves the file as it is (a rewrite would drop the comment
// and the other program's layout); a value that differs, if only in case, is written.
TEST(SettingsStore, ASaveThatChangesNothingLeavesTheFileAlone)
{
    test::TempConfigHome home;
    SettingsStore store;
    store.save(kApp, QStringLiteral("Settings"), QStringLiteral("GrayScale"), QStringLiteral("True"));
    const QString path = SettingsStore::filePath(kApp);
    // Names in another case and blanks around the equals sign mean the store has to compare the
    // parsed value, not the line it would write itself.
    const QByteArray handWritten("; kept by hand\n[settings]\n  grayscale = True\nOther=1\n");
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly | QIODevice::Truncate));
        file.write(handWritten);
    }
    // Opens the file anew at each call and bypasses the store, so the bytes on disk are compared.
    const auto contents = [&path] {
        QFile file(path);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    store.save(kApp, QStringLiteral("Settings"), QStringLiteral("GrayScale"), QStringLiteral("True"));
    store.saveBool(kApp, QStringLiteral("SETTINGS"), QStringLiteral("grayScale"), true);
    EXPECT_EQ(contents(), handWritten);
    EXPECT_FALSE(QFileInfo::exists(path + QStringLiteral(".lock")));

    store.save(kApp, QStringLiteral("Settings"), QStringLiteral("GrayScale"), QStringLiteral("TRUE"));
    EXPECT_NE(contents(), handWritten);
    EXPECT_EQ(store.read(kApp, QStringLiteral("Settings"), QStringLiteral("GrayScale")), QStringLiteral("TRUE"));
    // The rewrite may change the layout but must carry over entries it was not asked to change.
    EXPECT_EQ(store.read(kApp, QStringLiteral("Settings"), QStringLiteral("Other")), QStringLiteral("1"));
}
