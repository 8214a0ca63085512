/*
 * Runs the built viewer as a child process and checks it from outside: exit codes, error text,
 * JSON replies and the files it leaves. Automation tests write one JSON command per line to its
 * standard input, and awaitReply sorts the lines coming back into events and replies and picks a
 * reply by its id. Command-line tests use run() and look at the result once the process has ended.
 * Tests that load pages first start a DocServer and pass its address to the viewer. Settings, bags
 * and pictures go to a temporary folder made by each test.
 */
#include "PropertyBag.h"
#include "WaitUntil.h"

#include <QFile>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>
#include <sys/types.h>

namespace scrivio
{
namespace
{

    // An upper limit for one wait, one minute, not a delay: a wait ends as soon as its condition
    // holds.
    constexpr int kDeadlineMs = 60000;

    // The program as a separate process, with its own settings location.
    class ViewerProcess
    {
    public:
        explicit ViewerProcess(const QString &configHome)
        {
            // The environment is read when the process starts, so it is set here, ahead of any
            // start. The offscreen platform lets the viewer run without a display.
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(QStringLiteral("XDG_CONFIG_HOME"), configHome);
            env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
            process.setProcessEnvironment(env);
        }
        ~ViewerProcess()
        {
            // A failed ASSERT leaves a test early with the viewer still running. It is killed here
            // and waited for, so no process stays behind and the temporary folder is no longer in
            // use when it is removed.
            if (process.state() != QProcess::NotRunning) {
                process.kill();
                process.waitForFinished(kDeadlineMs);
            }
        }
        void start(const QStringList &args)
        {
            process.start(QStringLiteral(SCRIVIO_VIEWER_EXE), args);
            // ASSERT returns from this helper only; the calling test goes on and fails at its next
            // command.
            ASSERT_TRUE(process.waitForStarted(kDeadlineMs));
        }
        // Exit code of a run to its end, standard error in err.
        int run(const QStringList &args, QString *err = nullptr)
        {
            process.start(QStringLiteral(SCRIVIO_VIEWER_EXE), args);
            EXPECT_TRUE(process.waitForFinished(kDeadlineMs));
            if (err)
                *err = QString::fromLocal8Bit(process.readAllStandardError());
            // A crash is reported as -1, which matches none of the exit codes the tests expect.
            return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        }
        // Sends one command and returns its reply; events seen meanwhile go to events.
        QJsonObject request(const QJsonObject &command)
        {
            // The position is taken before the command is written, so an earlier reply that
            // happens to have the same id is not mistaken for this one.
            const qsizetype from = replies.size();
            // The compact form has no line breaks inside, which matters because a line break ends
            // a command.
            process.write(QJsonDocument(command).toJson(QJsonDocument::Compact) + '\n');
            return awaitReply(command.value(QLatin1String("id")), from);
        }
        // The first reply with this id among those from the index on, reading lines as needed.
        QJsonObject awaitReply(const QJsonValue &id, qsizetype from = 0)
        {
            // Replies stay in the list after they are found, so they can be asked for in another
            // order than they came. An empty object means not found yet.
            auto find = [&]() -> QJsonObject {
                for (qsizetype i = from; i < replies.size(); ++i) {
                    if (replies[i].value(QLatin1String("id")) == id)
                        return replies[i];
                }
                return {};
            };
            QJsonObject reply;
            const bool got = test::waitUntil(
                [&] {
                    // Whole lines only: a half-received line stays in the process buffer until the
                    // next round. All waiting lines are sorted before the search, so a reply
                    // behind several events is found in the same round.
                    while (process.canReadLine()) {
                        const QByteArray line = process.readLine();
                        const QJsonObject o = QJsonDocument::fromJson(line).object();
                        EXPECT_FALSE(o.isEmpty()) << "not a JSON object: " << line.toStdString();
                        if (o.contains(QLatin1String("event")))
                            events.append(o);
                        else
                            replies.append(o);
                    }
                    reply = find();
                    // The wait also ends when the process has gone, so a crash fails at once
                    // instead of after the full minute. For that reason a finished wait does not
                    // prove there is a reply, and the reply is checked separately below.
                    return !reply.isEmpty() || process.state() == QProcess::NotRunning;
                },
                kDeadlineMs);
            EXPECT_TRUE(got);
            EXPECT_FALSE(reply.isEmpty()) << "no reply to id " << QJsonDocument(QJsonArray {id}).toJson().toStdString()
                                          << process.readAllStandardError().toStdString();
            return reply;
        }
        // For commands that must succeed: a refusal fails the test and prints the whole reply.
        // Where a refusal is expected, request is used instead.
        QJsonValue value(const QJsonObject &command)
        {
            const QJsonObject reply = request(command);
            EXPECT_EQ(reply.value(QLatin1String("ok")), QJsonValue(true))
                << QJsonDocument(reply).toJson().toStdString();
            return reply.value(QLatin1String("value"));
        }
        // waitForFinished returns false for a process that has already ended, so it is called only
        // while one is running. A crash gives -1, as in run.
        int waitForExit()
        {
            // The process may have ended while the last reply was being read.
            if (process.state() != QProcess::NotRunning) {
                EXPECT_TRUE(process.waitForFinished(kDeadlineMs));
            }
            return process.exitStatus() == QProcess::NormalExit ? process.exitCode() : -1;
        }

        QProcess process;
        QList<QJsonObject> events;
        // Every reply in the order it came.
        QList<QJsonObject> replies;
    };

    // Builds one command: cmd(3, "get", {f("name", "Page")}) becomes
    // {"cmd":"get","id":3,"name":"Page"}. The fields are inserted last, so one called id or cmd
    // would replace the value set here.
    QJsonObject cmd(int id, const char *name, std::initializer_list<QPair<QString, QJsonValue>> fields = {})
    {
        QJsonObject o {{QStringLiteral("id"), id}, {QStringLiteral("cmd"), QString::fromLatin1(name)}};
        for (const auto &[key, value] : fields)
            o.insert(key, value);
        return o;
    }

    QPair<QString, QJsonValue> f(const char *key, const QJsonValue &value)
    {
        return {QString::fromLatin1(key), value};
    }

    // Two runs share one bag: the first changes properties and writes it, the second starts from
    // it and puts one property back. Between and after them the bag is read directly with
    // PropertyBag.
    TEST(ViewerProcess, AutomationSetsReadsSnapshotsAndWritesTheBag)
    {
        QTemporaryDir dir;
        const QString bagPath = dir.filePath(QStringLiteral("control.ini"));
        const QString png = dir.filePath(QStringLiteral("control.png"));
        {
            ViewerProcess viewer(dir.filePath(QStringLiteral("config")));
            viewer.start({QStringLiteral("--automation"),
                QStringLiteral("--headless"),
                QStringLiteral("--bag"),
                bagPath,
                QStringLiteral("--printer"),
                QStringLiteral("pdf:") + dir.filePath(QStringLiteral("out.pdf")),
                QStringLiteral("PrintCaption=From the command line")});

            viewer.value(cmd(1,
                "set",
                {f("name", QStringLiteral("EngineAddress")), f("value", QStringLiteral("http://127.0.0.1:9/engine"))}));
            viewer.value(cmd(2, "set", {f("name", QStringLiteral("FetchDelay")), f("value", 120)}));
            viewer.value(cmd(3, "set", {f("name", QStringLiteral("PrintCoverSheet")), f("value", true)}));
            viewer.value(
                cmd(4, "set", {f("name", QStringLiteral("DfPrintPaperSize")), f("value", QStringLiteral("psA4"))}));
            EXPECT_EQ(viewer.value(cmd(5, "get", {f("name", QStringLiteral("EngineAddress"))})),
                QJsonValue(QStringLiteral("http://127.0.0.1:9/engine")));
            EXPECT_EQ(viewer.value(cmd(6, "get", {f("name", QStringLiteral("FetchDelay"))})), QJsonValue(120));
            // Set by the name psA4 in command 4, the enum reads back as its number, and the bag
            // below stores the number as well.
            EXPECT_EQ(viewer.value(cmd(7, "get", {f("name", QStringLiteral("DfPrintPaperSize"))})), QJsonValue(9));
            EXPECT_EQ(viewer.value(cmd(8, "get", {f("name", QStringLiteral("PrintCaption"))})),
                QJsonValue(QStringLiteral("From the command line")));

            // request rather than value, because the reply must say ok false and carry the error.
            // The get that follows shows the refused set left the key as it was.
            const QJsonObject refused
                = viewer.request(cmd(9, "set", {f("name", QStringLiteral("PublicKey")), f("value", QString())}));
            EXPECT_EQ(refused.value(QLatin1String("ok")), QJsonValue(false));
            EXPECT_EQ(refused.value(QLatin1String("error")).toObject().value(QLatin1String("number")), QJsonValue(380));
            EXPECT_EQ(viewer.value(cmd(10, "get", {f("name", QStringLiteral("PublicKey"))})),
                QJsonValue(QStringLiteral("HokdOrvaler pQuib")));

            // A bad line is answered and the program goes on.
            viewer.process.write("{broken\n");
            // The answer to the broken line is read here too, but its id is not 11, so the search
            // passes over it and finds the reply to this get.
            EXPECT_EQ(viewer.value(cmd(11, "get", {f("name", QStringLiteral("FetchDelay"))})), QJsonValue(120));

            const QJsonObject state = viewer.value(cmd(12, "state")).toObject();
            EXPECT_EQ(state.value(QLatin1String("container")).toObject().value(QLatin1String("printer")),
                QJsonValue(QStringLiteral("pdf:") + dir.filePath(QStringLiteral("out.pdf"))));

            // The path is opened right after the reply, so the picture has to be completely
            // written before the viewer answers.
            const QJsonObject shot = viewer.value(cmd(13, "snapshot", {f("path", png)})).toObject();
            const QImage image(png);
            ASSERT_FALSE(image.isNull());
            EXPECT_EQ(image.size(),
                QSize(shot.value(QLatin1String("width")).toInt(), shot.value(QLatin1String("height")).toInt()));
            QSet<QRgb> colours;
            // Every fourth pixel in both directions, one in sixteen, is enough to tell a drawn
            // control from an empty one: a blank picture would give a single colour, and at least
            // four are asked for.
            for (int y = 0; y < image.height(); y += 4)
                for (int x = 0; x < image.width(); x += 4)
                    colours.insert(image.pixel(x, y));
            EXPECT_GT(colours.size(), 3) << "the snapshot shows nothing";

            // A default QJsonValue is null, while a missing key would read as undefined, and the
            // two are not equal. So the reply to quit must carry a value, and it must be null.
            EXPECT_EQ(viewer.value(cmd(14, "quit")), QJsonValue());
            EXPECT_EQ(viewer.waitForExit(), 0);
        }

        // The bag holds what differs from a new control.
        PropertyBag bag;
        // The second argument of ReadProperty is the fallback for a missing entry. Each one here
        // differs from the expected value, so a property that was not written cannot pass.
        ASSERT_TRUE(bag.loadIni(bagPath));
        EXPECT_EQ(bag.ReadProperty(QStringLiteral("EngineAddress"), QString()).toString(),
            QStringLiteral("http://127.0.0.1:9/engine"));
        EXPECT_EQ(bag.ReadProperty(QStringLiteral("FetchDelay"), 300).toInt(), 120);
        EXPECT_EQ(bag.ReadProperty(QStringLiteral("PrintCoverSheet"), false).toBool(), true);
        EXPECT_EQ(bag.ReadProperty(QStringLiteral("DfPrintPaperSize"), 0).toInt(), 9);
        EXPECT_EQ(bag.ReadProperty(QStringLiteral("PrintCaption"), QString()).toString(),
            QStringLiteral("From the command line"));
        // The only attempt to change the key was refused, so it has no place among the changed
        // properties.
        EXPECT_FALSE(bag.contains(QStringLiteral("PublicKey")));

        // The next start restores from it; the end of input ends the program as quit does.
        {
            ViewerProcess viewer(dir.filePath(QStringLiteral("config")));
            viewer.start(
                {QStringLiteral("--automation"), QStringLiteral("--headless"), QStringLiteral("--bag"), bagPath});
            EXPECT_EQ(viewer.value(cmd(1, "get", {f("name", QStringLiteral("FetchDelay"))})), QJsonValue(120));
            // 300 is the value of a new control, so after this run the entry must have gone from
            // the bag rather than be stored as 300.
            viewer.value(cmd(2, "set", {f("name", QStringLiteral("FetchDelay")), f("value", 300)}));
            // Closing the channel still sends what was written before it; only then does the
            // viewer see the end of its input.
            viewer.process.closeWriteChannel();
            EXPECT_EQ(viewer.waitForExit(), 0);
        }
        // The same bag object is loaded a second time, so the check for FetchDelay also needs
        // loadIni to drop the entries of the first load. EngineAddress was not touched in the
        // second run and has to survive it.
        ASSERT_TRUE(bag.loadIni(bagPath));
        EXPECT_FALSE(bag.contains(QStringLiteral("FetchDelay")));
        EXPECT_EQ(bag.ReadProperty(QStringLiteral("EngineAddress"), QString()).toString(),
            QStringLiteral("http://127.0.0.1:9/engine"));
    }

    TEST(ViewerProcess, CommandLineRuns)
    {
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("config"));
        const QString bagPath = dir.filePath(QStringLiteral("kept.ini"));
        {
            // The inner block closes the file, so its bytes are on disk before the first viewer
            // starts.
            QFile keep(bagPath);
            ASSERT_TRUE(keep.open(QIODevice::WriteOnly));
            keep.write("[ImageView]\nFetchDelay=55\n");
        }
        // stderrHas is a fragment that must occur somewhere in the error output, so the text
        // around it may change without breaking the row.
        struct Row {
            const char *name;
            QStringList args;
            int exitCode;
            const char *stderrHas;
        };
        // Every row is refused with exit code 2, and the fragment tells the reasons apart. The
        // first row also names the bag written above, which gives the check after the loop its
        // meaning.
        const Row rows[] = {
            {"EmptyKeyRefused",
                {QStringLiteral("--headless"), QStringLiteral("--bag"), bagPath, QStringLiteral("PublicKey=")},
                2,
                "PublicKey=: Invalid property value"},
            {"IntegerOverflow", {QStringLiteral("--headless"), QStringLiteral("PrintCapFontSize=99999")}, 2, "error 6"},
            {"NotANumber", {QStringLiteral("--headless"), QStringLiteral("FetchDelay=soon")}, 2, "error 13"},
            {"UnknownProperty", {QStringLiteral("--headless"), QStringLiteral("Colour=red")}, 2, "error 438"},
            {"NotAPut",
                {QStringLiteral("--headless"), QStringLiteral("stray")},
                2,
                "neither an option nor PROPERTY=VALUE"},
            {"BadPrinter",
                {QStringLiteral("--headless"), QStringLiteral("--printer"), QStringLiteral("lpt1")},
                2,
                "pdf:FILE"},
            {"BadLoad",
                {QStringLiteral("--headless"), QStringLiteral("--load"), QStringLiteral("12:x")},
                2,
                "DOCID[:PAGE]"},
            {"UnknownOption", {QStringLiteral("--fly")}, 2, "fly"},
            {"BagIsAFolder", {QStringLiteral("--headless"), QStringLiteral("--bag"), dir.path()}, 2, "cannot be read"},
        };
        for (const Row &r : rows) {
            // Names the row in a failure message, as the checks in the loop share their line
            // numbers.
            SCOPED_TRACE(r.name);
            ViewerProcess viewer(config);
            QString err;
            EXPECT_EQ(viewer.run(r.args, &err), r.exitCode);
            EXPECT_TRUE(err.contains(QLatin1String(r.stderrHas))) << err.toStdString();
        }
        // A run that failed at its start leaves the bag as it was.
        QFile kept(bagPath);
        // The whole content is compared byte for byte, so even a rewrite with the same values in
        // another layout would fail.
        ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
        EXPECT_EQ(kept.readAll(), QByteArray("[ImageView]\nFetchDelay=55\n"));
    }

    // A bag that starts with a byte-order mark is read and written back without it; one of binary
    // garbage, or too large to be a bag, is refused at the start with the reason and left as it is.
    TEST(ViewerProcess, DamagedBagsAreReadOrRefusedClearly)
    {
        QTemporaryDir dir;
        const QString config = dir.filePath(QStringLiteral("config"));
        const QString bagPath = dir.filePath(QStringLiteral("bag.ini"));
        // A fixed pattern, the same on every run: 11, 48, 85 and so on, modulo 256. As 37 is odd,
        // the first 256 steps produce each byte value once, so zero and other control bytes are
        // among them.
        QByteArray garbage;
        for (int i = 0; i < 300; ++i)
            garbage.append(char((i * 37 + 11) & 0xff));
        struct Row {
            const char *name;
            QByteArray bag;
            int exitCode;
            const char *stderrHas;
        };
        // The oversized bag has 12 bytes of header and 2 << 20, or 2097152, semicolons, about
        // twice the limit named in the message. It is plain text throughout, so its size is the
        // only ground for refusing it.
        const Row rows[] = {
            {"ByteOrderMark", QByteArray("\xEF\xBB\xBF[ImageView]\nFetchDelay=55\n"), 0, ""},
            {"Garbage",
                garbage,
                2,
                "cannot be read; it is left as it is. The file is not an INI file: it holds bytes that are not text."},
            {"Oversized",
                "[ImageView]\n" + QByteArray(2 << 20, ';'),
                2,
                "cannot be read; it is left as it is. The file is larger than 1048576 bytes."},
        };
        for (const Row &r : rows) {
            SCOPED_TRACE(r.name);
            {
                // WriteOnly truncates, so nothing of the previous row's bag remains. The block
                // closes the file before the viewer reads it.
                QFile file(bagPath);
                ASSERT_TRUE(file.open(QIODevice::WriteOnly));
                file.write(r.bag);
            }
            ViewerProcess viewer(config);
            QString err;
            // No commands are sent in this mode: with a readable bag the viewer has to take its
            // picture, write the bag and end by itself within the deadline.
            EXPECT_EQ(viewer.run({QStringLiteral("--headless"),
                                     QStringLiteral("--snapshot"),
                                     dir.filePath(QStringLiteral("shot.png")),
                                     QStringLiteral("--bag"),
                                     bagPath},
                          &err),
                r.exitCode);
            EXPECT_TRUE(err.contains(QLatin1String(r.stderrHas))) << err.toStdString();
            QFile file(bagPath);
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            const QByteArray after = file.readAll();
            if (r.exitCode != 0) {
                // The refused bags must be unchanged to the last byte; the checks below apply to
                // the accepted one only.
                EXPECT_EQ(after, r.bag);
                continue;
            }
            EXPECT_FALSE(after.startsWith("\xEF\xBB\xBF"));
            PropertyBag bag;
            ASSERT_TRUE(bag.loadIni(bagPath));
            // The mark stands directly before the section name, so reading it as part of the name
            // would lose the section, and the fallback 300 would show up instead of 55.
            EXPECT_EQ(bag.ReadProperty(QStringLiteral("FetchDelay"), 300).toInt(), 55);
        }
    }

    TEST(ViewerProcess, HeadlessSnapshotAndTypeLibrary)
    {
        QTemporaryDir dir;
        const QString png = dir.filePath(QStringLiteral("shot.png"));
        ViewerProcess viewer(dir.filePath(QStringLiteral("config")));
        EXPECT_EQ(viewer.run({QStringLiteral("--headless"),
                      QStringLiteral("--size"),
                      QStringLiteral("640x480"),
                      QStringLiteral("--snapshot"),
                      png}),
            0);
        // The size option sets the picture's size exactly, with nothing added for a frame.
        EXPECT_EQ(QImage(png).size(), QSize(640, 480));

        // The process object can be started again because run waited for its end, and it keeps its
        // environment. It is used directly here because run hands back only standard error.
        viewer.process.start(QStringLiteral(SCRIVIO_VIEWER_EXE), {QStringLiteral("--typelib")});
        ASSERT_TRUE(viewer.process.waitForFinished(kDeadlineMs));
        EXPECT_EQ(viewer.process.exitCode(), 0);
        QJsonParseError error;
        const QJsonDocument typelib = QJsonDocument::fromJson(viewer.process.readAllStandardOutput(), &error);
        // Standard output as a whole must be one JSON document; a single stray message line in it
        // would be a parse error.
        EXPECT_EQ(error.error, QJsonParseError::NoError);
        EXPECT_TRUE(typelib.toJson().contains("LoadDocumentByDocID"));
    }

    // The reference document server on a loopback port of the system's choosing.
    class DocServer
    {
    public:
        // Samples are made in the same folder that is served. The constructor returns once the
        // server has printed its first line or has ended, so a test cannot start a viewer against
        // a server that is not up yet.
        DocServer(const QString &folder, const QStringList &switches)
        {
            process.start(QStringLiteral(SCRIVIO_DOCSERVER_EXE),
                QStringList {QStringLiteral("--make-samples"), folder, QStringLiteral("--docs"), folder} + switches);
            EXPECT_TRUE(test::waitUntil(
                [&] { return process.canReadLine() || process.state() == QProcess::NotRunning; }, kDeadlineMs));
            const QString ready = QString::fromUtf8(process.readLine()).trimmed();
            EXPECT_TRUE(ready.startsWith(QLatin1String("READY "))) << ready.toStdString();
            // Drops the six characters of "READY ". If the server ended without a line, the
            // address is empty, which the tests check before they go on.
            address = ready.mid(6);
        }
        ~DocServer()
        {
            // Asks the server to end and kills it only if it does not. In the tests the server is
            // declared after the folder and before the viewer, so the viewer goes first, then the
            // server, then the folder.
            process.terminate();
            if (!process.waitForFinished(kDeadlineMs))
                process.kill();
        }
        QProcess process;
        QString address;
    };

    TEST(ViewerProcess, LoadsAPageAndShowsIt)
    {
        QTemporaryDir dir;
        DocServer server(dir.filePath(QStringLiteral("docs")), {});
        ASSERT_FALSE(server.address.isEmpty());
        ViewerProcess viewer(dir.filePath(QStringLiteral("config")));
        viewer.start({QStringLiteral("--automation"),
            QStringLiteral("--headless"),
            QStringLiteral("EngineAddress=") + server.address});
        // The arguments are the document and the page, as the two gets below confirm: page 2 of a
        // document with 5 pages.
        EXPECT_EQ(viewer.value(cmd(
                      1, "call", {f("name", QStringLiteral("LoadDocumentByDocID")), f("args", QJsonArray {4711, 2})})),
            QJsonValue(0));
        // The page may have arrived before the load's reply, so wait for idle rather than for the event.
        viewer.value(cmd(2, "wait", {f("for", QStringLiteral("idle"))}));
        EXPECT_EQ(viewer.value(cmd(3, "get", {f("name", QStringLiteral("Page"))})), QJsonValue(2));
        EXPECT_EQ(viewer.value(cmd(4, "get", {f("name", QStringLiteral("PageCount"))})), QJsonValue(5));
        const QString png = dir.filePath(QStringLiteral("view.png"));
        viewer.value(cmd(5, "snapshot", {f("path", png), f("what", QStringLiteral("view"))}));
        const QImage image(png);
        ASSERT_FALSE(image.isNull());
        QSet<QRgb> colours;
        // Every second pixel in both directions. At least three colours are needed, so an empty
        // view with a plain background does not pass.
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                colours.insert(image.pixel(x, y));
        EXPECT_GT(colours.size(), 2) << "no page in the view";
        viewer.value(cmd(6, "quit"));
        EXPECT_EQ(viewer.waitForExit(), 0);
    }

    // As the demo does it: a 1-bit page, loaded right at the start, then wait idle and snapshot. The
    // picture is the final one, drawn with grayscale: many gray levels, not just black and white.
    TEST(ViewerProcess, DemoSnapshotShowsThePageWithGrayscale)
    {
        QTemporaryDir dir;
        DocServer server(dir.filePath(QStringLiteral("docs")), {});
        ASSERT_FALSE(server.address.isEmpty());
        ViewerProcess viewer(dir.filePath(QStringLiteral("config")));
        viewer.start({QStringLiteral("--automation"),
            QStringLiteral("--headless"),
            QStringLiteral("--size"),
            QStringLiteral("1000x1200"),
            QStringLiteral("EngineAddress=") + server.address});
        viewer.value(
            cmd(1, "call", {f("name", QStringLiteral("LoadDocumentByDocID")), f("args", QJsonArray {4711, 1})}));
        viewer.value(cmd(2, "wait", {f("for", QStringLiteral("idle"))}));
        const QString png = dir.filePath(QStringLiteral("page.png"));
        viewer.value(cmd(3, "snapshot", {f("path", png), f("what", QStringLiteral("view"))}));
        // One fixed pixel format, whatever the PNG was stored in. Converting a null image gives a
        // null image, so the check below still catches a file that could not be read.
        const QImage image = QImage(png).convertToFormat(QImage::Format_RGB32);
        ASSERT_FALSE(image.isNull());
        QSet<int> grays;
        for (int y = 0; y < image.height(); ++y) {
            for (int x = 0; x < image.width(); ++x) {
                const QRgb p = image.pixel(x, y);
                // Counts only true grays, with three equal channels, from 25 to 231. Black at 0,
                // white at 255 and shades close to them are left out, so a picture drawn in pure
                // black and white gives an empty set.
                if (qRed(p) == qGreen(p) && qGreen(p) == qBlue(p) && qRed(p) > 24 && qRed(p) < 232)
                    grays.insert(qRed(p));
            }
        }
        // At least 17 of the 207 levels in that range, more than a few gray borders would add.
        EXPECT_GT(grays.size(), 16) << "the page is drawn without grayscale";
        viewer.value(cmd(4, "quit"));
        EXPECT_EQ(viewer.waitForExit(), 0);
    }

    // A script written in one go: the lines after a wait are read once the wait has ended, so the
    // get sees the state the wait waited for, even though the load was still in its contact wait.
    TEST(ViewerProcess, LinesAfterAWaitRunWhenItEnds)
    {
        QTemporaryDir dir;
        DocServer server(dir.filePath(QStringLiteral("docs")), {});
        ASSERT_FALSE(server.address.isEmpty());
        ViewerProcess viewer(dir.filePath(QStringLiteral("config")));
        viewer.start({QStringLiteral("--automation"),
            QStringLiteral("--headless"),
            QStringLiteral("EngineAddress=") + server.address});
        // No reply is awaited between these commands, so the two gets may already lie in the
        // viewer's input while it is still loading. Answered too early, they would not report 5
        // pages and page 3.
        const QJsonObject script[] = {
            cmd(1, "call", {f("name", QStringLiteral("LoadDocumentByDocID")), f("args", QJsonArray {4711, 3})}),
            cmd(2, "wait", {f("for", QStringLiteral("idle"))}),
            cmd(3, "get", {f("name", QStringLiteral("PageCount"))}),
            cmd(4, "get", {f("name", QStringLiteral("Page"))}),
        };
        QByteArray lines;
        for (const QJsonObject &c : script)
            lines += QJsonDocument(c).toJson(QJsonDocument::Compact) + '\n';
        viewer.process.write(lines);
        // The search starts at the first reply, so it does not matter that the replies to 1 and 2
        // are read on the way or that the one to 4 may already be in the list.
        EXPECT_EQ(viewer.awaitReply(3).value(QLatin1String("value")), QJsonValue(5));
        EXPECT_EQ(viewer.awaitReply(4).value(QLatin1String("value")), QJsonValue(3));
        viewer.value(cmd(5, "quit"));
        EXPECT_EQ(viewer.waitForExit(), 0);
    }

    // Commands are read while the control waits: a cancel click sent during a hanging initial
    // contact ends it, and the reply to the call that started the load comes after the click's.
    TEST(ViewerProcess, ACancelClickEndsAHangingInitialContact)
    {
        QTemporaryDir dir;
        DocServer server(
            dir.filePath(QStringLiteral("docs")), {QStringLiteral("--fault-delay"), QStringLiteral("600000:ic")});
        ASSERT_FALSE(server.address.isEmpty());
        ViewerProcess viewer(dir.filePath(QStringLiteral("config")));
        viewer.start({QStringLiteral("--automation"),
            QStringLiteral("--headless"),
            QStringLiteral("EngineAddress=") + server.address});
        viewer.value(cmd(1, "answer", {f("buttons", QJsonArray {})}));
        const QJsonObject load
            = cmd(2, "call", {f("name", QStringLiteral("LoadDocumentByDocID")), f("args", QJsonArray {4711})});
        // Written directly, because request would block until the load's reply, and that comes
        // only after the click further down.
        viewer.process.write(QJsonDocument(load).toJson(QJsonDocument::Compact) + '\n');
        // The cancel button comes on once the contact is pending.
        ASSERT_TRUE(test::waitUntil(
            [&] {
                // Each poll adds at least one reply, so the id is new every time: 101 with one
                // reply in the list, then 102. Starting from 100 keeps the polls clear of the
                // small ids used by the other commands.
                const QJsonArray toolbar = viewer.value(cmd(100 + int(viewer.replies.size()), "state"))
                                               .toObject()
                                               .value(QLatin1String("toolbar"))
                                               .toArray();
                for (const QJsonValue &b : toolbar) {
                    if (b.toObject().value(QLatin1String("key")) == QJsonValue(QStringLiteral("CANCEL")))
                        return b.toObject().value(QLatin1String("enabled")).toBool();
                }
                // A toolbar without the button counts as not ready, and the poll is repeated.
                return false;
            },
            kDeadlineMs));
        const QJsonObject click = viewer.request(cmd(4, "click", {f("key", QStringLiteral("CANCEL"))}));
        EXPECT_EQ(click.value(QLatin1String("ok")), QJsonValue(true));
        // The load's reply comes only now.
        const QJsonObject loaded = viewer.awaitReply(2);
        EXPECT_EQ(loaded.value(QLatin1String("ok")), QJsonValue(true));
        // Replies are stored as they are read, so an index in the list stands for the order of
        // arrival. The cast gives both return statements the same type, which the lambda's deduced
        // return type requires.
        const auto replyIndex = [&](int id) {
            for (qsizetype i = 0; i < viewer.replies.size(); ++i) {
                if (viewer.replies[i].value(QLatin1String("id")) == QJsonValue(id))
                    return i;
            }
            return qsizetype(-1);
        };
        ASSERT_GE(replyIndex(2), 0) << "no reply to the load";
        // The click must be answered first; the other way round, the viewer would have handled it
        // only after the load had ended.
        EXPECT_LT(replyIndex(4), replyIndex(2));
        viewer.value(cmd(6, "quit"));
        EXPECT_EQ(viewer.waitForExit(), 0);
    }

    // SIGTERM and SIGINT end the viewer as a close of its window does, also while the initial
    // contact waits on a silent server: the bag is written, the private folder removed, exit 0.
    TEST(ViewerProcess, EndSignalsEndAsAClose)
    {
        QTemporaryDir dir;
        DocServer server(
            dir.filePath(QStringLiteral("docs")), {QStringLiteral("--fault-delay"), QStringLiteral("600000:ic")});
        ASSERT_FALSE(server.address.isEmpty());
        // Both rounds use the same server but a new viewer each.
        for (const int signal : {SIGTERM, SIGINT}) {
            SCOPED_TRACE(signal);
            // The signal number is part of the name, so the second round cannot pass on a bag
            // written by the first.
            const QString bag = dir.filePath(QStringLiteral("bag%1.ini").arg(signal));
            ViewerProcess viewer(dir.filePath(QStringLiteral("config")));
            viewer.start({QStringLiteral("--automation"),
                QStringLiteral("--headless"),
                QStringLiteral("--bag"),
                bag,
                QStringLiteral("EngineAddress=") + server.address,
                QStringLiteral("FetchDelay=77")});
            // The folder's path is asked for now, since the viewer cannot be asked after its end.
            // It must exist at this point, or finding it gone later would prove nothing.
            const QString folder
                = viewer.value(cmd(1, "state")).toObject().value(QLatin1String("pageFolder")).toString();
            ASSERT_TRUE(QFileInfo(folder).isDir());
            const QJsonObject load
                = cmd(2, "call", {f("name", QStringLiteral("LoadDocumentByDocID")), f("args", QJsonArray {4711})});
            // Sent without waiting for the reply, because the contact is meant to be still open
            // when the signal arrives.
            viewer.process.write(QJsonDocument(load).toJson(QJsonDocument::Compact) + '\n');
            ASSERT_TRUE(test::waitUntil(
                [&] {
                    // The signal must not be sent before a request is pending, or it would only
                    // test an idle viewer.
                    return !viewer.value(cmd(100 + int(viewer.replies.size()), "state"))
                                .toObject()
                                .value(QLatin1String("mPendingRequests"))
                                .toArray()
                                .isEmpty();
                },
                kDeadlineMs));
            // The system call is used because QProcess::terminate sends SIGTERM and has no way to
            // send SIGINT.
            ASSERT_EQ(::kill(pid_t(viewer.process.processId()), signal), 0);
            // A process ended by the signal's default action counts as a crash and would give -1.
            // Zero therefore shows that the viewer caught the signal and ended in its normal way.
            EXPECT_EQ(viewer.waitForExit(), 0);
            EXPECT_FALSE(QFileInfo::exists(folder));
            PropertyBag written;
            ASSERT_TRUE(written.loadIni(bag));
            // 77 came from the command line and differs from the fallback 300, so it can only have
            // come from a bag written at the end.
            EXPECT_EQ(written.ReadProperty(QStringLiteral("FetchDelay"), 300).toInt(), 77);
        }
    }

    // The output is compared in full, with its line end, so any extra text fails. Both rows hold
    // the version number and have to change together with it.
    TEST(ViewerProcess, BothProgramsAnswerVersion)
    {
        QTemporaryDir dir;
        const struct {
            const char *program;
            const char *answer;
        } rows[] = {
            {SCRIVIO_VIEWER_EXE, "scrivio-viewer 2.2.6\n"},
            {SCRIVIO_DOCSERVER_EXE, "scrivio-docserver 2.2.6\n"},
        };
        for (const auto &row : rows) {
            SCOPED_TRACE(row.program);
            // Only its environment and clean-up are wanted here, which serve the document server
            // as well. The process is started directly because the program differs from row to row
            // and the answer is on standard output.
            ViewerProcess run(dir.filePath(QStringLiteral("config")));
            run.process.start(QString::fromLocal8Bit(row.program), {QStringLiteral("--version")});
            ASSERT_TRUE(run.process.waitForFinished(kDeadlineMs));
            EXPECT_EQ(run.process.exitCode(), 0);
            EXPECT_EQ(run.process.readAllStandardOutput(), QByteArray(row.answer));
        }
    }

} // namespace
} // namespace scrivio
