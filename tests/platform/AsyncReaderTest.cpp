#include "AsyncReader.h"

#include "EventWait.h"
#include "LoopbackHttpServer.h"
#include "WaitUntil.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

using namespace scrivio;
using scrivio::test::LoopbackHttpServer;
using scrivio::test::waitUntil;

namespace
{

// Every byte value, so that no text conversion can go unnoticed.
QByteArray binaryBody()
{
    // 256 * 40 makes 10240 bytes, with zeros, line ends and values above 127 among them; a
    // conversion to text or of line ends would change the body.
    QByteArray body;
    for (int i = 0; i < 256 * 40; ++i)
        body.append(char(i % 256));
    return body;
}

// Turns the exception that Value() throws for a failed read into its number. A read that has a
// value gives 0, so comparing with an expected error number then fails the test rather than ending
// it with an exception.
qint32 valueError(const AsyncProp &prop)
{
    try {
        prop.Value();
    } catch (const PlatformError &e) {
        return e.number();
    }
    return 0;
}

// Records completions in the order they arrive. Lookups go by property name and take the first
// match, so a test must give each read a name of its own; reusing one would return the earlier
// completion at once.
class AsyncReaderTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs without a
        // server or a folder.
        ASSERT_TRUE(server.isListening());
        ASSERT_TRUE(folder.isValid());
        reader.setFileFolder(folder.path());
        // The handler stores a copy, so a test can examine the completion long after the signal
        // has returned.
        QObject::connect(
            &reader, &AsyncReader::AsyncReadComplete, &reader, [this](const AsyncProp &p) { completions.append(p); });
    }

    // Waits for the completion of that name; fails the test when none comes.
    AsyncProp completionOf(const QString &name)
    {
        const auto found = [&] {
            return std::any_of(
                completions.begin(), completions.end(), [&](const AsyncProp &p) { return p.PropertyName == name; });
        };
        // EXPECT is needed here because the ASSERT macros return without a value and cannot be
        // used in a function that returns one. After a timeout the loop finds nothing and a
        // default AsyncProp goes back to the caller.
        EXPECT_TRUE(waitUntil(found)) << "no completion for " << name.toStdString();
        for (const AsyncProp &p : completions) {
            if (p.PropertyName == name)
                return p;
        }
        return {};
    }
    int completionsOf(const QString &name) const
    {
        return int(std::count_if(
            completions.begin(), completions.end(), [&](const AsyncProp &p) { return p.PropertyName == name; }));
    }
    // Runs one more read to its end: everything queued before it has been delivered by then.
    void drain()
    {
        // Call this once per test: the name is fixed, so a second call would find the first marker
        // and return without waiting.
        server.setResponse("/marker", 200, "m");
        reader.AsyncRead(
            server.urlText(QStringLiteral("/marker")), AsyncReader::kTypeByteArray, QStringLiteral("marker"), 16);
        completionOf(QStringLiteral("marker"));
    }
    // Subfolders and hidden files are not listed, so the counts in the tests cover visible plain
    // files only.
    QStringList filesInFolder() const { return QDir(folder.path()).entryList(QDir::Files); }

    // The reader is declared after the server and the folder and is therefore destroyed before
    // them, while both are still there for any read that is pending.
    LoopbackHttpServer server;
    QTemporaryDir folder;
    AsyncReader reader;
    QList<AsyncProp> completions;
};

} // namespace

TEST_F(AsyncReaderTest, TypeTwoDeliversTheBodyInMemory)
{
    const QByteArray body = binaryBody();
    server.setResponse("/engine", 200, body);
    // The query holds an escaped space. The completion must return the target exactly as given,
    // and the server must receive %20 still escaped.
    const QString target = server.urlText(QStringLiteral("/engine?ic=1&x=%20"));
    reader.AsyncRead(target, AsyncReader::kTypeByteArray, QStringLiteral("IC"), AsyncReader::kOptionForceUpdate);
    // The read counts as pending as soon as AsyncRead returns, before any event has been
    // processed. Callers can rely on this to wait on isPending right after the call.
    EXPECT_TRUE(reader.isPending(QStringLiteral("IC")));
    EXPECT_EQ(reader.pendingCount(), 1);
    EXPECT_TRUE(completions.isEmpty()); // never from inside AsyncRead

    const AsyncProp prop = completionOf(QStringLiteral("IC"));
    EXPECT_EQ(prop.StatusCode, AsyncProp::kStatusCodeEndOfData);
    EXPECT_EQ(prop.AsyncType, 2);
    EXPECT_EQ(prop.Target, target);
    EXPECT_EQ(prop.BytesRead, body.size());
    EXPECT_EQ(prop.BytesMax, body.size());
    EXPECT_EQ(prop.httpStatus(), 200);
    const QVariant value = prop.Value();
    EXPECT_EQ(value.typeId(), QMetaType::QByteArray);
    EXPECT_EQ(value.toByteArray(), body);
    EXPECT_FALSE(reader.isPending(QStringLiteral("IC")));
    EXPECT_EQ(reader.pendingCount(), 0);
    ASSERT_EQ(server.requests().size(), 1);
    EXPECT_EQ(server.requests()[0].method, "GET");
    EXPECT_EQ(server.requests()[0].target, "/engine?ic=1&x=%20");

    // A second completion for the same read would arrive late; draining gives it time to show up
    // before the count is taken.
    drain();
    EXPECT_EQ(completionsOf(QStringLiteral("IC")), 1);
}

TEST_F(AsyncReaderTest, TypeOneWritesTheBodyToAPrivateFile)
{
    const QByteArray body = binaryBody();
    server.setResponse("/page", 200, body);
    // The property name contains '|' characters; it must come back unchanged in the completion,
    // whatever the file is called.
    reader.AsyncRead(server.urlText(QStringLiteral("/page")), AsyncReader::kTypeFile, QStringLiteral("GP|4711|3"), 16);
    const AsyncProp prop = completionOf(QStringLiteral("GP|4711|3"));
    ASSERT_EQ(prop.StatusCode, AsyncProp::kStatusCodeEndOfData);
    EXPECT_EQ(prop.AsyncType, 1);
    EXPECT_EQ(prop.BytesRead, body.size());
    const QVariant value = prop.Value();
    ASSERT_EQ(value.typeId(), QMetaType::QString);
    const QFileInfo info(value.toString());
    EXPECT_TRUE(info.isAbsolute());
    // Both sides go through QFileInfo, so they are compared as absolute paths.
    EXPECT_EQ(info.absolutePath(), QFileInfo(folder.path()).absoluteFilePath());
    // Masks the group and other bits; a result of 0 means that only the owner can read or write
    // the page.
    EXPECT_EQ(info.permissions() & (QFile::ReadGroup | QFile::WriteGroup | QFile::ReadOther | QFile::WriteOther), 0);
    QFile file(info.absoluteFilePath());
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    EXPECT_EQ(file.readAll(), body);

    // A second read of the same page gets a file of its own.
    reader.AsyncRead(server.urlText(QStringLiteral("/page")), AsyncReader::kTypeFile, QStringLiteral("again"), 16);
    EXPECT_NE(completionOf(QStringLiteral("again")).Value().toString(), value.toString());
}

// A body of exactly the cap completes; one byte more fails the read, whether the length is
// declared (refused before the body) or only found as the body streams; an error status body
// counts the same. A failed file read leaves no file.
TEST_F(AsyncReaderTest, BodiesBeyondTheCapFailTheRead)
{
    // The first limit applies to reads into memory and the second to reads into a file, so 101
    // bytes are too many for the one and would be fine for the other.
    reader.setLimits(100, 200);
    struct Case {
        const char *name;
        qint32 type;
        int status;
        qint64 size;
        bool streamed;
        bool ok;
    };
    // The sizes sit on each side of a limit: 100 and 101 for memory, 200 and 201 for files. The
    // row with 5000 bytes passes the limit well before its stream ends.
    const Case cases[] = {
        {"text at the cap", AsyncReader::kTypeByteArray, 200, 100, false, true},
        {"text one over", AsyncReader::kTypeByteArray, 200, 101, false, false},
        {"text streamed over", AsyncReader::kTypeByteArray, 200, 5000, true, false},
        {"error body over", AsyncReader::kTypeByteArray, 500, 101, false, false},
        {"file at the cap", AsyncReader::kTypeFile, 200, 200, false, true},
        {"file streamed at the cap", AsyncReader::kTypeFile, 200, 200, true, true},
        {"file streamed over", AsyncReader::kTypeFile, 200, 201, true, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        // The handler refers to the current row, so it is replaced on each pass and must not
        // outlive the loop.
        server.setHandler([&](const LoopbackHttpServer::Request &) {
            LoopbackHttpServer::Response r;
            r.status = c.status;
            if (c.streamed)
                r.stream = c.size;
            else
                r.body = QByteArray(c.size, 'a');
            return r;
        });
        reader.AsyncRead(server.urlText(QStringLiteral("/x")), c.type, name, 16);
        const AsyncProp prop = completionOf(name);
        if (c.ok) {
            ASSERT_EQ(prop.StatusCode, AsyncProp::kStatusCodeEndOfData);
            EXPECT_EQ(prop.BytesRead, c.size);
        } else {
            // Stops the test when there is no error, because the next lines dereference it.
            ASSERT_TRUE(prop.error());
            EXPECT_EQ(prop.error()->number(), err::kInvalidServerResponse);
            EXPECT_EQ(prop.error()->description(),
                QStringLiteral("The server's answer is larger than the limit of %1 bytes.")
                    .arg(c.type == AsyncReader::kTypeFile ? 200 : 100));
        }
        // A completed file read leaves its one file, and a refused one or a read into memory
        // leaves none. The files are then removed so that the next row starts counting from an
        // empty folder.
        EXPECT_EQ(filesInFolder().size(), c.ok && c.type == AsyncReader::kTypeFile ? 1 : 0);
        for (const QString &f : filesInFolder())
            QFile::remove(folder.filePath(f));
    }
    // Drops the handler, which still refers to a row of the finished loop, and lets the fixed
    // responses below answer again.
    server.setHandler({});

    // A cap far above any body costs nothing: what is read at a time is what has arrived.
    reader.setLimits(qint64(1) << 40, qint64(1) << 40);
    // The body is 5000 bytes against a cap of 2^40; a buffer sized by the cap would ask for a
    // terabyte.
    server.setResponse("/page", 200, QByteArray(5000, 'p'));
    for (const qint32 type : {AsyncReader::kTypeByteArray, AsyncReader::kTypeFile}) {
        const QString name = QStringLiteral("wide%1").arg(type);
        reader.AsyncRead(server.urlText(QStringLiteral("/page")), type, name, 16);
        const AsyncProp prop = completionOf(name);
        EXPECT_EQ(prop.StatusCode, AsyncProp::kStatusCodeEndOfData);
        EXPECT_EQ(prop.BytesRead, 5000);
    }
}

TEST_F(AsyncReaderTest, HttpErrorAnswersAreCompletedReadsWithTheirBody)
{
    // An answer with an error status is still an answer: the caller has to look at httpStatus(),
    // since StatusCode reports the end of data just as for 200. The row with the empty body shows
    // that 0 bytes also complete.
    struct Case {
        int status;
        qint32 type;
        QByteArray body;
    } cases[] = {
        {404, AsyncReader::kTypeByteArray, "no such document"},
        {500, AsyncReader::kTypeFile, "<html>server err</html>"},
        {400, AsyncReader::kTypeByteArray, "bad request"},
        {503, AsyncReader::kTypeByteArray, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.status);
        const QByteArray path = "/status" + QByteArray::number(c.status);
        server.setResponse(path, c.status, c.body);
        const QString name = QString::number(c.status);
        reader.AsyncRead(server.urlText(QString::fromLatin1(path)), c.type, name, 16);
        const AsyncProp prop = completionOf(name);
        EXPECT_EQ(prop.StatusCode, AsyncProp::kStatusCodeEndOfData);
        EXPECT_EQ(prop.httpStatus(), c.status);
        EXPECT_EQ(prop.BytesRead, c.body.size());
        if (c.type == AsyncReader::kTypeByteArray) {
            EXPECT_EQ(prop.Value().toByteArray(), c.body);
        } else {
            // For a file read the server's error page lands in the file, so a file's existence
            // does not prove that it holds the page asked for.
            QFile file(prop.Value().toString());
            ASSERT_TRUE(file.open(QIODevice::ReadOnly));
            EXPECT_EQ(file.readAll(), c.body);
        }
    }
}

TEST_F(AsyncReaderTest, TransportFailuresCompleteAsFailedWithTheirNumber)
{
    // Nothing listens on the closed port, so the connection is refused at once and the case needs
    // no timeout.
    const QString refused = QStringLiteral("http://127.0.0.1:") + QString::number(LoopbackHttpServer::closedPort())
        + QStringLiteral("/engine");
    LoopbackHttpServer::Response drop;
    drop.drop = true;
    server.setResponse("/drop", drop);
    LoopbackHttpServer::Response truncated;
    // Announces 1000 bytes, sends 15 and closes. The status line says 200, so only the missing
    // length shows that the body is incomplete; it must end as a failure and not as a short page.
    truncated.raw = "HTTP/1.1 200 OK\r\nContent-Length: 1000\r\nConnection: close\r\n\r\nonly part of it";
    server.setResponse("/truncated", truncated);

    struct Case {
        const char *name;
        QString target;
        qint32 type;
        qint32 number;
    } cases[] = {
        {"refused", refused, AsyncReader::kTypeByteArray, err::kCannotConnect},
        {"refused into a file", refused, AsyncReader::kTypeFile, err::kCannotConnect},
        {"dropped", server.urlText(QStringLiteral("/drop")), AsyncReader::kTypeByteArray, err::kConnectionReset},
        {"truncated", server.urlText(QStringLiteral("/truncated")), AsyncReader::kTypeFile, err::kConnectionReset},
        {"local file", QStringLiteral("file:///etc/hostname"), AsyncReader::kTypeByteArray, err::kUnrecognizedScheme},
        {"other scheme", QStringLiteral("ftp://127.0.0.1/x"), AsyncReader::kTypeFile, err::kUnrecognizedScheme},
        {"no host", QStringLiteral("http:///engine"), AsyncReader::kTypeByteArray, err::kInvalidUrl},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QString::fromLatin1(c.name);
        // Targets that could be rejected without any network traffic, such as file: and ftp:, also
        // become pending and fail through the signal. The caller needs one path for all of these
        // failures and no try block around the call.
        reader.AsyncRead(c.target, c.type, name, 16);
        EXPECT_TRUE(reader.isPending(name));
        const AsyncProp prop = completionOf(name);
        EXPECT_EQ(prop.StatusCode, AsyncProp::kStatusCodeError);
        EXPECT_EQ(prop.Target, c.target);
        EXPECT_EQ(prop.AsyncType, c.type);
        EXPECT_FALSE(prop.Status.isEmpty());
        // The failure is reported twice, as the number thrown by Value() and in error(), whose
        // description must equal the Status text.
        EXPECT_EQ(valueError(prop), c.number) << std::hex << valueError(prop);
        ASSERT_TRUE(prop.error().has_value());
        EXPECT_EQ(prop.error()->description(), prop.Status);
    }
    // A failed read leaves no file behind.
    EXPECT_TRUE(filesInFolder().isEmpty()) << filesInFolder().join(QLatin1Char(' ')).toStdString();
    // Some failures come with more than one network event, for example an error and then the end
    // of the reply. After draining, each name must still have exactly one completion.
    drain();
    for (const Case &c : cases)
        EXPECT_EQ(completionsOf(QString::fromLatin1(c.name)), 1) << c.name;
}

TEST_F(AsyncReaderTest, ACancelledReadNeverCompletes)
{
    LoopbackHttpServer::Response hold;
    hold.hold = true;
    server.setResponse("/slow", hold);

    // Cancelled while the server holds the answer, then the server answers after all.
    reader.AsyncRead(server.urlText(QStringLiteral("/slow")), AsyncReader::kTypeFile, QStringLiteral("GP|1|1"), 16);
    reader.AsyncRead(server.urlText(QStringLiteral("/slow")), AsyncReader::kTypeByteArray, QStringLiteral("PC"), 16);
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 2; }));
    reader.CancelAsyncRead(QStringLiteral("GP|1|1"));
    EXPECT_FALSE(reader.isPending(QStringLiteral("GP|1|1")));
    EXPECT_TRUE(reader.isPending(QStringLiteral("PC")));
    EXPECT_TRUE(filesInFolder().isEmpty());
    LoopbackHttpServer::Response late;
    late.body = "late answer";
    server.releaseHeld(late);
    EXPECT_EQ(completionOf(QStringLiteral("PC")).Value().toByteArray(), "late answer");

    // Cancelled before the request left, and cancelled after the answer arrived but before delivery.
    server.setResponse("/fast", 200, "fast");
    reader.AsyncRead(server.urlText(QStringLiteral("/fast")), AsyncReader::kTypeByteArray, QStringLiteral("early"), 16);
    reader.CancelAsyncRead(QStringLiteral("early"));
    reader.AsyncRead(QStringLiteral("file:///x"), AsyncReader::kTypeByteArray, QStringLiteral("queued failure"), 16);
    reader.CancelAsyncRead(QStringLiteral("queued failure"));
    EXPECT_EQ(reader.pendingCount(), 0);
    drain();
    EXPECT_EQ(completionsOf(QStringLiteral("GP|1|1")), 0);
    EXPECT_EQ(completionsOf(QStringLiteral("early")), 0);
    EXPECT_EQ(completionsOf(QStringLiteral("queued failure")), 0);
    EXPECT_TRUE(filesInFolder().isEmpty());

    // Cancelled halfway through a long body, while its file is being written: the file is gone
    // when the cancel returns, and nothing of it comes back later.
    LoopbackHttpServer::Response endless;
    endless.stream = qint64(1) << 30;
    server.setResponse("/endless", endless);
    reader.AsyncRead(server.urlText(QStringLiteral("/endless")), AsyncReader::kTypeFile, QStringLiteral("big"), 16);
    ASSERT_TRUE(waitUntil([&] { return server.streamedBytes() > (qint64(4) << 20); }));
    reader.CancelAsyncRead(QStringLiteral("big"));
    EXPECT_TRUE(filesInFolder().isEmpty());
    drain();
    EXPECT_EQ(completionsOf(QStringLiteral("big")), 0);
    EXPECT_TRUE(filesInFolder().isEmpty());

    // Cancelling a name nobody reads is harmless.
    reader.CancelAsyncRead(QStringLiteral("nothing"));
}

TEST_F(AsyncReaderTest, EveryReadSeesTheServersCurrentContent)
{
    // Counts the answers, so the body tells which request produced it: a repeated "version 1"
    // would mean that the second read never reached the server.
    int version = 0;
    server.setHandler([&](const LoopbackHttpServer::Request &) {
        ++version;
        LoopbackHttpServer::Response r;
        r.body = "version " + QByteArray::number(version);
        // An answer that invites caching: a cache in the way would hand out the first version again.
        r.headers = {{"Cache-Control", "public, max-age=3600"}, {"ETag", "\"same\""}};
        return r;
    });
    // The second read is started from the completion handler of the first, as the control does.
    QObject::connect(&reader, &AsyncReader::AsyncReadComplete, &reader, [&](const AsyncProp &p) {
        // The test on the name keeps the second completion from starting yet another read.
        // Starting one here also requires the reader to cope with a new read while it is still
        // emitting the signal.
        if (p.PropertyName == QLatin1String("first"))
            reader.AsyncRead(
                server.urlText(QStringLiteral("/doc")), AsyncReader::kTypeByteArray, QStringLiteral("second"), 16);
    });
    reader.AsyncRead(server.urlText(QStringLiteral("/doc")), AsyncReader::kTypeByteArray, QStringLiteral("first"), 16);
    EXPECT_EQ(completionOf(QStringLiteral("first")).Value().toByteArray(), "version 1");
    EXPECT_EQ(completionOf(QStringLiteral("second")).Value().toByteArray(), "version 2");
    ASSERT_EQ(server.requests().size(), 2);
    for (const auto &request : server.requests()) {
        // The no-cache header tells caches along the way to check with the server first. Without
        // If-None-Match the server has no grounds to answer 304, so the full body comes each time,
        // although the ETag stays the same.
        EXPECT_EQ(request.header("Cache-Control"), "no-cache");
        EXPECT_TRUE(request.header("If-None-Match").isEmpty());
    }
}

TEST_F(AsyncReaderTest, AFileThatCannotBeCreatedFailsTheRead)
{
    server.setResponse("/page", 200, "body");
    reader.setFileFolder(folder.filePath(QStringLiteral("missing/folder")));
    reader.AsyncRead(server.urlText(QStringLiteral("/page")), AsyncReader::kTypeFile, QStringLiteral("GP"), 16);
    const AsyncProp prop = completionOf(QStringLiteral("GP"));
    EXPECT_EQ(prop.StatusCode, AsyncProp::kStatusCodeError);
    EXPECT_EQ(valueError(prop), err::kWriteFault);
    EXPECT_TRUE(server.requests().isEmpty()); // nothing was asked of the server

    // The folder goes away while the answer is on its way: the file cannot be made when it comes.
    QTemporaryDir vanishing;
    reader.setFileFolder(vanishing.path());
    LoopbackHttpServer::Response hold;
    hold.hold = true;
    server.setResponse("/held", hold);
    reader.AsyncRead(server.urlText(QStringLiteral("/held")), AsyncReader::kTypeFile, QStringLiteral("late GP"), 16);
    ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
    ASSERT_TRUE(vanishing.remove());
    LoopbackHttpServer::Response page;
    page.body = QByteArray(100000, 'p');
    server.releaseHeld(page);
    const AsyncProp late = completionOf(QStringLiteral("late GP"));
    EXPECT_EQ(late.StatusCode, AsyncProp::kStatusCodeError);
    EXPECT_EQ(valueError(late), err::kWriteFault);
    ASSERT_TRUE(late.error());
    EXPECT_TRUE(late.error()->description().startsWith(QStringLiteral("Cannot create the download file: ")));

    // Without a folder of its own the reader makes a private one.
    AsyncReader own;
    QList<AsyncProp> got;
    QObject::connect(&own, &AsyncReader::AsyncReadComplete, &own, [&](const AsyncProp &p) { got.append(p); });
    own.AsyncRead(server.urlText(QStringLiteral("/page")), AsyncReader::kTypeFile, QStringLiteral("GP"), 16);
    ASSERT_TRUE(waitUntil([&] { return !got.isEmpty(); }));
    const QFileInfo file(got[0].Value().toString());
    EXPECT_EQ(file.absolutePath(), own.fileFolder());
    EXPECT_TRUE(file.fileName().startsWith(QStringLiteral("GP")));
    EXPECT_EQ(QFileInfo(own.fileFolder()).permissions() & (QFile::ReadOther | QFile::ReadGroup), 0);
}

TEST_F(AsyncReaderTest, AWaitThatYieldsReceivesTheCompletion)
{
    // The control's initial contact waits like this: no nested exec(), only yields.
    server.setResponse("/engine", 200, "IC answer");
    reader.AsyncRead(server.urlText(QStringLiteral("/engine")), AsyncReader::kTypeByteArray, QStringLiteral("IC"), 16);
    // The 20 seconds only bound a wait that would otherwise never end; normally the loop stops as
    // soon as the read is no longer pending.
    const QDeadlineTimer deadline(20000);
    while (reader.isPending(QStringLiteral("IC")) && !deadline.hasExpired())
        EventWait::yield();
    // There is no further wait here, so the signal must have been delivered by the time isPending
    // turns false. A reader that cleared the name first and signalled in a later turn would fail.
    ASSERT_EQ(completions.size(), 1);
    EXPECT_EQ(completions[0].Value().toByteArray(), "IC answer");
}

TEST_F(AsyncReaderTest, UnknownTypeIsRefusedAtOnce)
{
    // The values lie just outside the two valid types, 1 and 2, and include a negative one.
    for (const qint32 type : {0, 3, -1}) {
        try {
            // A wrong type is the caller's mistake and throws from the call itself, unlike a bad
            // target, which completes as failed. The next line is reached only when nothing was
            // thrown.
            reader.AsyncRead(server.urlText(), type, QStringLiteral("x"), 16);
            ADD_FAILURE() << "type " << type << " accepted";
        } catch (const PlatformError &e) {
            EXPECT_EQ(e.number(), err::kInvalidArgument);
        }
    }
    // The refused calls must not leave an entry behind, or a wait on that name would never end.
    EXPECT_EQ(reader.pendingCount(), 0);
}

TEST_F(AsyncReaderTest, DestroyingTheReaderDropsPendingReadsAndTheirFiles)
{
    LoopbackHttpServer::Response hold;
    hold.hold = true;
    server.setResponse("/slow", hold);
    {
        AsyncReader local;
        local.setFileFolder(folder.path());
        int fired = 0;
        // The server serves as the context object because it outlives the local reader.
        QObject::connect(&local, &AsyncReader::AsyncReadComplete, &server, [&] { ++fired; });
        local.AsyncRead(server.urlText(QStringLiteral("/slow")), AsyncReader::kTypeFile, QStringLiteral("GP"), 16);
        // The request has to be at the server before the block ends, so that the destructor meets
        // a read that is really under way.
        ASSERT_TRUE(waitUntil([&] { return server.heldCount() == 1; }));
        EXPECT_EQ(fired, 0);
    }
    EXPECT_TRUE(filesInFolder().isEmpty());
    // Answers a request whose reader is gone, then runs the event loop through the fixture's own
    // reader, so that any late use of the destroyed one would surface here.
    server.releaseHeld({});
    drain();
}

TEST(AsyncReaderErrors, QtFailuresMapToTheDownloadNumbers)
{
    using E = QNetworkReply::NetworkError;
    // Several Qt errors share one number: an unknown network error and a temporary failure both
    // map to 0x80072EFD, like a refused connection. Callers can tell these apart only by the
    // description, which is passed through unchanged.
    struct Case {
        E error;
        quint32 number;
    } cases[] = {
        {E::HostNotFoundError, 0x80072EE7u},
        {E::ConnectionRefusedError, 0x80072EFDu},
        {E::UnknownNetworkError, 0x80072EFDu},
        {E::TemporaryNetworkFailureError, 0x80072EFDu},
        {E::TimeoutError, 0x80072EE2u},
        {E::ProxyTimeoutError, 0x80072EE2u},
        {E::OperationCanceledError, 0x80074004u},
        {E::RemoteHostClosedError, 0x80072EFFu},
        {E::SslHandshakeFailedError, 0x80072F7Du},
        {E::TooManyRedirectsError, 0x80072F7Cu},
        {E::ProxyConnectionRefusedError, 0x80072F85u},
        {E::AuthenticationRequiredError, 0x80072EEFu},
        {E::ProtocolUnknownError, 0x80072EE6u},
        {E::ProtocolFailure, 0x80072F78u},
        {E::ContentNotFoundError, 0x80070002u},
        {E::ContentAccessDenied, 0x80070005u},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.error));
        const PlatformError e = AsyncReader::transportError(c.error, QStringLiteral("Qt says why"));
        // The numbers are signed 32-bit values with the top bit set, so 0x80072EFD is held as
        // -2147012867; the cast allows a comparison with the hexadecimal form.
        EXPECT_EQ(quint32(e.number()), c.number);
        EXPECT_EQ(e.description(), QStringLiteral("Qt says why"));
    }
    // Without an error the number is 0, the one result here that does not stand for a failure.
    EXPECT_EQ(AsyncReader::transportErrorNumber(E::NoError), 0);
}
