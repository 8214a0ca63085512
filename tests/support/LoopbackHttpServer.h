#pragma once

#include <QByteArray>
#include <QHash>
#include <QList>
#include <QObject>
#include <QPointer>
#include <QTcpServer>
#include <QTcpSocket>
#include <QUrl>

#include <functional>

namespace scrivio::test
{

// A small HTTP/1.1 server on 127.0.0.1 (port chosen by the system) for tests. Each request is
// answered by the handler, or by the fixed answer of its path; every request is recorded. An
// answer can be held back (released later, or never) or the connection dropped instead.
class LoopbackHttpServer : public QObject
{
    Q_OBJECT
public:
    struct Request {
        QByteArray method;
        QByteArray target; // path and query as sent
        QList<QPair<QByteArray, QByteArray>> headers;
        QByteArray body;
        QByteArray header(const QByteArray &name) const;
        QByteArray path() const;
    };
    struct Response {
        int status = 200;
        QByteArray body;
        QList<QPair<QByteArray, QByteArray>> headers;
        bool hold = false; // keep the connection open without answering until release()
        bool drop = false; // close the connection without answering
        QByteArray raw; // when set, sent as it is instead of status, headers and body
        // When above 0: the headers (with Content-Length only if set in headers), then the body
        // repeated as the client takes it, up to this many bytes or until the client goes away.
        qint64 stream = 0;
    };
    using Handler = std::function<Response(const Request &)>;

    explicit LoopbackHttpServer(QObject *parent = nullptr);
    ~LoopbackHttpServer() override;

    bool isListening() const { return mServer.isListening(); }
    quint16 port() const { return mServer.serverPort(); }
    // "http://127.0.0.1:PORT" + path (path with its query, starting with '/').
    QUrl url(const QString &path = QStringLiteral("/")) const;
    QString urlText(const QString &path = QStringLiteral("/")) const { return url(path).toString(); }

    // A fixed answer for a path (without query); the handler, when set, is asked first.
    void setResponse(const QByteArray &path, const Response &response) { mFixed.insert(path, response); }
    void setResponse(const QByteArray &path, int status, const QByteArray &body);
    void setHandler(Handler handler) { mHandler = std::move(handler); }

    const QList<Request> &requests() const { return mRequests; }
    int heldCount() const;
    // Body bytes written so far by streamed answers.
    qint64 streamedBytes() const { return mStreamed; }
    // Answers every held request with this response.
    void releaseHeld(const Response &response);

    // A loopback port with nobody listening (bound, then freed).
    static quint16 closedPort();

Q_SIGNALS:
    void requestReceived();

private:
    void onConnection();
    void onData(QTcpSocket *socket);
    void send(QTcpSocket *socket, const Response &response);
    void sendStream(QTcpSocket *socket, const Response &response);

    QTcpServer mServer;
    Handler mHandler;
    QHash<QByteArray, Response> mFixed;
    QList<Request> mRequests;
    QHash<QTcpSocket *, QByteArray> mBuffers;
    QList<QPointer<QTcpSocket>> mHeld;
    qint64 mStreamed = 0;
};

} // namespace scrivio::test
