#include "RoadFixture.h"
#include "WaitUntil.h"

#include <QDir>
#include <QFileInfo>
#include <QImage>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSet>

#include <gtest/gtest.h>

namespace scrivio::test
{

namespace
{

    QString text(const char *latin1)
    {
        return QString::fromLatin1(latin1);
    }

    constexpr int kDeadlineMs = 60000;

    // scrivio-viewer as a separate process with the fixture's settings folder, spoken to through
    // its JSON-lines automation.
    class ViewerProcess
    {
    public:
        explicit ViewerProcess(const QString &configHome)
        {
            QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
            env.insert(text("XDG_CONFIG_HOME"), configHome);
            env.insert(text("QT_QPA_PLATFORM"), text("offscreen"));
            mProcess.setProcessEnvironment(env);
        }
        ~ViewerProcess()
        {
            if (mProcess.state() != QProcess::NotRunning) {
                mProcess.kill();
                mProcess.waitForFinished(kDeadlineMs);
            }
        }
        bool start(const QStringList &args)
        {
            mProcess.start(QStringLiteral(SCRIVIO_VIEWER_EXE), args);
            return mProcess.waitForStarted(kDeadlineMs);
        }
        int waitForExit()
        {
            mProcess.closeWriteChannel();
            // waitForFinished fails on a process that has already ended (a quick quit).
            if (mProcess.state() != QProcess::NotRunning && !mProcess.waitForFinished(kDeadlineMs))
                return -1;
            return mProcess.exitStatus() == QProcess::NormalExit ? mProcess.exitCode() : -1;
        }
        // The value of the reply to one command; a failed reply fails the test.
        QJsonValue value(int id, const char *cmd, QJsonObject fields = {})
        {
            fields.insert(text("id"), id);
            fields.insert(text("cmd"), text(cmd));
            mProcess.write(QJsonDocument(fields).toJson(QJsonDocument::Compact) + '\n');
            QJsonObject reply;
            const bool got = waitUntil(
                [&] {
                    while (mProcess.canReadLine()) {
                        const QJsonObject o = QJsonDocument::fromJson(mProcess.readLine()).object();
                        if (o.value(text("id")).toInt(-1) == id)
                            reply = o;
                    }
                    return !reply.isEmpty() || mProcess.state() == QProcess::NotRunning;
                },
                kDeadlineMs);
            EXPECT_TRUE(got && !reply.isEmpty()) << "no reply to " << cmd;
            EXPECT_TRUE(reply.value(text("ok")).toBool())
                << cmd << ": " << QJsonDocument(reply).toJson(QJsonDocument::Compact).toStdString();
            return reply.value(text("value"));
        }

    private:
        QProcess mProcess;
    };

    // Distinct colours on every other pixel of every other row.
    qsizetype colourCount(const QString &png)
    {
        const QImage image(png);
        QSet<QRgb> colours;
        for (int y = 0; y < image.height(); y += 2)
            for (int x = 0; x < image.width(); x += 2)
                colours.insert(image.pixel(x, y));
        return colours.size();
    }

    bool showsAPage(const QString &png)
    {
        return colourCount(png) > 16;
    }

    class ViewerRoad : public RoadFixture
    {
    };

    // The container loads a document and pages through it by automation; its state shows the
    // page cache and what is pending, and the page files go when the program ends.
    TEST_F(ViewerRoad, AutomationLoadsAndPagesThrough)
    {
        startServer();
        ViewerProcess viewer(config.path());
        ASSERT_TRUE(viewer.start({text("--automation"), text("--headless"), text("EngineAddress=") + engineUrl()}));
        EXPECT_EQ(viewer.value(
                      1, "call", {{text("name"), text("LoadDocumentByDocID")}, {text("args"), QJsonArray {4711, 2}}}),
            QJsonValue(0));
        viewer.value(2, "wait", {{text("for"), text("idle")}, {text("timeout_ms"), kDeadlineMs}});
        QJsonObject state = viewer.value(3, "state").toObject();
        EXPECT_EQ(state.value(text("mPageCount")).toInt(), 5);
        EXPECT_EQ(state.value(text("mPage")).toInt(), 2);
        EXPECT_TRUE(state.value(text("mPendingRequests")).toArray().isEmpty());
        const QString folder = state.value(text("pageFolder")).toString();
        const QString page2 = state.value(text("mPagePaths")).toArray().at(2).toString();
        EXPECT_TRUE(QFileInfo::exists(page2));

        viewer.value(4, "click", {{text("key"), text("PAGENEXT")}});
        viewer.value(5, "wait", {{text("for"), text("idle")}, {text("timeout_ms"), kDeadlineMs}});
        state = viewer.value(6, "state").toObject();
        EXPECT_EQ(state.value(text("mPage")).toInt(), 3);
        EXPECT_EQ(state.value(text("pageText")).toString(), text("Page 3 of 5"));
        const QString png = temp.filePath(text("view.png"));
        viewer.value(7, "snapshot", {{text("path"), png}, {text("what"), text("view")}});
        EXPECT_TRUE(showsAPage(png));

        viewer.value(8, "quit");
        EXPECT_EQ(viewer.waitForExit(), 0);
        EXPECT_FALSE(folder.isEmpty());
        EXPECT_FALSE(QFileInfo::exists(folder));
        EXPECT_EQ(serverRequests().count(text("IC")), 1);
    }

    // THUMBS by automation opens the thumbnail window; once idle, the state lists the pages whose
    // thumbnails show their image and the window's snapshot shows those pages.
    TEST_F(ViewerRoad, AutomationOpensThumbnailsAndSnapshotsThem)
    {
        startServer();
        ViewerProcess viewer(config.path());
        ASSERT_TRUE(viewer.start({text("--automation"),
            text("--headless"),
            text("EngineAddress=") + engineUrl(),
            text("ThumbsAvailable=True")}));
        EXPECT_EQ(viewer.value(
                      1, "call", {{text("name"), text("LoadDocumentByDocID")}, {text("args"), QJsonArray {4711, 1}}}),
            QJsonValue(0));
        viewer.value(2, "wait", {{text("for"), text("idle")}, {text("timeout_ms"), kDeadlineMs}});
        const QString png = temp.filePath(text("thumbs.png"));
        viewer.value(3, "click", {{text("key"), text("THUMBS")}});
        viewer.value(4, "wait", {{text("for"), text("idle")}, {text("timeout_ms"), kDeadlineMs}});
        const QJsonObject thumbs = viewer.value(5, "state").toObject().value(text("thumbnails")).toObject();
        EXPECT_TRUE(thumbs.value(text("visible")).toBool());
        EXPECT_EQ(thumbs.value(text("docID")).toInt(), 4711);
        EXPECT_EQ(thumbs.value(text("items")).toInt(), 5);
        EXPECT_EQ(thumbs.value(text("loaded")).toArray(), (QJsonArray {1, 2, 3, 4, 5}));
        viewer.value(6, "snapshot", {{text("path"), png}, {text("what"), text("thumbnails")}});
        // The fixture's pages are colour noise: the toolbar and the captions alone give about a
        // hundred colours, the page images thousands.
        EXPECT_GT(colourCount(png), 1000);
        EXPECT_EQ(serverRequests().filter(text("GP 4711")).size(), 5);

        viewer.value(7, "quit");
        EXPECT_EQ(viewer.waitForExit(), 0);
    }

    // Headless with a snapshot: load, wait until idle, write what the control shows, exit.
    TEST_F(ViewerRoad, HeadlessSnapshotShowsTheLoadedPage)
    {
        startServer();
        ViewerProcess viewer(config.path());
        const QString png = temp.filePath(text("snapshot.png"));
        ASSERT_TRUE(viewer.start({text("--headless"),
            text("--snapshot"),
            png,
            text("EngineAddress=") + engineUrl(),
            text("--load"),
            text("4712:3")}));
        EXPECT_EQ(viewer.waitForExit(), 0);
        EXPECT_TRUE(showsAPage(png));
        EXPECT_TRUE(serverRequests().contains(text("GP 4712 3")));
    }

} // namespace

} // namespace scrivio::test
