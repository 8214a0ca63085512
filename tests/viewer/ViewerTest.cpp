/*
 * Tests the viewer from three sides: parsing of its command line, the property bag it restores
 * from and writes back, and the JSON line commands that drive a live control. Tests turn argument
 * lists into ViewerOptions through the fixture, and those that need a control build a Viewer from
 * them, call start(), look at the control and end with finish(). The fixture points
 * XDG_CONFIG_HOME into a temporary directory before the test body runs, so settings do not carry
 * over between tests.
 */
#include "Viewer.h"

#include "Automation.h"
#include "ImageView_p.h"
#include "PropertyBag.h"
#include "ViewerOptions.h"

#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace scrivio
{
namespace
{

    // Every test gets its own settings location: the control reads and writes per-user settings.
    class ViewerTest : public ::testing::Test
    {
    protected:
        void SetUp() override
        {
            // A fatal failure in SetUp keeps the test body from running, so no viewer is built
            // with settings in an unusable directory.
            ASSERT_TRUE(dir.isValid());
            previousConfig = qgetenv("XDG_CONFIG_HOME");
            qputenv("XDG_CONFIG_HOME", dir.filePath(QStringLiteral("config")).toLocal8Bit());
        }
        // A variable that was unset before comes back as set but empty, which the XDG rules treat
        // like unset.
        void TearDown() override { qputenv("XDG_CONFIG_HOME", previousConfig); }

        // The program name goes in front because parse() takes the whole argument list, as main()
        // would receive it. The function returns a value, so gtest's fatal ASSERT macros cannot be
        // used here: a refused command line is recorded as a failure and the test goes on with
        // default options instead of reading an empty optional.
        static ViewerOptions parsed(const QStringList &args)
        {
            QString error;
            bool help = false;
            const auto options
                = ViewerOptions::parse(QStringList {QStringLiteral("scrivio-viewer")} + args, error, help);
            EXPECT_TRUE(options.has_value()) << error.toStdString();
            return options.value_or(ViewerOptions {});
        }

        // Removed with its contents when the fixture object is destroyed, which is after TearDown.
        QTemporaryDir dir;
        QByteArray previousConfig;
    };

    TEST_F(ViewerTest, CommandLineOptions)
    {
        // Switches and PROPERTY=VALUE arguments are mixed on purpose: a put is recognised between
        // switches too. The address contains a second '=', so only the first one may split name
        // from value.
        const ViewerOptions o = parsed({QStringLiteral("--bag"),
            QStringLiteral("b.ini"),
            QStringLiteral("--design-mode"),
            QStringLiteral("--printer"),
            QStringLiteral("pdf:/tmp/x.pdf"),
            QStringLiteral("EngineAddress=http://127.0.0.1:8/e?a=b"),
            QStringLiteral("PrintCaption="),
            QStringLiteral("--load"),
            QStringLiteral("4711:3"),
            QStringLiteral("--size"),
            QStringLiteral("300x200")});
        EXPECT_EQ(o.bagPath, QStringLiteral("b.ini"));
        EXPECT_TRUE(o.designMode);
        // The "pdf:" prefix selects the kind of printer and is not part of the stored path.
        EXPECT_EQ(o.printerPdf, QStringLiteral("/tmp/x.pdf"));
        // The list is compared in order. "PrintCaption=" must survive as an entry with an empty
        // value, since it sets the property to empty rather than leaving it alone.
        const QList<QPair<QString, QString>> puts {
            {QStringLiteral("EngineAddress"), QStringLiteral("http://127.0.0.1:8/e?a=b")},
            {QStringLiteral("PrintCaption"), QString()}};
        EXPECT_EQ(o.puts, puts);
        EXPECT_EQ(o.loadDocID, 4711);
        EXPECT_EQ(o.loadPage, 3);
        EXPECT_EQ(o.windowSize, QSize(300, 200));
        // Without a ":page" part the page defaults to 1.
        EXPECT_EQ(parsed({QStringLiteral("--load"), QStringLiteral("12")}).loadPage, 1);

        struct Row {
            QStringList args;
            const char *error;
        };
        // 99999999999 does not fit into 32 bits and 40000 not into a signed 16-bit integer; both
        // must be refused, not wrapped. The other rows are a size without its height, a snapshot
        // without the headless switch, and a put with no property name.
        const Row bad[] = {
            {{QStringLiteral("--load"), QStringLiteral("99999999999")}, "Overflow"},
            {{QStringLiteral("--load"), QStringLiteral("1:40000")}, "Overflow"},
            {{QStringLiteral("--size"), QStringLiteral("10")}, "WIDTHxHEIGHT"},
            {{QStringLiteral("--snapshot"), QStringLiteral("x.png")}, "--headless"},
            {{QStringLiteral("=value")}, "PROPERTY=VALUE"},
        };
        for (const Row &r : bad) {
            SCOPED_TRACE(r.args.join(QLatin1Char(' ')).toStdString());
            QString error;
            bool help = false;
            EXPECT_FALSE(ViewerOptions::parse(QStringList {QStringLiteral("scrivio-viewer")} + r.args, error, help));
            // Only a fragment of the message is compared, so the rest of its wording can change
            // freely.
            EXPECT_TRUE(error.contains(QLatin1String(r.error))) << error.toStdString();
        }
    }

    TEST_F(ViewerTest, RestoresFromTheBagAppliesPutsAfterItAndWritesItOnce)
    {
        const QString bagPath = dir.filePath(QStringLiteral("bag.ini"));
        {
            PropertyBag bag;
            // The last argument is the property's default. 55 differs from 300, so it is stored
            // and there is something to restore.
            bag.WriteProperty(QStringLiteral("FetchDelay"), 55, 300);
            bag.WriteProperty(QStringLiteral("EngineAddress"), QStringLiteral("http://127.0.0.1:7/e"), QString());
            ASSERT_TRUE(bag.saveIni(bagPath));
        }
        // FetchDelay is given twice, 55 in the bag and 77 as a put. Reading 77 later shows that
        // puts are applied after the restore; EngineAddress has no put and must come through from
        // the bag unchanged.
        ViewerOptions options = parsed(
            {QStringLiteral("--bag"), bagPath, QStringLiteral("--design-mode"), QStringLiteral("FetchDelay=77")});
        Viewer viewer(options);
        viewer.start();
        EXPECT_FALSE(viewer.control().ambient().UserMode);
        EXPECT_EQ(viewer.control().EngineAddress(), QStringLiteral("http://127.0.0.1:7/e"));
        EXPECT_EQ(viewer.control().FetchDelay(), 77);

        // finish() writes the bag and terminates the control, but the control object lives on
        // inside the viewer and can still be asked.
        ASSERT_TRUE(viewer.finish());
        EXPECT_TRUE(viewer.control().isTerminated());
        PropertyBag written;
        ASSERT_TRUE(written.loadIni(bagPath));
        // A missing key would read as the default 300, so 77 proves that the value was really
        // written.
        EXPECT_EQ(written.ReadProperty(QStringLiteral("FetchDelay"), 300).toInt(), 77);
        // The bag was written while the event log still existed: its level is in it only when it
        // differs from the default, so the key set is exactly what differs.
        EXPECT_EQ(written.keys(), (QStringList {QStringLiteral("EngineAddress"), QStringLiteral("FetchDelay")}));

        // With the file gone, a second finish() has to report success without creating it again;
        // otherwise a repeated shutdown would overwrite the bag.
        ASSERT_TRUE(QFile::remove(bagPath));
        EXPECT_TRUE(viewer.finish());
        EXPECT_FALSE(QFile::exists(bagPath));
    }

    TEST_F(ViewerTest, WithoutABagFileTheControlStartsNew)
    {
        // The path names a file that does not exist yet, which must not count as an error: the
        // control starts with its defaults, and finish() creates the file.
        Viewer viewer(parsed({QStringLiteral("--bag"), dir.filePath(QStringLiteral("new.ini"))}));
        viewer.start();
        EXPECT_TRUE(viewer.control().ambient().UserMode);
        EXPECT_EQ(viewer.control().FetchDelay(), 300);
        EXPECT_EQ(viewer.control().PublicKey(), QStringLiteral("HokdOrvaler pQuib"));
        ASSERT_TRUE(viewer.finish());
        PropertyBag written;
        ASSERT_TRUE(written.loadIni(dir.filePath(QStringLiteral("new.ini"))));
        // With each property still at its default, the bag is written but holds no keys.
        EXPECT_TRUE(written.keys().isEmpty()) << written.keys().join(QLatin1Char(',')).toStdString();
    }

    // The automation on the real control: menus, keys and buttons as the person uses them.
    TEST_F(ViewerTest, AutomationReachesTheControlsMenusKeysAndButtons)
    {
        Viewer viewer(parsed({}));
        viewer.start();
        viewer.window().show();
        ImageView &control = viewer.control();
        // The hooks hold a reference to the control, which belongs to the viewer. The viewer is
        // declared before the automation and so is destroyed after it.
        Automation::Hooks hooks;
        hooks.isIdle = [&control] { return control.isIdle(); };
        hooks.state = [&control] { return inside(control).automationState(); };
        hooks.events = Viewer::hostEvents();
        Automation automation(control, &viewer.window(), std::move(hooks));
        inside(control).setPrompter(&automation.prompter());
        inside(control).setDialogRunner(&automation.dialogRunner());
        QList<QJsonObject> out;
        QObject::connect(&automation, &Automation::output, [&](const QByteArray &line) {
            out.append(QJsonDocument::fromJson(line).object());
        });
        // Sends one command and returns the last object that came out, since events raised by the
        // command precede its answer. The events stay in "out" until the next call clears it.
        auto reply = [&](const char *line) {
            out.clear();
            automation.handleLine(QByteArray(line));
            EXPECT_FALSE(out.isEmpty());
            return out.isEmpty() ? QJsonObject() : out.last();
        };
        // Goes through reply() and therefore clears "out" too. A key that is not in the state
        // gives an undefined value, which equals neither true nor false, so a misspelt key fails
        // the comparison.
        auto state = [&](const char *key) {
            return reply(R"({"id":0,"cmd":"state"})")
                .value(QLatin1String("value"))
                .toObject()
                .value(QLatin1String(key));
        };

        ASSERT_EQ(state("largeButtons"), QJsonValue(true));
        reply(R"({"id":1,"cmd":"menu","name":"mnuPopup1SmallButtons"})");
        EXPECT_EQ(state("largeButtons"), QJsonValue(false));
        reply(R"({"id":2,"cmd":"menu","name":"mnuPopup1ButtonCaptions"})");
        EXPECT_EQ(state("buttonCaptions"), QJsonValue(true));

        // Shift+T shows the debug window through the control's key handler.
        ASSERT_EQ(state("debugWindowVisible"), QJsonValue(false));
        reply(R"({"id":3,"cmd":"key","code":84,"shift":1})");
        // Checked before the next state() call, which would discard the recorded event. 84 is the
        // key code of T and 1 the shift mask, and both arrive as the event's arguments.
        EXPECT_TRUE(out.contains(QJsonObject {
            {QStringLiteral("event"), QStringLiteral("KeyDown")}, {QStringLiteral("args"), QJsonArray {84, 1}}}));
        EXPECT_EQ(state("debugWindowVisible"), QJsonValue(true));

        // Nothing is loaded: the page buttons are disabled.
        const QJsonObject disabled = reply(R"({"id":4,"cmd":"click","key":"PAGENEXT"})");
        // A disabled button answers with an error instead of ignoring the click silently.
        EXPECT_EQ(disabled.value(QLatin1String("error")).toObject().value(QLatin1String("number")),
            QJsonValue(Automation::kNotPossible));

        const QJsonObject resized = reply(R"({"id":5,"cmd":"resize","width":500,"height":300})");
        EXPECT_EQ(resized.value(QLatin1String("value")).toObject(),
            (QJsonObject {{QStringLiteral("width"), 500}, {QStringLiteral("height"), 300}}));
        // The reply could merely echo the request, so the control's real size is checked as well.
        EXPECT_EQ(control.size(), QSize(500, 300));

        // Every host event of the control is relayed, so each can be waited for: an unknown name
        // would be refused at once.
        for (const QString &event : Viewer::hostEvents()) {
            SCOPED_TRACE(event.toStdString());
            out.clear();
            // An accepted wait stays silent until its event or its timeout. 60000 ms is far longer
            // than this loop takes, so an empty "out" means that the name was accepted.
            automation.handleLine(
                QStringLiteral(R"({"id":6,"cmd":"wait","for":"%1","timeout_ms":60000})").arg(event).toUtf8());
            EXPECT_TRUE(out.isEmpty());
        }
        out.clear();
        // This name is not among the host events, so exactly one line, the refusal, comes back at
        // once.
        automation.handleLine(R"({"id":7,"cmd":"wait","for":"propertyChanged"})");
        ASSERT_EQ(out.size(), 1);
        EXPECT_EQ(out[0].value(QLatin1String("ok")), QJsonValue(false));
        // The control ends while the automation that answers its boxes still exists.
        viewer.finish();
    }

} // namespace
} // namespace scrivio
