/*
 * Checks a bag of named values that keeps only what differs from a default, and its storage as an
 * INI file. Writing compares the value with the default given, and reading hands back either the
 * stored value or the caller's own default. Since a file holds mostly plain text, the default
 * passed when reading also decides the type a loaded value is turned into. The later tests feed
 * hand-written, damaged and hostile files through loading, and check what is refused, left out or
 * kept as text.
 */
#include "PropertyBag.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QFont>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace scrivio;

TEST(PropertyBag, StoresOnlyValuesThatDifferFromTheirDefault)
{
    // The comparison looks at what values mean and not just at their types: the text "5" equals
    // the number 5, and 0 equals false. Text is compared with case, and "abc" is not taken for the
    // number 0.
    struct Case {
        const char *label;
        QVariant value;
        QVariant defaultValue;
        bool stored;
    } cases[] = {
        {"same int", 5, 5, false},
        {"text of the default int", QStringLiteral("5"), 5, false},
        {"other int", 6, 5, true},
        {"same text", QStringLiteral("abc"), QStringLiteral("abc"), false},
        {"text differs in case", QStringLiteral("ABC"), QStringLiteral("abc"), true},
        {"same bool", true, true, false},
        {"other bool", false, true, true},
        {"zero against false (False is 0)", 0, false, false},
        {"same double", 1.5, 1.5, false},
        {"empty text against empty default", QString(), QString(), false},
        {"empty text against text", QString(), QStringLiteral("x"), true},
        {"text that is no number", QStringLiteral("abc"), 0, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.label);
        PropertyBag bag;
        bag.WriteProperty(QStringLiteral("P"), c.value, c.defaultValue);
        EXPECT_EQ(bag.contains(QStringLiteral("P")), c.stored);
        // Compared as text so that one check serves rows of every type. It covers both outcomes: a
        // stored value comes back, and a dropped one is replaced by the default.
        EXPECT_EQ(bag.ReadProperty(QStringLiteral("P"), c.defaultValue).toString(),
            (c.stored ? c.value : c.defaultValue).toString());
    }
}

TEST(PropertyBag, WritingTheDefaultRemovesAStoredValueAndKeysKeepWriteOrder)
{
    PropertyBag bag;
    bag.WriteProperty(QStringLiteral("Zoom"), 150, 100);
    bag.WriteProperty(QStringLiteral("Caption"), QStringLiteral("Doc"), QString());
    bag.WriteProperty(QStringLiteral("Grayscale"), true, false);
    bag.WriteProperty(QStringLiteral("Zoom"), 200, 100); // rewrite keeps its place
    EXPECT_EQ(
        bag.keys(), (QStringList {QStringLiteral("Zoom"), QStringLiteral("Caption"), QStringLiteral("Grayscale")}));
    EXPECT_EQ(bag.ReadProperty(QStringLiteral("Zoom"), 100).toInt(), 200);

    // Writing a value equal to its default must remove the earlier "Doc", or the old caption would
    // come back on the next read.
    bag.WriteProperty(QStringLiteral("Caption"), QString(), QString());
    EXPECT_FALSE(bag.contains(QStringLiteral("Caption")));
    // The bag does not remember the default used for writing; the fallback comes from the reading
    // call.
    EXPECT_EQ(
        bag.ReadProperty(QStringLiteral("Caption"), QStringLiteral("fallback")).toString(), QStringLiteral("fallback"));
    EXPECT_EQ(bag.keys(), (QStringList {QStringLiteral("Zoom"), QStringLiteral("Grayscale")}));
}

TEST(PropertyBag, IniFileRoundTripKeepsValuesAndTypes)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bag.ini"));
    PropertyBag bag;
    bag.WriteProperty(QStringLiteral("Zoom"), 150, 100);
    bag.WriteProperty(QStringLiteral("Offset"), -32768, 0);
    bag.WriteProperty(QStringLiteral("Ratio"), 0.25, 1.0);
    bag.WriteProperty(QStringLiteral("Grayscale"), false, true);
    // Commas, semicolons and equals signs have a meaning of their own in INI files, and QSettings
    // splits an unquoted value at commas. The text must still come back in one piece.
    bag.WriteProperty(QStringLiteral("Address"), QStringLiteral("http://127.0.0.1:8080/engine?a=1, b=2;c"), QString());
    // Empty text differs from "Untitled", so it has to be stored and must stay distinct from a
    // missing key.
    bag.WriteProperty(QStringLiteral("Caption"), QString(), QStringLiteral("Untitled"));
    // QSettings uses a leading @Variant( to mark serialized values, so text that happens to begin
    // that way must be escaped. The accented letter and the euro sign test the encoding.
    bag.WriteProperty(QStringLiteral("Marker"), QStringLiteral("@Variant(x) \u00e9\u20ac"), QString());
    bag.WriteProperty(QStringLiteral("Unchanged"), 7, 7);
    ASSERT_TRUE(bag.saveIni(path));

    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    EXPECT_TRUE(text.startsWith("[ImageView]")) << text.constData();
    EXPECT_FALSE(text.contains("Unchanged"));
    // Qt can report the current user's rights in addition to the owner's, so those flags are
    // masked out. What remains must be exactly read and write for the owner, with nothing for
    // group or others.
    EXPECT_EQ(
        QFileInfo(path).permissions() & ~(QFile::ReadUser | QFile::WriteUser), QFile::ReadOwner | QFile::WriteOwner);

    PropertyBag back;
    ASSERT_TRUE(back.loadIni(path));
    // Eight values were written, but Unchanged equalled its default and never reached the file.
    EXPECT_EQ(back.keys().size(), 7);
    EXPECT_FALSE(back.contains(QStringLiteral("Unchanged")));
    const QVariant zoom = back.ReadProperty(QStringLiteral("Zoom"), 100);
    // The int default makes the loaded value an int again; the type is checked as well because
    // toInt would also succeed on the text "150".
    EXPECT_EQ(zoom.typeId(), QMetaType::Int);
    EXPECT_EQ(zoom.toInt(), 150);
    EXPECT_EQ(back.ReadProperty(QStringLiteral("Offset"), 0).toInt(), -32768);
    EXPECT_DOUBLE_EQ(back.ReadProperty(QStringLiteral("Ratio"), 1.0).toDouble(), 0.25);
    const QVariant gray = back.ReadProperty(QStringLiteral("Grayscale"), true);
    EXPECT_EQ(gray.typeId(), QMetaType::Bool);
    EXPECT_FALSE(gray.toBool());
    EXPECT_EQ(back.ReadProperty(QStringLiteral("Address"), QString()).toString(),
        QStringLiteral("http://127.0.0.1:8080/engine?a=1, b=2;c"));
    EXPECT_EQ(back.ReadProperty(QStringLiteral("Caption"), QStringLiteral("Untitled")).toString(), QString());
    EXPECT_EQ(
        back.ReadProperty(QStringLiteral("Marker"), QString()).toString(), QStringLiteral("@Variant(x) \u00e9\u20ac"));

    // Saving again replaces the file: a key gone from the bag is gone from the file.
    back.WriteProperty(QStringLiteral("Zoom"), 100, 100);
    ASSERT_TRUE(back.saveIni(path));
    PropertyBag third;
    ASSERT_TRUE(third.loadIni(path));
    EXPECT_FALSE(third.contains(QStringLiteral("Zoom")));
    // The seven loaded keys less Zoom, which went back to its default of 100.
    EXPECT_EQ(third.keys().size(), 6);
}

TEST(PropertyBag, HandWrittenAndBadFiles)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("hand.ini"));
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        // The Zoom in [Other] must not be mistaken for the one in [ImageView], and Flag tests that
        // TRUE in capitals is read as a bool.
        file.write("[Other]\nZoom=1\n[ImageView]\nZoom=150\nFlag=TRUE\nCount=abc\nList=a,b\nSize=70000\n");
    }
    PropertyBag bag;
    ASSERT_TRUE(bag.loadIni(path));
    EXPECT_FALSE(bag.contains(QStringLiteral("Other")));
    EXPECT_EQ(bag.ReadProperty(QStringLiteral("Zoom"), 100).toInt(), 150);
    EXPECT_TRUE(bag.ReadProperty(QStringLiteral("Flag"), false).toBool());
    // Text that is not a number is handed back as text, not as a silent 0.
    const QVariant count = bag.ReadProperty(QStringLiteral("Count"), 5);
    EXPECT_EQ(count.typeId(), QMetaType::QString);
    EXPECT_EQ(count.toString(), QStringLiteral("abc"));
    // QSettings reads a,b as a list of two texts, yet the bag hands back the single text that was
    // written.
    EXPECT_EQ(bag.ReadProperty(QStringLiteral("List"), QString()).toString(), QStringLiteral("a,b"));
    // A number too large for the default's type stays text instead of wrapping around.
    const QVariant size = bag.ReadProperty(QStringLiteral("Size"), QVariant::fromValue<qint16>(12));
    // 70000 is above the qint16 limit of 32767; wrapping around would give 4464.
    EXPECT_EQ(size.typeId(), QMetaType::QString);
    // The failed conversion did not change the entry: with an int default the same text is read as
    // 70000.
    EXPECT_EQ(bag.ReadProperty(QStringLiteral("Size"), 12).toInt(), 70000);

    // A failed load leaves the bag empty; the values from the earlier file do not linger.
    EXPECT_FALSE(bag.loadIni(dir.filePath(QStringLiteral("missing.ini"))));
    EXPECT_TRUE(bag.keys().isEmpty());
    // A file where the folder should be: the bag cannot be written.
    EXPECT_FALSE(bag.saveIni(path + QStringLiteral("/bag.ini")));

    // An empty bag still writes a file that loads as an empty bag.
    const QString empty = dir.filePath(QStringLiteral("empty.ini"));
    ASSERT_TRUE(PropertyBag().saveIni(empty));
    EXPECT_TRUE(bag.loadIni(empty));
    EXPECT_TRUE(bag.keys().isEmpty());
}

// Writing replaces the file whole, whatever it held, and leaves no working file beside it; a
// working copy of a file to be cleaned is made in the temp folder, never without one.
TEST(PropertyBag, SavingReplacesWhateverTheFileHeld)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bag.ini"));
    PropertyBag bag;
    bag.WriteProperty(QStringLiteral("Zoom"), 150, 100);
    // The first content begins with a zero byte, which would end a plain C string at once, so its
    // length is given. The second begins with a byte-order mark.
    for (const QByteArray &before :
        {QByteArray("\x00\xFF\x01garbage[[\n=\x7F", 14), QByteArray("\xEF\xBB\xBF[Other]\nA=1\n")}) {
        SCOPED_TRACE(before.toHex().toStdString());
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(before);
        }
        ASSERT_TRUE(bag.saveIni(path));
        EXPECT_EQ(QFileInfo(path).permissions() & (QFile::ReadGroup | QFile::ReadOther), 0);
        // Hidden files are listed too, so that a leftover working file with a leading dot would be
        // noticed.
        EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList {QStringLiteral("bag.ini")});
        PropertyBag back;
        ASSERT_TRUE(back.loadIni(path));
        // Nothing of the old content is merged in: the [Other] section and the garbage leave no
        // key behind.
        EXPECT_EQ(back.keys(), QStringList {QStringLiteral("Zoom")});
    }

    // A byte-order mark needs the working copy: with no usable temp folder the bag is refused.
    {
        QFile file(path);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        file.write("\xEF\xBB\xBF[ImageView]\nZoom=150\n");
    }
    // Whether the variable was set is remembered apart from its value, since qgetenv returns an
    // empty array both for an unset variable and for an empty one.
    const bool hadTmpDir = qEnvironmentVariableIsSet("TMPDIR");
    const QByteArray previous = qgetenv("TMPDIR");
    // Points Qt's temp folder at a path that was never created. The setting holds for the whole
    // process, so it is put back below before other tests run.
    qputenv("TMPDIR", QFile::encodeName(dir.filePath(QStringLiteral("missing"))));
    QString why;
    EXPECT_FALSE(bag.loadIni(path, &why));
    EXPECT_TRUE(why.contains(QStringLiteral("does not exist"))) << why.toStdString();
    if (hadTmpDir)
        qputenv("TMPDIR", previous);
    else
        qunsetenv("TMPDIR");
    // The same file loads once the temp folder is back, which shows that the refusal was due to
    // the folder and not to the content.
    EXPECT_TRUE(bag.loadIni(path, &why));
    EXPECT_EQ(bag.ReadProperty(QStringLiteral("Zoom"), 100).toInt(), 150);
}

// A value QSettings would read as a list, map or other container reserves what its declared count
// says: such entries are left out, however the file spells them, and the rest of the bag loads.
TEST(PropertyBag, EntriesOfTypesABagNeverHoldsAreLeftOut)
{
    struct Case {
        const char *name;
        const char *line;
    };
    // The rows hide the same kind of entry behind different spellings that QSettings resolves
    // while parsing: \x40 and \100 both mean @, quoted pieces are joined, and a backslash at a
    // line end continues the line. A filter looking for the plain text @Variant( would miss some
    // of them. Backslashes are doubled so that the escapes reach the file, except in the last row,
    // which writes two raw bytes.
    const Case cases[] = {
        {"list", "Bomb=@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)"},
        {"map", "Bomb=@Variant(\\0\\0\\0\\b\\x7f\\xff\\xff\\xff)"},
        {"escaped @", "Bomb=\\x40Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)"},
        {"octal @", "Bomb=\\100Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)"},
        {"quoted", "Bomb=\"\"  \"@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)\""},
        {"in a list", "Bomb=a, @Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)"},
        {"continued line", "Bomb=\\\r\n@Variant(\\0\\0\\0\\t\\x7f\\xff\\xff\\xff)"},
        {"raw byte in the type", "Bomb=@Variant(\\0\\0\\0\xc3\x89\\x7f\\xff\\xff\\xff)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString path = dir.filePath(QStringLiteral("bag.ini"));
        {
            QFile file(path);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // Entries on both sides of the bad one show that leaving it out does not swallow its
            // neighbours. Size is also an @Variant value, but of a type the bag accepts, so
            // dropping everything with that prefix would fail here.
            file.write(QByteArray("[ImageView]\r\nBefore=1\r\n") + c.line
                + "\r\nSize=@Variant(\\0\\0\\0\\x82\\0\\x1)\r\nAfter=two\r\n");
        }
        PropertyBag bag;
        ASSERT_TRUE(bag.loadIni(path));
        EXPECT_FALSE(bag.contains(QStringLiteral("Bomb")));
        EXPECT_EQ(bag.ReadProperty(QStringLiteral("Before"), 0).toInt(), 1);
        const QVariant size = bag.ReadProperty(QStringLiteral("Size"), QVariant::fromValue<qint16>(12));
        // A short keeps its exact type and is not widened to int.
        EXPECT_EQ(size.typeId(), QMetaType::Short);
        EXPECT_EQ(size.value<qint16>(), 1);
        EXPECT_EQ(bag.ReadProperty(QStringLiteral("After"), QString()).toString(), QStringLiteral("two"));
    }
}

TEST(PropertyBag, FontsAndColorsOfTheControlRoundTrip)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("bag.ini"));
    QFont font(QStringLiteral("Liberation Serif"), 14);
    font.setBold(true);
    // The number is above the largest int, so it is held as an unsigned 32-bit value; as a signed
    // one it would be negative.
    const QVariant systemColor = QVariant::fromValue(quint32(0x8000000Fu)); // a system colour number
    PropertyBag bag;
    bag.WriteProperty(QStringLiteral("Font"), font, QFont());
    bag.WriteProperty(QStringLiteral("BackColor"), QVariant::fromValue(quint32(0x00FF8040u)), systemColor);
    bag.WriteProperty(QStringLiteral("ForeColor"), systemColor, systemColor);
    ASSERT_TRUE(bag.saveIni(path));

    PropertyBag back;
    ASSERT_TRUE(back.loadIni(path));
    const QVariant f = back.ReadProperty(QStringLiteral("Font"), QFont());
    // Stops here on a wrong type, because value<QFont>() would then give a default font and the
    // checks below would mislead.
    ASSERT_EQ(f.typeId(), QMetaType::QFont);
    EXPECT_EQ(f.value<QFont>().family(), QStringLiteral("Liberation Serif"));
    EXPECT_EQ(f.value<QFont>().pointSize(), 14);
    EXPECT_TRUE(f.value<QFont>().bold());
    const QVariant backColor = back.ReadProperty(QStringLiteral("BackColor"), systemColor);
    EXPECT_EQ(backColor.typeId(), QMetaType::UInt);
    EXPECT_EQ(backColor.toUInt(), 0x00FF8040u);
    // It was written with its own default, so it was never stored.
    EXPECT_FALSE(back.contains(QStringLiteral("ForeColor")));
}
