/*
 * Checks how cErrObject records an error, passes it to an attached cLogEvent and hands it on as
 * text, XML, a one-row table or a new exception. Push fills the record and AddData appends to a
 * list of extra lines; both also write to the log when one is attached. Clear empties the record
 * and the lines but leaves the procedure name and the log link. Log output is read back from a
 * file in a temporary folder.
 */
#include "cErrObject.h"

#include "LogFile.h"
#include "Prompter.h"
#include "cLogEvent.h"

#include <QDomDocument>
#include <QDomElement>
#include <QDomNodeList>
#include <QTextStream>

#include <gtest/gtest.h>

#include <memory>

using namespace scrivio;

namespace
{

// The file fixture is a base class, so it is built before the log and the error object and
// destroyed after them: the folder is still there while they shut down.
class cErrObjectTest : public ::testing::Test, public test::LogFileFixture
{
protected:
    // An event log writing to the fixture's file, attached to the error object.
    void attachLog()
    {
        // Assigning here destroys a log made by an earlier call, so a test may attach again.
        log = std::make_unique<cLogEvent>();
        // Needs a named variable because StartLogging takes the mode by reference and can write to
        // it.
        qint32 mode = 2;
        log->StartLogging(path(), mode);
        errs.setLog(log.get());
    }

    // Held by pointer so that a test can destroy the log while the error object still refers to
    // it.
    std::unique_ptr<cLogEvent> log;
    cErrObject errs;
};

// Its source is empty, so after a Push the recorded source is just the procedure name.
const PlatformError kFileNotFound(53, QStringLiteral("File not found"), QString(), QStringLiteral("help.hlp"), 1234);

} // namespace

// The error's own source comes first and the procedure follows after a dot: "X" gives
// "X.ScrivioInet.ImageView.LoadPage". With an empty source there is no leading dot.
TEST_F(cErrObjectTest, PushRecordsTheErrorAndPrefixesItsOwnSource)
{
    struct Case {
        const char *source;
        const char *expected;
    } cases[] = {
        {"", "ScrivioInet.ImageView.LoadPage"},
        {"X", "X.ScrivioInet.ImageView.LoadPage"},
        {"cClientHandlers.BuildReqGP", "cClientHandlers.BuildReqGP.ScrivioInet.ImageView.LoadPage"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.source);
        const PlatformError e(
            -2147218952, QStringLiteral("Server said no"), QString::fromLatin1(c.source), QStringLiteral("f.chm"), 7);
        // Push returns the error number, so a caller can record and report a failure in one
        // expression. Negative numbers must come through unchanged.
        EXPECT_EQ(errs.Push(e, QStringLiteral("ScrivioInet.ImageView.LoadPage")), -2147218952);
        EXPECT_EQ(errs.Number(), -2147218952);
        EXPECT_EQ(errs.Source(), QString::fromLatin1(c.expected));
        EXPECT_EQ(errs.Description(), QStringLiteral("Server said no"));
        EXPECT_EQ(errs.ProcedureName(), QStringLiteral("ScrivioInet.ImageView.LoadPage"));
        EXPECT_EQ(errs.HelpFile(), QStringLiteral("f.chm"));
        EXPECT_EQ(errs.HelpContext(), 7);
    }
}

// The long text puts a carriage return and line feed between the heading and the short text. In
// the log that break appears as a single space.
TEST_F(cErrObjectTest, ShortAndLongTexts)
{
    errs.Push(kFileNotFound, QStringLiteral("P"));
    EXPECT_EQ(errs.ShortErrStr(), QStringLiteral("53 File not found"));
    EXPECT_EQ(errs.LongErrStr(), QStringLiteral("P reports the following error:\r\n53 File not found"));
}

TEST_F(cErrObjectTest, PushAndAddDataWriteToTheAttachedLog)
{
    // Must come before the calls below; what is recorded without a log is not written later.
    attachLog();
    errs.AddData(QStringLiteral("Btn.Key='CANCEL'"));
    errs.Push(kFileNotFound, QStringLiteral("cUtilities.AddToolButton"));
    // The last argument switches off only the log entry for this call, not the recording.
    errs.Push(kFileNotFound, QStringLiteral("not logged"), false);
    // Extra lines are written with five leading blanks. The report is joined into one line, so one
    // Push makes one entry in the file.
    EXPECT_EQ(messages(),
        (QStringList {QStringLiteral("     Btn.Key='CANCEL'"),
            QStringLiteral(
                "Auto Error Report: cUtilities.AddToolButton reports the following error: 53 File not found")}));
    EXPECT_EQ(errs.ProcedureName(), QStringLiteral("not logged")); // recorded all the same

    // The report is an error event (type 1), the extra line an information event (type 4).
    log->setMinimumEventLevel(cLogEvent::kError);
    // At the error level this line is filtered out and the Push after it is not, so the file grows
    // from two entries to three.
    errs.AddData(QStringLiteral("dropped"));
    errs.Push(kFileNotFound, QStringLiteral("Q"));
    EXPECT_EQ(messages().size(), 3);
    EXPECT_TRUE(messages().last().startsWith(QStringLiteral("Auto Error Report: Q ")));
}

TEST_F(cErrObjectTest, WithoutALogEverythingIsStillRecorded)
{
    // Running in mode 2 on the same file shows that the link decides: a log active on this thread
    // is not used unless it was attached.
    cLogEvent unattached; // logging on, but not linked to the error object
    qint32 mode = 2;
    unattached.StartLogging(path(), mode);
    errs.AddData(QStringLiteral("line"));
    EXPECT_EQ(errs.Push(kFileNotFound, QStringLiteral("P")), 53);
    EXPECT_EQ(errs.Number(), 53);
    EXPECT_EQ(errs.extraData(), (QStringList {QString(), QStringLiteral("line")}));
    // Starting the log does not create the file by itself; that takes a written entry.
    EXPECT_FALSE(exists());

    // A log that is destroyed while attached is simply gone.
    attachLog();
    log.reset();
    // The link turns null when the log is destroyed, so the Push that follows records the error
    // without touching freed memory.
    EXPECT_EQ(errs.Log(), nullptr);
    EXPECT_EQ(errs.Push(kFileNotFound, QStringLiteral("P")), 53);
}

// The extra lines build up across a Push and go only with Clear, so data added before the failure
// still belongs to its report.
TEST_F(cErrObjectTest, ClearResetsTheErrorButKeepsProcedureAndLog)
{
    attachLog();
    errs.AddData(QStringLiteral("one"));
    errs.Push(kFileNotFound, QStringLiteral("P"));
    errs.AddData(QStringLiteral("two"));
    EXPECT_EQ(
        errs.extraData(), (QStringList {QString(), QStringLiteral("one"), QStringLiteral("two")})); // Push kept "one"
    errs.Clear();
    EXPECT_EQ(errs.Number(), 0);
    EXPECT_EQ(errs.HelpContext(), 0);
    EXPECT_TRUE(errs.Description().isEmpty());
    EXPECT_TRUE(errs.Source().isEmpty());
    EXPECT_TRUE(errs.HelpFile().isEmpty());
    // Cleared means one empty string, not an empty list: entry 0 is restored, and added lines
    // start at index 1 again.
    EXPECT_EQ(errs.extraData(), QStringList {QString()});
    EXPECT_EQ(errs.ProcedureName(), QStringLiteral("P"));
    EXPECT_EQ(errs.Log(), log.get());
}

// With number 0 there is nothing to raise, which holds for a fresh object and after Clear. It lets
// a caller invoke ReRaise without checking first.
TEST_F(cErrObjectTest, ReRaiseThrowsTheRecordedErrorOnlyWhenThereIsOne)
{
    EXPECT_NO_THROW(errs.ReRaise()); // fresh
    errs.Push(
        PlatformError(380, QStringLiteral("Invalid property value"), QStringLiteral("S"), QStringLiteral("h.hlp"), 9),
        QStringLiteral("P"));
    try {
        errs.ReRaise();
        // Reached only if ReRaise returns, which would otherwise let the test pass with no field
        // checked.
        ADD_FAILURE() << "nothing raised";
    } catch (const PlatformError &e) {
        EXPECT_EQ(e.number(), 380);
        // The source is thrown as recorded, with the prefix from Push and no second one added.
        EXPECT_EQ(e.source(), QStringLiteral("S.P"));
        EXPECT_EQ(e.description(), QStringLiteral("Invalid property value"));
        EXPECT_EQ(e.helpFile(), QStringLiteral("h.hlp"));
        EXPECT_EQ(e.helpContext(), 9);
    }
    errs.Clear();
    EXPECT_NO_THROW(errs.ReRaise());
}

// Number, source and description become attributes, and the extra lines become child elements.
TEST_F(cErrObjectTest, ToXMLHoldsOneExtradataChildPerLineInOrder)
{
    errs.Push(PlatformError(53, QStringLiteral("a & <b> \"q\""), QString()), QStringLiteral("P"));
    QDomElement bare = errs.ToXML();
    EXPECT_EQ(bare.tagName(), QStringLiteral("error"));
    // The empty entry 0 is left out of the XML, so without added lines the element has no
    // children.
    EXPECT_FALSE(bare.hasChildNodes());
    // The element comes back without a parent, ready to be placed in a tree by the caller.
    EXPECT_TRUE(bare.parentNode().isNull());
    EXPECT_EQ(bare.attribute(QStringLiteral("number")), QStringLiteral("53"));
    EXPECT_EQ(bare.attribute(QStringLiteral("source")), QStringLiteral("P"));
    EXPECT_EQ(bare.attribute(QStringLiteral("description")), QStringLiteral("a & <b> \"q\""));
    EXPECT_EQ(bare.attributes().count(), 3);

    errs.AddData(QStringLiteral("first"));
    errs.AddData(QStringLiteral("second & last"));
    // Each call builds the element anew from the current record; the one fetched earlier is not
    // used again.
    const QDomElement full = errs.ToXML();
    const QDomNodeList children = full.childNodes();
    ASSERT_EQ(children.count(), 2);
    EXPECT_EQ(children.at(0).toElement().tagName(), QStringLiteral("extradata"));
    EXPECT_EQ(children.at(0).toElement().text(), QStringLiteral("first"));
    EXPECT_EQ(children.at(1).toElement().text(), QStringLiteral("second & last"));

    // Compares the whole text, which also fixes the attribute order, the escaping of &, < and
    // quotes, and the absence of blanks between elements.
    EXPECT_EQ(errs.ToXMLText(),
        QStringLiteral("<error number=\"53\" source=\"P\" description=\"a &amp; &lt;b&gt; &quot;q&quot;\">"
                       "<extradata>first</extradata><extradata>second &amp; last</extradata></error>"));
    errs.Clear();
    EXPECT_EQ(errs.ToXMLText(), QStringLiteral("<error number=\"0\" source=\"\" description=\"\"/>"));
}

// The element outlives the call that made it: its owner document can be asked for, and used to
// build more of the same tree, and serialising it shows the element as made.
TEST_F(cErrObjectTest, ToXMLElementKeepsAValidOwnerDocument)
{
    errs.Push(PlatformError(53, QStringLiteral("File not found")), QStringLiteral("P"));
    errs.AddData(QStringLiteral("line"));
    QDomElement error = errs.ToXML();
    QDomDocument owner = error.ownerDocument();
    ASSERT_FALSE(owner.isNull());
    QDomElement note = owner.createElement(QStringLiteral("note"));
    error.appendChild(note);
    QString text;
    QTextStream out(&text);
    // An indent of -1 writes no line breaks or blanks, so the two neighbouring elements can be
    // matched as one piece of text.
    error.save(out, -1);
    EXPECT_TRUE(text.contains(QStringLiteral("<extradata>line</extradata><note/>"))) << text.toStdString();
    EXPECT_TRUE(text.startsWith(QStringLiteral("<error "))) << text.toStdString();
}

// Extra lines do not reach the table. The text columns are as wide as their values: "AsyncRead.P"
// gives 11 and "Cannot connect" gives 14.
TEST_F(cErrObjectTest, ToRecordsetIsATypedOneRowTable)
{
    errs.AddData(QStringLiteral("not in the table"));
    errs.Push(
        PlatformError(-2147012867, QStringLiteral("Cannot connect"), QStringLiteral("AsyncRead")), QStringLiteral("P"));
    const Recordset table = errs.ToRecordset();
    // Guards the loop below, which indexes three columns.
    ASSERT_EQ(table.columns().size(), 3);
    const struct {
        const char *name;
        int type;
        qsizetype size;
    } expected[] = {{"Number", 3, 0}, {"Source", 200, 11}, {"Description", 200, 14}};
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(expected[i].name);
        EXPECT_EQ(table.columns()[i].name, QString::fromLatin1(expected[i].name));
        EXPECT_EQ(table.columns()[i].type, expected[i].type);
        EXPECT_EQ(table.columns()[i].definedSize, expected[i].size);
    }
    EXPECT_EQ(table.rowCount(), 1);
    EXPECT_EQ(table.value(QStringLiteral("Number")).toInt(), -2147012867);
    EXPECT_EQ(table.value(QStringLiteral("Source")).toString(), QStringLiteral("AsyncRead.P"));
    EXPECT_EQ(table.value(QStringLiteral("Description")).toString(), QStringLiteral("Cannot connect"));
}

// The setter takes a general QObject and checks its kind at run time. A wrong object raises error
// 13 and leaves the earlier link as it was; null removes the link.
TEST_F(cErrObjectTest, LogAcceptsOnlyAnEventLog)
{
    attachLog();
    QObject stranger;
    try {
        errs.setLog(&stranger);
        ADD_FAILURE() << "accepted";
    } catch (const PlatformError &e) {
        EXPECT_EQ(e.number(), 13);
    }
    EXPECT_EQ(errs.Log(), log.get());
    errs.setLog(nullptr);
    EXPECT_EQ(errs.Log(), nullptr);
}

// The limit counts added lines only. With the empty entry 0 the full list has 32768 entries.
TEST_F(cErrObjectTest, ExtraDataHoldsAtMost32767Lines)
{
    ScriptedPrompter person;
    // The prompter is how the overflow becomes visible, since AddData reports it in a box and
    // throws nothing.
    errs.setPrompter(&person);
    for (int i = 1; i <= cErrObject::kMaxExtraLines; ++i)
        errs.AddData(QString::number(i));
    ASSERT_EQ(errs.extraData().size(), 32768);
    EXPECT_TRUE(person.boxes().isEmpty());
    EXPECT_EQ(errs.extraData().last(), QStringLiteral("32767"));

    errs.AddData(QStringLiteral("one too many"));
    // The line over the limit is dropped: the size stays the same and no older line makes way for
    // it.
    EXPECT_EQ(errs.extraData().size(), 32768);
    ASSERT_EQ(person.boxes().size(), 1);
    EXPECT_EQ(person.boxes()[0].text, QStringLiteral("cErrObject.AddData failed to add the data item one too many"));
    EXPECT_EQ(person.boxes()[0].buttons, Prompter::Buttons::OK);

    // Clear makes room again.
    errs.Clear();
    errs.AddData(QStringLiteral("fits"));
    EXPECT_EQ(errs.extraData(), (QStringList {QString(), QStringLiteral("fits")}));
}
