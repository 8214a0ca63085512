/*
 * Drives an Automation object with one-line JSON commands against a SampleControl and compares the
 * JSON lines it emits with expected ones. The fixture wires the two together: command text goes in
 * through handleLine, and replies and events come back through the output signal, where they are
 * parsed and collected in one list. Events that a command sets off appear in that list ahead of
 * the command's own reply, and a wait that is still open answers later, during another command or
 * from the event loop. Tests therefore check the order and number of lines as well as their
 * content.
 */
#include "Automation.h"

#include "SampleControl.h"
#include "WaitUntil.h"

#include <QImage>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace scrivio
{
namespace
{

    // Text that does not parse, or whose top level is not an object, gives an empty object. A
    // mistyped expected literal therefore fails the comparison with a filled reply instead of
    // stopping the test.
    QJsonObject parse(const char *json)
    {
        return QJsonDocument::fromJson(QByteArray(json)).object();
    }

    // Puts each object on a line of its own, so that a failed count shows what was really emitted.
    std::string show(const QList<QJsonObject> &lines)
    {
        std::string text;
        for (const QJsonObject &o : lines)
            text += QJsonDocument(o).toJson(QJsonDocument::Compact).toStdString() + "\n";
        return text;
    }

    // GoogleTest builds a new fixture for each test, so property values, queued answers and event
    // handlers do not carry over from one test to the next. Within a test they do, and the
    // commands depend on their order.
    class AutomationTest : public ::testing::Test
    {
    protected:
        AutomationTest()
        {
            // The hooks have to be filled in before the Automation is built, because they are
            // moved into it.
            Automation::Hooks hooks;
            // Reads the flag on each call, so a test can change idle after the Automation has been
            // built.
            hooks.isIdle = [this] { return idle; };
            hooks.state = [] { return QJsonObject {{QStringLiteral("mDocID"), 0}}; };
            hooks.quit = [this] { ++quits; };
            automation = std::make_unique<Automation>(control, nullptr, std::move(hooks));
            // Sends the control's message boxes and dialogs to the Automation, which reports and
            // answers them. Without these two pointers the commands "answer" and "dialog" would
            // have no influence on the control.
            control.prompter = &automation->prompter();
            control.runner = &automation->dialogRunner();
            // No receiver object is given, so Qt calls the lambda directly inside the emit. That
            // is why out already holds the lines when handleLine returns.
            QObject::connect(automation.get(), &Automation::output, [this](const QByteArray &line) {
                QJsonParseError error;
                const QJsonDocument doc = QJsonDocument::fromJson(line, &error);
                EXPECT_EQ(error.error, QJsonParseError::NoError) << line.toStdString();
                // Output is one object per line, so a line break inside a line would split it for
                // whoever reads the stream.
                EXPECT_FALSE(line.contains('\n'));
                out.append(doc.object());
            });
            QObject::connect(automation.get(), &Automation::quitRequested, [this](int code) { quitCode = code; });
        }

        // The lines one command wrote before it returned.
        QList<QJsonObject> run(const char *line)
        {
            // Drops what earlier commands left behind, including late replies to waits, so that
            // the returned copy holds only the lines written during this call.
            out.clear();
            automation->handleLine(QByteArray(line));
            return out;
        }
        // The one reply of a command that writes nothing else.
        QJsonObject reply(const char *line)
        {
            const QList<QJsonObject> lines = run(line);
            // A count other than one is reported together with all the lines, but the test goes
            // on. value(0) then yields the first line, or an empty object if nothing was written.
            EXPECT_EQ(lines.size(), 1) << line << "\n" << show(lines);
            return lines.value(0);
        }
        // A reply without an error object gives 0, because each missing step falls back to an
        // empty value. A success therefore cannot pass for one of the numbers the tests expect.
        static qint32 errorNumber(const QJsonObject &reply)
        {
            return reply.value(QLatin1String("error")).toObject().value(QLatin1String("number")).toInt();
        }

        // Declared before automation because members are destroyed in reverse order: the
        // Automation goes first, while the control it was built on still exists.
        test::SampleControl control;
        std::unique_ptr<Automation> automation;
        QList<QJsonObject> out;
        bool idle = true;
        int quits = 0;
        // Starts at -1 so that a quit with code 0 can be told apart from no quit at all.
        int quitCode = -1;
    };

    TEST_F(AutomationTest, PutsAndGetsPropertiesAsAHostDoes)
    {
        struct Row {
            const char *command;
            const char *reply;
        };
        // The rows run in order on one control, and a "get" reads what the "set" before it stored.
        // The property's type decides the conversion: the text "14" is read back as the number 14,
        // "TRUE" as true, and the name "psUser" as 256. With halves going to even, 2.5 becomes 2,
        // where rounding away from zero would give 3. The negative colour is read back unsigned:
        // 4294967296 - 2147483630 = 2147483666. The last row shows that an id may also be a string
        // and is returned as it came.
        const Row rows[] = {
            {R"({"id":1,"cmd":"set","name":"PublicKey","value":"abc"})", R"({"id":1,"ok":true,"value":null})"},
            {R"({"id":2,"cmd":"get","name":"PublicKey"})", R"({"id":2,"ok":true,"value":"abc"})"},
            // Names match regardless of case, as a dispatch interface matches them.
            {R"({"id":3,"cmd":"get","name":"publickey"})", R"({"id":3,"ok":true,"value":"abc"})"},
            {R"({"id":4,"cmd":"set","name":"CapSize","value":"14"})", R"({"id":4,"ok":true,"value":null})"},
            {R"({"id":5,"cmd":"get","name":"CapSize"})", R"({"id":5,"ok":true,"value":14})"},
            // Whole numbers are rounded halves to even.
            {R"({"id":6,"cmd":"set","name":"CapSize","value":2.5})", R"({"id":6,"ok":true,"value":null})"},
            {R"({"id":7,"cmd":"get","name":"CapSize"})", R"({"id":7,"ok":true,"value":2})"},
            {R"({"id":8,"cmd":"set","name":"Covers","value":"TRUE"})", R"({"id":8,"ok":true,"value":null})"},
            {R"({"id":9,"cmd":"get","name":"Covers"})", R"({"id":9,"ok":true,"value":true})"},
            {R"({"id":10,"cmd":"set","name":"Paper","value":"psUser"})", R"({"id":10,"ok":true,"value":null})"},
            {R"({"id":11,"cmd":"get","name":"Paper"})", R"({"id":11,"ok":true,"value":256})"},
            {R"({"id":12,"cmd":"set","name":"Paper","value":5})", R"({"id":12,"ok":true,"value":null})"},
            {R"({"id":13,"cmd":"get","name":"Paper"})", R"({"id":13,"ok":true,"value":5})"},
            // A colour as hosts write it: a signed 32-bit value.
            {R"({"id":14,"cmd":"set","name":"BackColor","value":-2147483630})", R"({"id":14,"ok":true,"value":null})"},
            {R"({"id":15,"cmd":"get","name":"BackColor"})", R"({"id":15,"ok":true,"value":2147483666})"},
            {R"({"id":"s","cmd":"get","name":"MachineName"})", R"({"id":"s","ok":true,"value":"HOST"})"},
        };
        for (const Row &r : rows) {
            SCOPED_TRACE(r.command);
            // Compares whole objects: key order does not matter, but an extra or missing key fails
            // the row.
            EXPECT_EQ(reply(r.command), parse(r.reply));
        }
    }

    TEST_F(AutomationTest, AFailingPutIsAnErrorReplyAndChangesNothing)
    {
        struct Row {
            const char *command;
            qint32 number;
        };
        // The number tells the kinds of failure apart. For CapSize, 40000 is a number that does
        // not fit and gives 6, while "12abc" is not a number and gives 13. MachineName exists but
        // cannot be set, so it gives 383 rather than the 438 of an unknown name. The last row has
        // no value at all, so the request itself is refused before any property error can arise.
        const Row rows[] = {
            {R"({"id":1,"cmd":"set","name":"PublicKey","value":""})", 380},
            {R"({"id":1,"cmd":"set","name":"CapSize","value":40000})", 6},
            {R"({"id":1,"cmd":"set","name":"CapSize","value":"12abc"})", 13},
            {R"({"id":1,"cmd":"set","name":"Paper","value":"psNothing"})", 13},
            {R"({"id":1,"cmd":"set","name":"Covers","value":[1]})", 13},
            {R"({"id":1,"cmd":"set","name":"MachineName","value":"x"})", 383},
            {R"({"id":1,"cmd":"set","name":"NoSuchThing","value":1})", 438},
            {R"({"id":1,"cmd":"get","name":"NoSuchThing"})", 438},
            // QWidget's own members are not part of the host interface.
            {R"({"id":1,"cmd":"get","name":"geometry"})", 438},
            {R"({"id":1,"cmd":"call","name":"deleteLater"})", 438},
            {R"({"id":1,"cmd":"set","name":"PublicKey"})", Automation::kBadRequest},
        };
        for (const Row &r : rows) {
            SCOPED_TRACE(r.command);
            const QJsonObject answer = reply(r.command);
            EXPECT_EQ(answer.value(QLatin1String("ok")), QJsonValue(false));
            // The id has to come back on failures too, since it is what lets the sender match a
            // reply to its command.
            EXPECT_EQ(answer.value(QLatin1String("id")), QJsonValue(1));
            EXPECT_EQ(errorNumber(answer), r.number);
        }
        const QJsonObject refused = reply(R"({"id":2,"cmd":"set","name":"PublicKey","value":""})");
        EXPECT_EQ(refused.value(QLatin1String("error")).toObject(),
            parse(R"({"number":380,"source":"Sample.PublicKey","description":"Invalid property value"})"));
        // No "set" in this test succeeds, so both properties must still have the values the
        // control started with.
        EXPECT_EQ(control.PublicKey(), QStringLiteral("start"));
        EXPECT_EQ(control.CapSize(), 12);
    }

    TEST_F(AutomationTest, BadLinesGetErrorRepliesAndTheNextLineStillWorks)
    {
        // The rows go from text that is not a JSON object, through missing or unknown fields, to
        // values of the wrong type or range. Numbers such as 1e300 matter because converting a
        // double that an integer type cannot hold is undefined in C++, so the range has to be
        // checked before the conversion. A timeout of -1 is refused, whereas 0 is a valid timeout.
        const char *bad[] = {
            "{not json",
            "[1,2]",
            "\"text\"",
            "\xff\xfe\x00garbage",
            R"({"id":7})",
            R"({"id":7,"cmd":5})",
            R"({"id":7,"cmd":"fly"})",
            R"({"id":7,"cmd":"get"})",
            R"({"id":7,"cmd":"call","name":"Add","args":"x"})",
            R"({"id":7,"cmd":"wait","for":"NoSuchEvent"})",
            R"({"id":7,"cmd":"key","code":"A"})",
            R"({"id":7,"cmd":"key","code":1e300})",
            R"({"id":7,"cmd":"key","code":65,"shift":-1e300})",
            R"({"id":7,"cmd":"wait","for":"idle","timeout_ms":5.5e64})",
            R"({"id":7,"cmd":"wait","for":"idle","timeout_ms":-1})",
            R"({"id":7,"cmd":"answer","buttons":["Maybe"]})",
            R"({"id":7,"cmd":"resize","width":0,"height":10})",
        };
        for (const char *line : bad) {
            SCOPED_TRACE(line);
            // Each bad line must produce exactly one reply, so a sender that waits for an answer
            // never hangs on its own mistake. The id is not compared, because the first rows have
            // none that could be read.
            const QJsonObject answer = reply(line);
            EXPECT_EQ(answer.value(QLatin1String("ok")), QJsonValue(false));
            EXPECT_EQ(errorNumber(answer), Automation::kBadRequest);
            EXPECT_FALSE(answer.value(QLatin1String("error"))
                             .toObject()
                             .value(QLatin1String("description"))
                             .toString()
                             .isEmpty());
        }
        // A blank line is not a command and gets no reply, not even an error.
        EXPECT_TRUE(run("   ").isEmpty());
        EXPECT_EQ(reply(R"({"id":8,"cmd":"get","name":"CapSize"})"), parse(R"({"id":8,"ok":true,"value":12})"));
    }

    TEST_F(AutomationTest, CallsMethodsWithOptionalAndOutArguments)
    {
        // With one argument the optional second one counts as 1, so 2 gives 3; with 5 passed, the
        // result is 7.
        EXPECT_EQ(reply(R"({"id":1,"cmd":"call","name":"Add","args":[2]})"), parse(R"({"id":1,"ok":true,"value":3})"));
        EXPECT_EQ(
            reply(R"({"id":2,"cmd":"call","name":"Add","args":[2,5]})"), parse(R"({"id":2,"ok":true,"value":7})"));
        // Too many arguments give an error of their own, 450, and one that does not fit its
        // parameter gives 6, as it does for a property.
        EXPECT_EQ(errorNumber(reply(R"({"id":3,"cmd":"call","name":"Add","args":[1,2,3]})")), 450);
        EXPECT_EQ(errorNumber(reply(R"({"id":4,"cmd":"call","name":"Add","args":[1,70000]})")), 6);
        // Number comes back under "out" even though no arguments were passed. The optional Source
        // appears only in the next call, where a placeholder is passed in its position.
        EXPECT_EQ(reply(R"({"id":5,"cmd":"call","name":"GetLastError"})"),
            parse(R"({"id":5,"ok":true,"value":380,"out":{"Number":380}})"));
        EXPECT_EQ(reply(R"({"id":6,"cmd":"call","name":"GetLastError","args":[0,0]})"),
            parse(R"({"id":6,"ok":true,"value":380,"out":{"Number":380,"Source":"Sample.PublicKey"}})"));
        EXPECT_EQ(errorNumber(reply(R"({"id":7,"cmd":"call","name":"Nothing"})")), 438);
    }

    TEST_F(AutomationTest, EventsAreReportedAndByReferenceArgumentsSetByOn)
    {
        // Without an "on" the host leaves CancelJob alone.
        QList<QJsonObject> lines = run(R"({"id":1,"cmd":"call","name":"StartJob","args":[3]})");
        // ASSERT rather than EXPECT, because indexing a shorter list below would be out of range.
        // The event comes first since it fires while StartJob is still running, before there is a
        // result to reply with.
        ASSERT_EQ(lines.size(), 2) << show(lines);
        EXPECT_EQ(lines[0], parse(R"({"event":"PrintJobBegin","args":[3,"1,2",false]})"));
        EXPECT_EQ(lines[1], parse(R"({"id":1,"ok":true,"value":false})"));

        EXPECT_EQ(reply(R"({"id":2,"cmd":"on","event":"PrintJobBegin","set":{"CancelJob":true}})"),
            parse(R"({"id":2,"ok":true,"value":null})"));
        lines = run(R"({"id":3,"cmd":"call","name":"StartJob","args":[3]})");
        ASSERT_EQ(lines.size(), 2) << show(lines);
        // "args" still shows CancelJob as false, the value the event was raised with, and "set"
        // shows what was then written into it. The control sees the change, so StartJob now
        // returns true.
        EXPECT_EQ(lines[0], parse(R"({"event":"PrintJobBegin","args":[3,"1,2",false],"set":{"CancelJob":true}})"));
        EXPECT_EQ(lines[1], parse(R"({"id":3,"ok":true,"value":true})"));

        // Only by-reference arguments can be set, and only with values of their type.
        EXPECT_EQ(errorNumber(reply(R"({"id":4,"cmd":"on","event":"PrintJobBegin","set":{"Pages":1}})")),
            Automation::kBadRequest);
        // The argument can be set but the value has the wrong type, so this gives the conversion
        // error 13 and not a bad request.
        EXPECT_EQ(errorNumber(reply(R"({"id":5,"cmd":"on","event":"PrintJobBegin","set":{"CancelJob":[]}})")), 13);
        EXPECT_EQ(errorNumber(reply(R"({"id":6,"cmd":"on","event":"Nope","set":{}})")), Automation::kBadRequest);

        // An empty set removes the handler.
        reply(R"({"id":7,"cmd":"on","event":"PrintJobBegin","set":{}})");
        // Calls the control directly, so the result shows the state of the handler without a
        // command in between.
        EXPECT_FALSE(control.StartJob(1));
    }

    TEST_F(AutomationTest, ClicksMenusAndKeysActAsThePersonWould)
    {
        QList<QJsonObject> lines = run(R"({"id":1,"cmd":"click","key":"PAGENEXT"})");
        ASSERT_EQ(lines.size(), 2) << show(lines);
        EXPECT_EQ(lines[0], parse(R"({"event":"PageChanged","args":[4711,1]})"));
        EXPECT_EQ(lines[1], parse(R"({"id":1,"ok":true,"value":null})"));
        // A key that exists but cannot be pressed now is "not possible"; a key name that does not
        // exist is a bad request.
        EXPECT_EQ(errorNumber(reply(R"({"id":2,"cmd":"click","key":"PRINT"})")), Automation::kNotPossible);
        EXPECT_EQ(errorNumber(reply(R"({"id":3,"cmd":"click","key":"NOPE"})")), Automation::kBadRequest);

        EXPECT_EQ(reply(R"({"id":4,"cmd":"menu","name":"mnuPopupPan"})"), parse(R"({"id":4,"ok":true,"value":null})"));
        EXPECT_EQ(control.panTriggered, 1);
        EXPECT_EQ(errorNumber(reply(R"({"id":5,"cmd":"menu","name":"mnuNope"})")), Automation::kBadRequest);

        // Virtual-key codes and the shift state (1 Shift, 2 Ctrl, 4 Alt) reach the page view.
        reply(R"({"id":6,"cmd":"key","code":84,"shift":7})");
        reply(R"({"id":7,"cmd":"key","code":34})");
        reply(R"({"id":8,"cmd":"key","code":113,"shift":2})");
        // Code 84 with shift 7 is T with all three modifiers, since 1 + 2 + 4 = 7. Code 34 has no
        // "shift" and so no modifiers, and 113 with shift 2 is F2 with Ctrl. Comparing the whole
        // list also proves the order and that no other key arrived.
        const QList<QPair<int, Qt::KeyboardModifiers>> keys {
            {Qt::Key_T, Qt::ShiftModifier | Qt::ControlModifier | Qt::AltModifier},
            {Qt::Key_PageDown, Qt::NoModifier},
            {Qt::Key_F2, Qt::ControlModifier}};
        EXPECT_EQ(control.keys, keys);
    }

    TEST_F(AutomationTest, MessageBoxesTakeQueuedAnswersThenTheSafeOne)
    {
        // Button names match regardless of case: "yes" is queued here and reported as "Yes" below.
        EXPECT_EQ(reply(R"({"id":1,"cmd":"answer","buttons":["yes"]})"), parse(R"({"id":1,"ok":true,"value":1})"));
        QList<QJsonObject> lines = run(R"({"id":2,"cmd":"call","name":"Confirm"})");
        ASSERT_EQ(lines.size(), 2) << show(lines);
        EXPECT_EQ(lines[0],
            parse(
                R"({"event":"MessageBox","text":"Go on?","buttons":"YesNo","icon":2,"title":"Sample","answer":"Yes","scripted":true})"));
        EXPECT_EQ(lines[1], parse(R"({"id":2,"ok":true,"value":6})"));
        lines = run(R"({"id":3,"cmd":"call","name":"Confirm"})");
        ASSERT_EQ(lines.size(), 2) << show(lines);
        // The one queued answer was used up by the first box, so this one gets the fallback, No,
        // which Confirm returns as 7 instead of 6. "scripted" tells the two cases apart.
        EXPECT_EQ(lines[0].value(QLatin1String("answer")), QJsonValue(QStringLiteral("No")));
        EXPECT_EQ(lines[0].value(QLatin1String("scripted")), QJsonValue(false));
        EXPECT_EQ(lines[1], parse(R"({"id":3,"ok":true,"value":7})"));

        // A wait for the next box ends with the box.
        EXPECT_TRUE(run(R"({"id":4,"cmd":"wait","for":"MessageBox","timeout_ms":60000})").isEmpty());
        // The open wait is answered between the box's own line and the reply to the call, hence
        // three lines. Its value is the complete MessageBox line.
        lines = run(R"({"id":5,"cmd":"call","name":"Confirm"})");
        ASSERT_EQ(lines.size(), 3) << show(lines);
        EXPECT_EQ(lines[1].value(QLatin1String("id")), QJsonValue(4));
        EXPECT_EQ(lines[1].value(QLatin1String("value")), QJsonValue(lines[0]));
    }

    TEST_F(AutomationTest, DialogsAreReportedFilledAndAnswered)
    {
        reply(R"({"id":1,"cmd":"dialog","name":"dlgGotoPage","values":{"txtPageNumber":"99999"},"button":"cmdOK"})");
        QList<QJsonObject> lines = run(R"({"id":2,"cmd":"call","name":"GotoPage"})");
        ASSERT_EQ(lines.size(), 3) << show(lines);
        EXPECT_EQ(lines[0].value(QLatin1String("event")), QJsonValue(QStringLiteral("Dialog")));
        EXPECT_EQ(lines[0].value(QLatin1String("name")), QJsonValue(QStringLiteral("dlgGotoPage")));
        // The texts are reported before the queued values are filled in, so this is the dialog's
        // own 12 and not 99999.
        EXPECT_EQ(lines[0].value(QLatin1String("texts")).toObject().value(QLatin1String("txtPageNumber")),
            QJsonValue(QStringLiteral("12")));
        EXPECT_EQ(lines[1],
            parse(R"({"event":"DialogClosed","name":"dlgGotoPage","button":"cmdOK","result":1,"problems":[]})"));
        // The queued 99999 comes back as 32000: a page number that is too large is limited, not
        // refused, and "problems" stays empty.
        EXPECT_EQ(lines[2], parse(R"({"id":2,"ok":true,"value":32000})"));
        // Nothing queued: closed as cancelled, and the dialog gives 0.
        lines = run(R"({"id":3,"cmd":"call","name":"GotoPage"})");
        ASSERT_EQ(lines.size(), 3) << show(lines);
        EXPECT_EQ(lines[0].value(QLatin1String("scripted")), QJsonValue(false));
        EXPECT_EQ(lines[2], parse(R"({"id":3,"ok":true,"value":0})"));
    }

    TEST_F(AutomationTest, WaitsForIdleAndForEvents)
    {
        idle = false;
        // Both waits stay open and write nothing yet. Their long timeouts keep them from running
        // out while the test is working.
        EXPECT_TRUE(run(R"({"id":1,"cmd":"wait","for":"idle","timeout_ms":60000})").isEmpty());
        EXPECT_TRUE(run(R"({"id":2,"cmd":"wait","for":"PageChanged","timeout_ms":60000})").isEmpty());
        // A wait that runs out of time is an error reply.
        EXPECT_EQ(errorNumber(reply(R"({"id":3,"cmd":"wait","for":"idle","timeout_ms":0})")), Automation::kNotPossible);

        QList<QJsonObject> lines = run(R"({"id":4,"cmd":"click","key":"PAGENEXT"})");
        // The lines are the event, the reply to wait 2 and the reply to the click. Wait 1 must
        // stay silent, as idle is still false. For a control event the value of the wait is just
        // the argument list.
        ASSERT_EQ(lines.size(), 3) << show(lines);
        EXPECT_EQ(lines[0], parse(R"({"event":"PageChanged","args":[4711,1]})"));
        EXPECT_EQ(lines[1], parse(R"({"id":2,"ok":true,"value":[4711,1]})"));

        // Cleared before idle changes, so that the first line to arrive can only come from the
        // wait still open.
        out.clear();
        idle = true;
        // Setting the flag notifies nobody; the Automation has to ask its hook again on its own.
        // The reply therefore comes some time after the change and has to be waited for.
        ASSERT_TRUE(test::waitUntil([&] { return !out.isEmpty(); }));
        EXPECT_EQ(out.first(), parse(R"({"id":1,"ok":true,"value":true})"));
    }

    TEST_F(AutomationTest, SnapshotsWriteThePicture)
    {
        QTemporaryDir dir;
        const QString controlPng = dir.filePath(QStringLiteral("control.png"));
        const QString view = dir.filePath(QStringLiteral("view.png"));
        const QJsonObject first
            = reply(QStringLiteral(R"({"id":1,"cmd":"snapshot","path":"%1"})").arg(controlPng).toUtf8().constData());
        EXPECT_EQ(first.value(QLatin1String("ok")), QJsonValue(true));
        // An image that cannot be loaded has size 0 x 0, so the size check also proves that a
        // readable file was written. Without "what" the picture is the whole control, 320 x 200;
        // the view alone is 300 x 150.
        EXPECT_EQ(QImage(controlPng).size(), QSize(320, 200));
        reply(QStringLiteral(R"({"id":2,"cmd":"snapshot","path":"%1","what":"view"})").arg(view).toUtf8().constData());
        EXPECT_EQ(QImage(view).size(), QSize(300, 150));
        EXPECT_EQ(errorNumber(reply(QStringLiteral(R"({"id":3,"cmd":"snapshot","path":"%1","what":"thumbnails"})")
                                        .arg(dir.filePath(QStringLiteral("t.png")))
                                        .toUtf8()
                                        .constData())),
            Automation::kNotPossible);
        // A file that cannot be written must give an error reply and not a silent success.
        EXPECT_EQ(errorNumber(reply(R"({"id":4,"cmd":"snapshot","path":"/nonexistent-dir/x.png"})")),
            Automation::kNotPossible);
    }

    TEST_F(AutomationTest, StateAndQuit)
    {
        // The object from the state hook is passed on unchanged as the value.
        EXPECT_EQ(reply(R"({"id":1,"cmd":"state"})"), parse(R"({"id":1,"ok":true,"value":{"mDocID":0}})"));
        EXPECT_EQ(reply(R"({"id":2,"cmd":"quit"})"), parse(R"({"id":2,"ok":true,"value":null})"));
        // Quitting reaches the host in two ways, through the hook and through the signal with its
        // exit code, and the command still gets its normal reply.
        EXPECT_EQ(quits, 1);
        EXPECT_EQ(quitCode, 0);
    }

} // namespace
} // namespace scrivio
