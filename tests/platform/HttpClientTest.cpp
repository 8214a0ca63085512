#include "HttpClient.h"

#include "WaitUntil.h"

#include <QHash>
#include <QTcpServer>
#include <QTcpSocket>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace scrivio;
using scrivio::test::waitUntil;

namespace
{

// A server that answers each request head with bytes a test writes by hand. The script gets the
// number of the connection (from 0, in the order they were accepted) and of the request on it, and
// returns what to send; an empty answer closes the connection instead, an answer of "hold" sends
// nothing, and one starting "close:" is sent without that mark and the connection closed after it.
class ScriptedServer : public QObject
{
public:
    using Script = std::function<QByteArray(int connection, int request, const QByteArray &head)>;

    explicit ScriptedServer(Script script)
        : mScript(std::move(script))
    {
        mServer.listen(QHostAddress::LocalHost);
        QObject::connect(&mServer, &QTcpServer::newConnection, this, [this] {
            while (QTcpSocket *socket = mServer.nextPendingConnection()) {
                socket->setParent(this);
                const int connection = mConnections++;
                auto buffer = std::make_shared<QByteArray>();
                auto served = std::make_shared<int>(0);
                QObject::connect(socket, &QTcpSocket::readyRead, this, [this, socket, connection, buffer, served] {
                    buffer->append(socket->readAll());
                    for (qsizetype end = buffer->indexOf("\r\n\r\n"); end >= 0; end = buffer->indexOf("\r\n\r\n")) {
                        const QByteArray head = buffer->left(end);
                        mHeads.append(head);
                        mHeadsByConnection[connection].append(head);
                        buffer->remove(0, end + 4);
                        const QByteArray answer = mScript(connection, (*served)++, head);
                        if (answer.isEmpty()) {
                            socket->disconnectFromHost();
                            return;
                        }
                        if (answer.startsWith("close:")) {
                            socket->write(answer.mid(6));
                            socket->disconnectFromHost();
                            return;
                        }
                        if (answer != "hold")
                            socket->write(answer);
                    }
                });
            }
        });
    }
    QUrl url(const QString &path = QStringLiteral("/x")) const
    {
        return QUrl(QStringLiteral("http://127.0.0.1:%1%2").arg(mServer.serverPort()).arg(path));
    }
    int connections() const { return mConnections; }
    const QList<QByteArray> &heads() const { return mHeads; }
    QList<QByteArray> headsOn(int connection) const { return mHeadsByConnection.value(connection); }

private:
    QTcpServer mServer;
    Script mScript;
    int mConnections = 0;
    QList<QByteArray> mHeads;
    QHash<int, QList<QByteArray>> mHeadsByConnection;
};

struct Result {
    bool done = false;
    HttpClient::Head head;
    QByteArray body;
    QNetworkReply::NetworkError error = QNetworkReply::NoError;
};

quint64 get(HttpClient &client, const QUrl &url, const std::shared_ptr<Result> &result)
{
    HttpClient::Handlers handlers;
    handlers.head = [result](const HttpClient::Head &head) { result->head = head; };
    handlers.body = [result](const QByteArray &chunk) { result->body += chunk; };
    handlers.done = [result](QNetworkReply::NetworkError error, const QString &) {
        result->error = error;
        result->done = true;
    };
    return client.get(url, {{"User-Agent", "test"}}, std::move(handlers));
}

QByteArray answer(const QByteArray &body, const QByteArray &extra = {})
{
    return "HTTP/1.1 200 OK\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n" + extra + "\r\n" + body;
}

} // namespace

// Each way an answer may mark the end of its body, and answers that are not HTTP.
TEST(HttpClientTest, BodiesArriveWholeWhateverMarksTheirEnd)
{
    struct Case {
        const char *name;
        QByteArray raw;
        int status;
        QByteArray body;
        QNetworkReply::NetworkError error;
    };
    const Case cases[] = {
        {"length", answer("hello"), 200, "hello", QNetworkReply::NoError},
        {"chunks with an extension and a trailer",
            "HTTP/1.1 200 OK\r\nTransfer-Encoding: chunked\r\n\r\n3;x=y\r\nhel\r\n2\r\nlo\r\n0\r\nX-Sum: 1\r\n\r\n",
            200,
            "hello",
            QNetworkReply::NoError},
        {"interim answer first",
            "HTTP/1.1 100 Continue\r\n\r\n" + answer("hello"),
            200,
            "hello",
            QNetworkReply::NoError},
        {"no body", "HTTP/1.1 204 No Content\r\n\r\n", 204, "", QNetworkReply::NoError},
        {"error status",
            "HTTP/1.1 404 Not Found\r\nContent-Length: 4\r\n\r\ngone",
            404,
            "gone",
            QNetworkReply::NoError},
        {"not http", "SSH-2.0-OpenSSH\r\n\r\n", 0, "", QNetworkReply::ProtocolFailure},
        {"bad length", "HTTP/1.1 200 OK\r\nContent-Length: -3\r\n\r\n", 0, "", QNetworkReply::ProtocolFailure},
        {"cut short",
            "HTTP/1.1 200 OK\r\nContent-Length: 10\r\n\r\nhel",
            200,
            "hel",
            QNetworkReply::RemoteHostClosedError},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The answer, then the connection closed (which ends the cut-short body early).
        ScriptedServer server([&](int, int, const QByteArray &) { return "close:" + c.raw; });
        HttpClient client;
        auto result = std::make_shared<Result>();
        get(client, server.url(), result);
        ASSERT_TRUE(waitUntil([&] { return result->done; }));
        EXPECT_EQ(result->error, c.error);
        EXPECT_EQ(result->head.status, c.status);
        EXPECT_EQ(result->body, c.body);
    }

    // A body that runs until the server closes the connection.
    ScriptedServer closing(
        [](int, int, const QByteArray &) { return QByteArray("close:HTTP/1.0 200 OK\r\n\r\nall of it"); });
    HttpClient client;
    auto result = std::make_shared<Result>();
    get(client, closing.url(), result);
    ASSERT_TRUE(waitUntil([&] { return result->done; }));
    EXPECT_EQ(result->error, QNetworkReply::NoError);
    EXPECT_EQ(result->body, "all of it");
}

// A kept-alive connection carries the next request; a request the server never answered on a
// connection it then closed goes out once more, on a new connection; on a new connection it fails.
TEST(HttpClientTest, KeptAliveConnectionsAreReusedAndAStaleOneIsRetriedOnce)
{
    ScriptedServer server([](int connection, int request, const QByteArray &) -> QByteArray {
        if (connection == 0 && request == 0)
            return answer("first");
        if (connection == 0)
            return {}; // closed instead of answering the second request
        if (connection == 1)
            return answer("second", "Connection: close\r\n");
        return {}; // the third request's connection is closed too: no second try on a new one
    });
    HttpClient client;
    auto first = std::make_shared<Result>();
    get(client, server.url(QStringLiteral("/a?b=1")), first);
    ASSERT_TRUE(waitUntil([&] { return first->done; }));
    EXPECT_EQ(first->body, "first");
    ASSERT_EQ(server.heads().size(), 1);
    EXPECT_TRUE(server.heads()[0].startsWith("GET /a?b=1 HTTP/1.1\r\n"));
    EXPECT_TRUE(server.heads()[0].contains("\r\nUser-Agent: test"));

    auto second = std::make_shared<Result>();
    get(client, server.url(), second);
    ASSERT_TRUE(waitUntil([&] { return second->done; }));
    EXPECT_EQ(second->error, QNetworkReply::NoError);
    EXPECT_EQ(second->body, "second");
    EXPECT_EQ(server.connections(), 2);
    EXPECT_EQ(server.heads().size(), 3);

    auto third = std::make_shared<Result>();
    get(client, server.url(), third);
    ASSERT_TRUE(waitUntil([&] { return third->done; }));
    EXPECT_EQ(third->error, QNetworkReply::RemoteHostClosedError);
    EXPECT_EQ(server.connections(), 3);
}

// At most six connections to one server; the other requests wait for one to be free. A request
// aborted while it waits, or while its answer is on its way, hears nothing more.
TEST(HttpClientTest, SixConnectionsAtMostAndAbortedRequestsHearNothing)
{
    bool release = false;
    ScriptedServer server([&](int, int, const QByteArray &) { return release ? answer("late") : QByteArray("hold"); });
    HttpClient client;
    QList<std::shared_ptr<Result>> results;
    QList<quint64> ids;
    for (int i = 0; i < 8; ++i) {
        results.append(std::make_shared<Result>());
        ids.append(get(client, server.url(), results.last()));
    }
    ASSERT_TRUE(waitUntil([&] { return server.heads().size() == 6; }));
    EXPECT_EQ(server.connections(), 6);
    release = true;
    client.abort(ids[0]); // its answer is held: its connection is closed, the next request takes a new one
    client.abort(ids[7]); // still waiting
    ASSERT_TRUE(waitUntil([&] { return results[6]->done; }));
    EXPECT_EQ(results[6]->body, "late");
    EXPECT_FALSE(results[0]->done);
    EXPECT_FALSE(results[7]->done);
    EXPECT_TRUE(results[0]->body.isEmpty());
}

// With every connection busy, requests go out behind the answers on their way on connections the
// server keeps open for a stated number of requests, never past that number; those behind an
// answer that closes its connection go out again.
TEST(HttpClientTest, OneRequestWaitsBehindEachBusyConnection)
{
    // Each answer names the path it answers; connection 5 takes two requests in all, the others a
    // hundred. Of the burst, the first request on connection 0 is answered and that connection
    // closed; the others wait on their connections unanswered.
    ScriptedServer server([](int connection, int request, const QByteArray &head) -> QByteArray {
        const QByteArray path = head.split(' ').value(1);
        if (request == 0 || connection >= HttpClient::kConnectionsPerHost)
            return answer(
                path, connection == 5 ? "Keep-Alive: timeout=5, max=2\r\n" : "Keep-Alive: timeout=5, max=100\r\n");
        return connection == 0 ? "close:" + answer(path, "Connection: close\r\n") : QByteArray("hold");
    });
    HttpClient client;
    QList<std::shared_ptr<Result>> warm;
    for (int i = 0; i < HttpClient::kConnectionsPerHost; ++i) {
        warm.append(std::make_shared<Result>());
        get(client, server.url(QStringLiteral("/warm%1").arg(i)), warm.last());
    }
    ASSERT_TRUE(waitUntil([&] { return std::all_of(warm.begin(), warm.end(), [](auto &r) { return r->done; }); }));
    ASSERT_EQ(server.connections(), HttpClient::kConnectionsPerHost);

    QList<std::shared_ptr<Result>> burst;
    for (int i = 0; i < 2 * HttpClient::kConnectionsPerHost; ++i) {
        burst.append(std::make_shared<Result>());
        get(client, server.url(QStringLiteral("/p%1").arg(i)), burst.last());
    }
    // The held connections each have a later request of the burst as well, but the one at its
    // limit.
    ASSERT_TRUE(waitUntil([&] {
        for (int c = 1; c < HttpClient::kConnectionsPerHost - 1; ++c) {
            if (server.headsOn(c).size() < 3)
                return false;
        }
        return true;
    }));
    EXPECT_EQ(server.headsOn(5).size(), 2);
    // The answered one and those behind it, sent again on a new connection, complete.
    const auto doneCount = [&] { return std::count_if(burst.begin(), burst.end(), [](auto &r) { return r->done; }); };
    ASSERT_TRUE(waitUntil([&] { return doneCount() >= 2; }));
    EXPECT_EQ(server.connections(), HttpClient::kConnectionsPerHost + 1);
    for (int i = 0; i < burst.size(); ++i) {
        if (!burst[i]->done)
            continue;
        SCOPED_TRACE(i);
        EXPECT_EQ(burst[i]->error, QNetworkReply::NoError);
        EXPECT_EQ(burst[i]->body, QStringLiteral("/p%1").arg(i).toLatin1());
    }
}
