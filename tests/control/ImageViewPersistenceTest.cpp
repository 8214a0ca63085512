/*
 * Checks how ImageView keeps its property values: the defaults, the way through a PropertyBag and
 * its ini file, the refusal of bad values, and what of all this reaches the log. Values enter by
 * setter, setProperty() or hostPut(), go out through WriteProperties() and come back through
 * ReadProperties(). A refused setter keeps the old value, records the error and emits
 * errorOccurred, while hostPut() throws a PlatformError. WriteProperties() also leaves the control
 * no longer dirty, so several tests call it just to get a known starting point before they look at
 * isDirty().
 */
#include "ControlFixture.h"
#include "PlatformError.h"
#include "PropertyBag.h"
#include "SettingsStore.h"
#include "cErrObject.h"

#include <QFile>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QToolButton>

#include <limits>

using namespace scrivio;
using scrivio::test::ControlFixture;

namespace
{

// A property name with the value that read() must give for it, which means enums and 16-bit
// numbers as plain int.
struct Expected {
    const char *property;
    QVariant value;
};

// The defaults of the persisted properties, as a new control must hold them.
QList<Expected> defaults()
{
    // The names are those of the properties, not the bag keys: PrintImageDesc is stored as
    // ImageDesc and MinLogLevel as MinEventLevel. KeyBindings is persisted too but has no row, so
    // its default is not compared by these tests. A changed default needs its row changed here.
    return {
        {"BackColor", QVariant::fromValue(quint32(0x8000000Fu))},
        {"ForeColor", QVariant::fromValue(quint32(0x80000012u))},
        {"Enabled", true},
        {"Font", QFont(QStringLiteral("DejaVu Sans"), 10)},
        {"EngineAddress", QString()},
        {"LogFileName", QString()},
        {"FetchDelay", 300},
        {"ResizeDelay", 300},
        {"BorderStyle", 0},
        {"PrintCaption", QString()},
        {"PrintCoverSheet", false},
        {"PrintUserName", QStringLiteral("<no name>")},
        {"PrintItemDesc", QStringLiteral("Printed Pages")},
        {"PrintFee", QStringLiteral("<not given>")},
        {"Delimiter", QString(QChar(0x00B7))},
        {"PublicKey", QStringLiteral("HokdOrvaler pQuib")},
        {"EncBytes", 1640},
        {"PrintPageNums", true},
        {"PrintImageDesc", QString()},
        {"PrintCapFontSize", 12},
        {"ThumbsAvailable", false},
        {"DfPrintAllPages", false},
        {"DfPrintPaperSize", 0},
        {"PrintPageNumStyle", 0},
        {"BookmarkAvailable", false},
        {"MinLogLevel", 4},
        {"PrefetchPages", 0},
    };
}

// Brings enum and short properties to int before they are compared, because the rows write them as
// int. Without this, a property such as BorderStyle would be compared as an enum type against a
// plain 0.
QVariant read(const ImageView &view, const char *property)
{
    QVariant v = view.property(property);
    if (v.metaType().flags() & QMetaType::IsEnumeration)
        return v.toInt();
    if (v.metaType().id() == QMetaType::Short)
        return v.toInt();
    return v;
}

// Goes on after a mismatch, with the property named in the trace, so one run lists all the values
// that are off.
void expectValues(const ImageView &view, const QList<Expected> &expected)
{
    for (const Expected &e : expected) {
        SCOPED_TRACE(e.property);
        EXPECT_EQ(read(view, e.property), e.value);
    }
}

class Persistence : public ControlFixture
{
};

TEST_F(Persistence, NewControlHoldsAndPersistsExactlyTheDefaults)
{
    auto view = makeControl();
    expectValues(*view, defaults());
    EXPECT_EQ(view->property("BorderStyle").toInt(), 0);

    PropertyBag bag;
    inside(view).WriteProperties(bag);
    // A value equal to its default is left out of the bag, so an untouched control writes no key
    // at all.
    EXPECT_EQ(bag.keys(), QStringList());
    EXPECT_FALSE(inside(view).isDirty());
    EXPECT_EQ(prompter.boxes().size(), 0);
}

TEST_F(Persistence, EmptyBagRestoresExactlyTheDefaults)
{
    auto view = makeControl(false);
    // Values a previous life might have left must all be replaced.
    view->setProperty("EncBytes", 7);
    view->setProperty("PrintFee", QStringLiteral("1 EUR"));
    PropertyBag empty;
    // A missing key must bring back the default and not leave the current value: EncBytes goes
    // from 7 to 1640.
    inside(view).ReadProperties(empty);
    expectValues(*view, defaults());
    PropertyBag bag;
    inside(view).WriteProperties(bag);
    EXPECT_EQ(bag.keys(), QStringList());
    EXPECT_EQ(prompter.boxes().size(), 0);
}

TEST_F(Persistence, ChangedValuesRoundTripThroughTheBagFileInTableOrder)
{
    QTemporaryDir dir;
    const QString file = dir.filePath(QStringLiteral("bag.ini"));
    const QString log = dir.filePath(QStringLiteral("control.log"));
    // Each value differs from its default, since an equal one would not be written and its key
    // would be missing below. The rows stand in table order, the order in which the keys are
    // expected.
    const QList<Expected> changed = {
        {"BackColor", QVariant::fromValue(quint32(0x00336699u))},
        {"Enabled", false},
        {"Font", QFont(QStringLiteral("DejaVu Serif"), 14)},
        {"EngineAddress", QStringLiteral("http://127.0.0.1:8080/engine")},
        {"LogFileName", log},
        {"ResizeDelay", 125},
        {"BorderStyle", 1},
        {"PrintUserName", QStringLiteral("jd")},
        {"Delimiter", QStringLiteral("|")},
        {"PublicKey", QStringLiteral("another key text")},
        {"EncBytes", -1},
        {"PrintPageNums", false},
        {"PrintImageDesc", QStringLiteral("Deed of sale")},
        {"PrintCapFontSize", 9},
        {"ThumbsAvailable", true},
        {"DfPrintPaperSize", int(ImageView::psEnvC5)},
        {"PrintPageNumStyle", int(ImageView::pnSourceDocPageNums)},
        {"MinLogLevel", 2},
        {"KeyBindings", QStringLiteral("FitWidth=F5; ZoomIn=Ctrl+Alt+Up")},
        {"PrefetchPages", 3},
    };
    {
        auto view = makeControl();
        for (const Expected &e : changed)
            ASSERT_TRUE(view->setProperty(e.property, e.value)) << e.property;
        EXPECT_TRUE(inside(view).isDirty());
        PropertyBag bag;
        inside(view).WriteProperties(bag);
        // The order of the keys is part of the check, and so are the two that differ from their
        // property names, ImageDesc and MinEventLevel. Properties left at their defaults, such as
        // ForeColor and FetchDelay, do not appear.
        EXPECT_EQ(bag.keys(),
            scrivio::test::strings({"BackColor",
                "Enabled",
                "Font",
                "EngineAddress",
                "LogFileName",
                "ResizeDelay",
                "BorderStyle",
                "PrintUserName",
                "Delimiter",
                "PublicKey",
                "EncBytes",
                "PrintPageNums",
                "ImageDesc",
                "PrintCapFontSize",
                "ThumbsAvailable",
                "DfPrintPaperSize",
                "PrintPageNumStyle",
                "MinEventLevel",
                "KeyBindings",
                "PrefetchPages"}));
        ASSERT_TRUE(bag.saveIni(file));
    }
    // Starts from an empty bag filled from the file alone, so numbers, flags, colours and fonts
    // must all survive being written as text.
    PropertyBag loaded;
    ASSERT_TRUE(loaded.loadIni(file));
    // A second control that has not read a bag yet. The first one is gone by now, as its block has
    // ended, so the two never share the log file.
    auto restored = makeControl(false);
    inside(restored).ReadProperties(loaded);
    expectValues(*restored, changed);
    EXPECT_FALSE(restored->findChild<QWidget *>(QStringLiteral("shpBorder"))->isHidden());
    // ThumbsAvailable restored: the toolbar starts with THUMBS.
    EXPECT_NE(restored->findChild<QToolButton *>(QStringLiteral("THUMBS")), nullptr);
    EXPECT_EQ(prompter.boxes().size(), 0);
}

TEST_F(Persistence, BadStoredValueLosesOnlyItsOwnProperty)
{
    PropertyBag bag;
    bag.WriteProperty(QStringLiteral("FetchDelay"), QStringLiteral("soon"), 300);
    bag.WriteProperty(QStringLiteral("PrintCapFontSize"), QStringLiteral("big"), 12);
    // The default passed here is x, so the empty key text does not count as a default value and
    // stays in the bag as a bad entry.
    bag.WriteProperty(QStringLiteral("PublicKey"), QString(), QStringLiteral("x"));
    bag.WriteProperty(QStringLiteral("EncBytes"), QStringLiteral("77"), 1640);
    QFont noSize(QStringLiteral("Liberation Serif"));
    // NaN compares false with any number, so a test for sizes at or below zero would not catch it.
    noSize.setPointSizeF(std::numeric_limits<double>::quiet_NaN());
    bag.WriteProperty(QStringLiteral("Font"), noSize, QVariant());
    auto view = makeControl(false);
    QFont pixels(QStringLiteral("DejaVu Sans"));
    // A size in pixels leaves the font without a point size. The control starts from this, so the
    // reading has to replace the kind of size and not only the family.
    pixels.setPixelSize(20);
    view->setFontProperty(pixels);
    inside(view).ReadProperties(bag);
    // EncBytes follows the refused PublicKey in table order, so the reading went on after a
    // failure. It also shows that the text 77 is taken as a number.
    EXPECT_EQ(view->EncBytes(), 77);
    // A font without a usable size keeps its family and takes the size of the container's font.
    EXPECT_EQ(view->font().family(), QStringLiteral("Liberation Serif"));
    EXPECT_EQ(view->font().pointSizeF(), 10.0);
    // QFont keeps either a pixel size or a point size; -1 says that the 20 pixels are gone.
    EXPECT_EQ(view->font().pixelSize(), -1);
    EXPECT_EQ(view->FetchDelay(), 300);
    EXPECT_EQ(view->PrintCapFontSize(), 12);
    EXPECT_EQ(view->PublicKey(), QStringLiteral("HokdOrvaler pQuib"));
    EXPECT_EQ(view->Delimiter(), QString(QChar(0x00B7)));
    // The last failure is on record for the host, under the sequence's name; no box was shown.
    QVariant number, source, description;
    EXPECT_EQ(view->GetLastError(number, source, description), 0);
    EXPECT_EQ(number.toInt(), 13); // PrintCapFontSize, the last bad entry
    EXPECT_EQ(inside(view).errorObject()->ProcedureName(),
        QStringLiteral("ScrivioInet.ImageView.UserControl_ReadProperties"));
    EXPECT_EQ(prompter.boxes().size(), 0);
}

TEST_F(Persistence, HostPutsReadValuesAsThePlatformDoes)
{
    auto view = makeControl();
    // The numbers separate the reasons: 6 for a number too large or too small for its type, 13 for
    // text that is not a number, 380 for a value the property does not allow, 383 for a read-only
    // property and 438 for an unknown name. Names are matched by case, so enabled gives 438
    // although Enabled exists. Prefetching takes 32 pages but not 33.
    const struct {
        const char *property;
        QVariant put;
        QVariant stored; // invalid: the put fails with `error`
        int error;
    } cases[] = {
        {"EncBytes", QStringLiteral("  42 "), 42, 0},
        {"EncBytes", 2.5, 2, 0}, // rounded half to even
        {"PrintCapFontSize", 70000, QVariant(), 6},
        {"PrintCapFontSize", QStringLiteral("-32768"), -32768, 0},
        {"FetchDelay", QStringLiteral("12abc"), QVariant(), 13},
        // A negative delay would never tick: paging would never fetch, grayscale never come back.
        {"FetchDelay", -1, QVariant(), 380},
        {"ResizeDelay", -300, QVariant(), 380},
        {"FetchDelay", 0, 0, 0},
        {"PrintPageNums", QStringLiteral("FALSE"), false, 0},
        {"PrintCoverSheet", -1, true, 0},
        {"DfPrintPaperSize", QStringLiteral("256"), int(ImageView::psUser), 0},
        {"BackColor", -1, QVariant(), 6},
        {"PublicKey", QString(), QVariant(), 380},
        {"PrefetchPages", QStringLiteral("32"), 32, 0},
        {"PrefetchPages", 33, QVariant(), 380},
        {"PrefetchPages", -1, QVariant(), 380},
        {"PageCount", 3, QVariant(), 383},
        {"NoSuchProperty", 1, QVariant(), 438},
        {"enabled", false, QVariant(), 438},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(testing::Message() << c.property << " <- " << c.put.toString().toStdString());
        const QString name = QString::fromLatin1(c.property);
        if (c.error == 0) {
            EXPECT_NO_THROW(inside(view).hostPut(name, c.put));
            // Compared as text, so a row may say 42 as an int whatever number type hostGet()
            // returns.
            EXPECT_EQ(inside(view).hostGet(name).toString(), c.stored.toString());
            continue;
        }
        // For an unknown name this is an invalid QVariant before and after, so the last comparison
        // holds there as well.
        const QVariant before = view->property(c.property);
        try {
            inside(view).hostPut(name, c.put);
            // Reached only if the put did not throw.
            ADD_FAILURE() << "accepted";
        } catch (const PlatformError &e) {
            EXPECT_EQ(e.number(), c.error);
        }
        EXPECT_EQ(view->property(c.property), before);
    }
}

TEST_F(Persistence, MinEventLevelIsReadInTheTail)
{
    PropertyBag bag;
    bag.WriteProperty(QStringLiteral("MinEventLevel"), 1, 4);
    auto view = makeControl(false);
    inside(view).ReadProperties(bag);
    // The key MinEventLevel comes back as the property MinLogLevel. The 1 differs from the default
    // 4, so a value that was skipped or overwritten later in the reading would show.
    EXPECT_EQ(view->MinLogLevel(), 1);
}

TEST_F(Persistence, DefaultKeyTextComesFromTheSetting)
{
    // Stored before the control is made, which picks the text up at its start.
    SettingsStore().save(QStringLiteral("ScrivioInet2"),
        QStringLiteral("Settings"),
        QStringLiteral("DefaultPublicKey"),
        QStringLiteral("site key"));
    auto view = makeControl();
    EXPECT_EQ(view->PublicKey(), QStringLiteral("site key"));
    PropertyBag bag;
    inside(view).WriteProperties(bag);
    // The text from the setting also serves as the default when writing. A control without a key
    // of its own thus writes none, and follows the setting if that changes later.
    EXPECT_FALSE(bag.contains(QStringLiteral("PublicKey")));
}

TEST_F(Persistence, DelimiterKeepsOneTrimmedCharacter)
{
    auto view = makeControl();
    // Blanks are trimmed first and the first character is taken after that: "  ;x" becomes ";x"
    // and then ";". The other way round, a leading blank would be picked and the delimiter lost.
    // Text made of blanks alone ends up empty.
    const struct {
        QString put;
        QString stored;
    } cases[] = {
        {QStringLiteral("  ;x"), QStringLiteral(";")},
        {QStringLiteral("   "), QString()},
        {QString(), QString()},
        {QStringLiteral("|| "), QStringLiteral("|")},
        {QString(QChar(0x00B7)), QString(QChar(0x00B7))},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.put.toStdString());
        view->setDelimiter(c.put);
        EXPECT_EQ(view->Delimiter(), c.stored);
    }
}

TEST_F(Persistence, RefusedPutsChangeNothing)
{
    auto view = makeControl();
    view->setPublicKey(QStringLiteral("key one"));
    PropertyBag bag;
    // The accepted put has made the control dirty. Writing the bag clears that, so a refused put
    // that wrongly marks a change can be seen.
    inside(view).WriteProperties(bag);
    ASSERT_FALSE(inside(view).isDirty());
    // A refused put throws nothing at the host: the old value stays, the error is recorded for
    // GetLastError and reported by errorOccurred.
    QSignalSpy refused(view.get(), &ImageView::errorOccurred);
    view->setPublicKey(QString());
    ASSERT_EQ(refused.size(), 1);
    EXPECT_EQ(refused.at(0).at(0).toInt(), 380);
    EXPECT_EQ(view->PublicKey(), QStringLiteral("key one"));
    EXPECT_FALSE(inside(view).isDirty());
    // The record and the signal must tell the same story: number, source and description equal
    // arguments 0, 1 and 2 of errorOccurred.
    QVariant number, source, description;
    view->GetLastError(number, source, description);
    EXPECT_EQ(number.toInt(), 380);
    EXPECT_EQ(source.toString(), refused.at(0).at(1).toString());
    EXPECT_EQ(description.toString(), refused.at(0).at(2).toString());
    // An unknown key in the bindings is refused the same way.
    const QString bindings = view->KeyBindings();
    // Ctrl and ZoomIn are known, Banana is not; one unknown part refuses the whole text and the
    // old bindings stay.
    view->setKeyBindings(QStringLiteral("ZoomIn=Ctrl+Banana"));
    EXPECT_EQ(refused.last().at(0).toInt(), 380);
    EXPECT_EQ(view->KeyBindings(), bindings);
    EXPECT_FALSE(inside(view).isDirty());

    // Page is stored in 16 bits.
    for (const qint32 page : {32768, -32769, 40000}) {
        SCOPED_TRACE(page);
        view->setPage(page);
        // 32768 and -32769 lie just past the two ends of the 16-bit range. Cut down to 16 bits,
        // 32768 would turn into -32768, so it is refused as an overflow instead.
        EXPECT_EQ(refused.last().at(0).toInt(), 6);
        EXPECT_EQ(view->Page(), 0);
    }
    // One for the empty key text, one for the bindings and three for the pages.
    EXPECT_EQ(refused.size(), 5);
    // A put by name, as the automation makes it, still answers with the error.
    EXPECT_THROW(inside(view).hostPut(QStringLiteral("PublicKey"), QString()), PlatformError);
    // Still five: hostPut() reports by throwing and does not emit errorOccurred as well.
    EXPECT_EQ(refused.size(), 5);
    EXPECT_EQ(prompter.boxes().size(), 0);
}

TEST_F(Persistence, AvailabilityPutsRebuildOnlyOnChange)
{
    auto view = makeControl();
    QSignalSpy changed(view.get(), &ImageView::propertyChanged);
    QToolButton *print = view->findChild<QToolButton *>(QStringLiteral("PRINT"));
    ASSERT_NE(print, nullptr);
    view->setThumbsAvailable(false);
    view->setBookmarkAvailable(false);
    // The same address means the same button object, so puts that change nothing have left the
    // toolbar as it was.
    EXPECT_EQ(view->findChild<QToolButton *>(QStringLiteral("PRINT")), print);
    EXPECT_EQ(changed.size(), 0);

    // This put rebuilds the toolbar, so the print pointer must not be used after it.
    view->setThumbsAvailable(true);
    ASSERT_EQ(changed.size(), 1);
    EXPECT_EQ(changed.at(0).at(0).toString(), QStringLiteral("ThumbsAvailable"));
    EXPECT_NE(view->findChild<QToolButton *>(QStringLiteral("THUMBS")), nullptr);
}

TEST_F(Persistence, DocIdPutLoadsOnlyADifferentDocument)
{
    auto view = makeControl();
    QSignalSpy pages(view.get(), &ImageView::PageChanged);
    // A new control already has document number 0, so this put is no change and must not clear or
    // load anything.
    view->setDocID(0);
    EXPECT_EQ(pages.size(), 0);
    // A new number clears the old document first (PageChanged 0, 0).
    view->setDocID(4711);
    // At least one, because loading the new document may emit further signals. Only the first is
    // fixed.
    ASSERT_GE(pages.size(), 1);
    EXPECT_EQ(pages.at(0), QList<QVariant>({0, 0}));
}

TEST_F(Persistence, MinLogLevelReadsFourWithoutEventLog)
{
    auto view = makeControl();
    view->setMinLogLevel(ImageView::evlError);
    EXPECT_EQ(view->MinLogLevel(), 1);
    // Ends the event log. Later puts of the level are accepted without an error but have nowhere
    // to go, so reading gives the default 4 and not the 2 or 1 that was put.
    view->Terminate();
    view->setMinLogLevel(ImageView::evlWarning);
    EXPECT_EQ(view->MinLogLevel(), 4);
    // Without an event log the bag gets no MinEventLevel.
    view->setMinLogLevel(ImageView::evlError);
    // The level last asked for is 1, not the default 4, so the key is absent for want of an event
    // log and not because the value equals its default.
    PropertyBag bag;
    inside(view).WriteProperties(bag);
    EXPECT_FALSE(bag.contains(QStringLiteral("MinEventLevel")));
}

TEST_F(Persistence, AmbientBackColorIsCopiedWithoutNotifying)
{
    auto view = makeControl();
    // The debug window collects text only in this mode, and the last check reads it.
    toggleDebugMode(*view, prompter);
    PropertyBag bag;
    // Leaves the control clean, so the dirty check at the end speaks for the ambient change alone.
    inside(view).WriteProperties(bag);
    view->AmbientChanged(QStringLiteral("ForeColor"));
    EXPECT_EQ(view->BackColor(), 0x8000000Fu);
    // The ambient name is matched without regard to case, unlike the property names given to
    // hostPut(). ForeColor above is logged but leaves the back colour alone.
    view->AmbientChanged(QStringLiteral("backcolor"));
    // Ambient colour (10, 20, 30) as 0x00BBGGRR.
    EXPECT_EQ(view->BackColor(), 0x001E140Au);
    EXPECT_FALSE(inside(view).isDirty());
    // The newest line stands first, so the later backcolor call comes before ForeColor.
    EXPECT_TRUE(inside(view).debugWindowText().startsWith(
        QStringLiteral("UserControl_AmbientChanged Fired for 'backcolor'\r\n"
                       "UserControl_AmbientChanged Fired for 'ForeColor'\r\n")));
}

// A log file that cannot be written is refused with its path, and the log goes on where it was.
TEST_F(Persistence, UnwritableLogFileIsRefusedAndLoggingStaysWhereItWas)
{
    QTemporaryDir dir;
    const QString good = dir.filePath(QStringLiteral("control.log"));
    const QString plainFile = dir.filePath(QStringLiteral("plain.txt"));
    {
        QFile file(plainFile);
        ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    }
    auto view = makeControl();
    view->setLogFileName(good);
    const QString refused[] = {
        dir.filePath(QStringLiteral("no/such/folder.log")), // a folder that is not there
        plainFile + QStringLiteral("/beneath-a-file.log"), // no folder can be made there, not even by root
        dir.path(), // a folder, not a file
    };
    // Each refusal is reported, not thrown.
    QSignalSpy refusals(view.get(), &ImageView::errorOccurred);
    for (const QString &target : refused) {
        SCOPED_TRACE(target.toStdString());
        // Emptied for each target, so that entry 0 belongs to the put just made.
        refusals.clear();
        view->setLogFileName(target);
        ASSERT_EQ(refusals.size(), 1) << "accepted";
        EXPECT_EQ(refusals.at(0).at(0).toInt(), 75);
        const QString description = refusals.at(0).at(2).toString();
        EXPECT_TRUE(description.contains(target)) << description.toStdString();
        EXPECT_EQ(view->LogFileName(), good);
    }
    // Writes a line after the refusals. Finding it in the first file shows that the log is still
    // open there and not merely that LogFileName() still names it.
    view->LoadDocumentByDocID(0);
    QFile file(good);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_TRUE(file.readAll().contains("LoadDocumentByDocID - 0"));
    // A refused path must leave nothing behind: the first folder on the way to it was not created
    // either.
    EXPECT_FALSE(QFile::exists(dir.filePath(QStringLiteral("no"))));
}

TEST_F(Persistence, KeyTextNeverReachesTheLog)
{
    QTemporaryDir dir;
    const QString log = dir.filePath(QStringLiteral("control.log"));
    auto view = makeControl();
    view->setLogFileName(log);
    // One accepted put and then one refused put, so both the normal path and the error report have
    // a chance to write the text.
    view->setPublicKey(QStringLiteral("VerySecretKeyText"));
    view->setPublicKey(QString());
    PropertyBag bag;
    bag.WriteProperty(QStringLiteral("PublicKey"), QString(), QStringLiteral("x"));
    // Without this entry the reading would set the log name back to empty, and what follows would
    // not be logged.
    bag.WriteProperty(QStringLiteral("LogFileName"), log, QString());
    inside(view).ReadProperties(bag);
    view->LoadDocumentByDocID(12);
    view->Terminate();
    QFile file(log);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray text = file.readAll();
    // An error report must be in the log at all, otherwise the two checks below would say little
    // about what such reports contain.
    EXPECT_TRUE(text.contains("Auto Error Report")) << text.constData();
    EXPECT_FALSE(text.contains("VerySecretKeyText"));
    // The built-in default key text is held to the same rule; it comes into play when the bag's
    // empty one is refused.
    EXPECT_FALSE(text.contains("HokdOrvaler"));
}

} // namespace
