// The reader's HTTP client against whatever a server may send: a loopback server writes the input
// as its answer on every connection the client opens, then closes it. One to three requests go
// out, so kept-alive reuse, requests sent behind an answer and the one retry on a closed
// connection are all in play. Every request must end exactly once, with no more body than the
// server sent, and nothing may crash or hang.
#include "HttpClient.h"

#include <QCoreApplication>
#include <QEventLoop>
#include <QHostAddress>
#include <QTcpServer>
#include <QTcpSocket>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace
{

using namespace scrivio;

struct Harness {
    Harness()
    {
        static int argc = 1;
        static char name[] = "fuzz_http_answer";
        static char *argv[] = {name, nullptr};
        app = std::make_unique<QCoreApplication>(argc, argv);
        if (!server.listen(QHostAddress::LocalHost, 0))
            std::abort();
        QObject::connect(&server, &QTcpServer::newConnection, &server, [this] {
            while (QTcpSocket *socket = server.nextPendingConnection()) {
                QObject::connect(socket, &QTcpSocket::disconnected, socket, &QObject::deleteLater);
                socket->write(answer);
                socket->disconnectFromHost();
            }
        });
    }

    std::unique_ptr<QCoreApplication> app;
    QTcpServer server;
    QByteArray answer;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    static Harness *harness = new Harness;
    if (size < 1)
        return 0;
    const int requests = 1 + data[0] % 3;
    harness->answer = QByteArray(reinterpret_cast<const char *>(data) + 1, qsizetype(size - 1));

    const QUrl url(QStringLiteral("http://127.0.0.1:%1/engine?x").arg(harness->server.serverPort()));
    QEventLoop loop;
    int open = requests;
    {
        HttpClient client;
        for (int i = 0; i < requests; ++i) {
            auto received = std::make_shared<qsizetype>(0);
            auto ended = std::make_shared<bool>(false);
            HttpClient::Handlers handlers;
            handlers.head = [ended](const HttpClient::Head &) {
                if (*ended)
                    std::abort();
            };
            handlers.done = [&, ended](QNetworkReply::NetworkError, const QString &) {
                if (*ended)
                    std::abort();
                *ended = true;
                if (--open == 0)
                    loop.quit();
            };
            // A body larger than the server's whole answer cannot have come from it.
            handlers.body = [received, ended, limit = harness->answer.size()](const QByteArray &bytes) {
                *received += bytes.size();
                if (*ended || *received > limit)
                    std::abort();
            };
            client.get(url, {}, std::move(handlers));
        }
        if (open > 0)
            loop.exec();
    }
    // Let the server's sockets finish closing before the next input.
    QCoreApplication::processEvents();
    return 0;
}
