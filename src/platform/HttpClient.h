#pragma once

#include <QByteArray>
#include <QList>
#include <QNetworkReply>
#include <QObject>
#include <QPair>
#include <QString>
#include <QUrl>

#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <vector>

class QTcpSocket;

namespace scrivio
{

// Plain HTTP/1.1 GETs on the reader's own thread: up to six kept-alive connections per host and
// port, a request written as soon as a connection is free (or, when all six are busy, behind the
// answers on their way on a connection the server keeps open for a stated number of requests), the
// answer handed on as it streams. It
// stands in for the network access manager where that adds nothing (no proxy, no TLS, no login
// in the address), which saves a thread hop and a set of objects per request.
class HttpClient : public QObject
{
    Q_OBJECT
public:
    static constexpr int kConnectionsPerHost = 6;
    // Requests sent behind the answer on its way, at most, on a connection when all are busy.
    static constexpr int kRequestsBehind = 1;
    // Times a request goes out again after a kept-alive connection closed before its answer began.
    static constexpr int kStaleRetries = 3;
    // Cap on an answer's status line and headers together, in bytes.
    static constexpr qsizetype kMaxHeadBytes = 64 * 1024;

    struct Head {
        int status = 0;
        QByteArray reason;
        // -1 when the answer declares none.
        qint64 contentLength = -1;
    };
    // Called in this order, on the client's thread; after `done` (or abort) none is called again.
    // `done` gets NoError when the whole answer arrived, else the transport failure and its text.
    struct Handlers {
        std::function<void(const Head &)> head;
        std::function<void(const QByteArray &)> body;
        std::function<void(QNetworkReply::NetworkError, const QString &)> done;
    };
    using Headers = QList<QPair<QByteArray, QByteArray>>;

    explicit HttpClient(QObject *parent = nullptr);
    ~HttpClient() override;

    // True for an address this client reads: http, no user name or password, and no proxy in the way.
    static bool handles(const QUrl &url);
    // Starts a GET of `url` (one that handles() accepts) with these headers besides Host and
    // Connection. The handlers may call abort() and get(). Returns the request's number.
    quint64 get(const QUrl &url, const Headers &headers, Handlers handlers);
    // Ends the request: none of its handlers is called afterwards. A connection it was using is
    // closed, since the rest of its answer would still arrive on it.
    void abort(quint64 id);
    // A request still waiting for a connection goes ahead of the others waiting for one.
    void prefer(quint64 id);

private:
    struct Request;
    struct Connection;
    using HostKey = QPair<QString, quint16>;

    void dispatch(const HostKey &key);
    // Sends the request: as the connection's current one when it has none (or was opened for it),
    // else behind the ones on their way.
    void send(Connection &connection, quint64 id);
    // Resets the reading of an answer for the connection's current request.
    void startAnswer(Connection &connection);
    // The current answer has ended: the first request sent behind it becomes current, or the
    // connection is idle, or (not `keepOpen`) it is closed and those requests wait for another.
    void advance(Connection &connection, bool keepOpen);
    // Puts the requests sent behind the current one, unanswered, at the head of their queue again.
    void requeueBehind(Connection &connection);
    void onReadyRead(Connection *connection);
    void onLost(Connection *connection, QNetworkReply::NetworkError error, const QString &text);
    bool parse(Connection &connection);
    void finish(Connection &connection, QNetworkReply::NetworkError error, const QString &text);
    // The answer on the connection has arrived whole, `rest` its last part of the body.
    void complete(Connection &connection, QByteArray rest);
    void close(Connection *connection);
    Request *request(quint64 id);

    std::map<quint64, std::unique_ptr<Request>> mRequests;
    std::map<HostKey, std::deque<quint64>> mQueues;
    // Shared so that a connection outlives its own removal while its handlers are running.
    std::vector<std::shared_ptr<Connection>> mConnections;
    // The request whose complete answer is being handed on, taken out of mRequests already.
    Request *mFinishing = nullptr;
    quint64 mNextId = 1;
};

} // namespace scrivio
