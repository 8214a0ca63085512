/*
 * Gives each test a throwaway world: generated page images on disk, an in-process document server
 * reading them, and controls whose boxes and dialogs are answered from a script. Setup only writes
 * the documents and fixes the paths; a test must start the server itself before it asks for the
 * engine address. Afterwards the helpers turn the two log files and the control's automation state
 * into plain lists to compare. Teardown then checks that script and boxes matched.
 */
#include "RoadFixture.h"

#include "ServerOptions.h"
#include "WaitUntil.h"

#include <QBuffer>
#include <QDir>
#include <QFile>
#include <QImage>
#include <QJsonArray>

namespace scrivio::test
{

namespace
{

    // Noise hardly compresses, so 48 x 48 pixels at three colour bytes give a PNG of roughly 6,900
    // bytes, above the 3,072 from which the control takes an answer for a page. A plain image
    // would shrink below that.
    QByteArray noisePng(int size, quint32 seed)
    {
        QImage image(size, size, QImage::Format_RGB32);
        quint32 state = seed * 2654435761u + 7;
        for (int y = 0; y < size; ++y) {
            auto *line = reinterpret_cast<QRgb *>(image.scanLine(y));
            for (int x = 0; x < size; ++x) {
                state = state * 1664525u + 1013904223u;
                // The shift leaves the top byte free for the opaque alpha value.
                line[x] = 0xFF000000u | (state >> 8);
            }
        }
        QByteArray bytes;
        QBuffer buffer(&bytes);
        buffer.open(QIODevice::WriteOnly);
        image.save(&buffer, "PNG");
        return bytes;
    }

    void writeDocument(const QString &docs, int docId, int pages)
    {
        const QString folder = QStringLiteral("%1/%2").arg(docs).arg(docId);
        QDir().mkpath(folder);
        for (int page = 1; page <= pages; ++page) {
            QFile file(QStringLiteral("%1/%2.png").arg(folder).arg(page));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            // The seed differs per page, 471101 for page 1 of 4711, so no two pages share a seed
            // and runs repeat exactly.
            file.write(noisePng(48, quint32(docId * 100 + page)));
        }
    }

} // namespace

void RoadFixture::SetUp()
{
    ASSERT_TRUE(config.isValid());
    ASSERT_TRUE(temp.isValid());
    docs = temp.filePath(QStringLiteral("docs"));
    serverLogPath = temp.filePath(QStringLiteral("server.log"));
    controlLogPath = temp.filePath(QStringLiteral("control.log"));
    writeDocument(docs, 4711, 5);
    writeDocument(docs, 4712, 3);
    writeDocument(docs, 12, 2);
    writeDocument(docs, 13, 2);
}

void RoadFixture::TearDown()
{
    // Texts are gathered first so that one failure lists every box nobody had scripted.
    QStringList unexpected;
    for (const ScriptedPrompter::Box &box : prompter.boxes()) {
        if (!box.scripted)
            unexpected << box.text;
    }
    EXPECT_TRUE(unexpected.isEmpty()) << unexpected.join(QStringLiteral("\n---\n")).toStdString();
    EXPECT_EQ(prompter.unused(), 0);
    // Tests that never start the server leave this null.
    if (server)
        server->stop();
}

void RoadFixture::startServer(const QStringList &switches)
{
    ServerOptions options;
    QString error;
    const QStringList arguments
        = QStringList {QStringLiteral("--docs"), docs, QStringLiteral("--log"), serverLogPath} + switches;
    ASSERT_TRUE(options.parse(arguments, &error)) << error.toStdString();
    server = std::make_unique<DocServer>(options);
    ASSERT_TRUE(server->start(&error)) << error.toStdString();
}

std::unique_ptr<ImageView> RoadFixture::makeControl()
{
    auto view = std::make_unique<ImageView>();
    // Script and dialogs go in before InitProperties, so a box raised there is already answered by
    // the script. The control receives addresses of fixture members and must not outlive the
    // fixture.
    inside(view).setPrompter(&prompter);
    inside(view).setDialogRunner(&dialogs);
    view->resize(600, 400);
    inside(view).InitProperties();
    view->setLogFileName(controlLogPath);
    return view;
}

QStringList RoadFixture::serverRequests() const
{
    // Columns: time, kind, DocID, page ("-" when none), answer, bytes.
    QFile file(serverLogPath);
    QStringList requests;
    // No log file reads as no requests.
    if (!file.open(QIODevice::ReadOnly))
        return requests;
    for (const QByteArray &line : file.readAll().split('\n')) {
        const QStringList columns = QString::fromUtf8(line).split(QLatin1Char(' '), Qt::SkipEmptyParts);
        // Skips the empty piece after the last newline.
        if (columns.size() < 4)
            continue;
        if (columns[1] == QLatin1String("IC"))
            requests << columns[1];
        else if (columns[1] == QLatin1String("PC"))
            requests << columns[1] + QLatin1Char(' ') + columns[2];
        else
            requests << columns[1] + QLatin1Char(' ') + columns[2] + QLatin1Char(' ') + columns[3];
    }
    return requests;
}

QString RoadFixture::controlLog() const
{
    QFile file(controlLogPath);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return QString::fromUtf8(file.readAll());
}

QStringList RoadFixture::controlLogLines(const QString &containing) const
{
    QStringList lines;
    for (const QString &line : controlLog().split(QLatin1Char('\n'))) {
        if (line.contains(containing))
            lines << line;
    }
    return lines;
}

QStringList RoadFixture::pagePaths(const ImageView &view)
{
    // The list index is the page number, so value(1) is page 1; an entry that is no string becomes
    // an empty path.
    QStringList paths;
    for (const QJsonValue &v : inside(view).automationState().value(QStringLiteral("mPagePaths")).toArray())
        paths << v.toString();
    return paths;
}

QStringList RoadFixture::pending(const ImageView &view)
{
    QStringList ids;
    for (const QJsonValue &v : inside(view).automationState().value(QStringLiteral("mPendingRequests")).toArray())
        ids << v.toString();
    return ids;
}

bool RoadFixture::waitIdle(const ImageView &view)
{
    // Reports a timeout as false instead of failing, so the caller has to assert it.
    return waitUntil([&] { return view.isIdle(); }, 30000);
}

QStringList RoadFixture::pageFolderFiles(const ImageView &view)
{
    const QString folder = inside(view).automationState().value(QStringLiteral("pageFolder")).toString();
    return QDir(folder).entryList(QDir::Files);
}

} // namespace scrivio::test
