/*
 * Reads HTTP requests from loopback sockets and answers each with a scripted response. Bytes
 * gather per socket in mBuffers until a request is complete; it is then recorded, matched to the
 * handler or a fixed answer, and sent, held or dropped. Each answer ends with the server closing
 * the connection, so a socket carries one exchange. All of it is driven by socket signals, so the
 * thread that owns the server must run its event loop for a request to be seen.
 */
#include "LoopbackHttpServer.h"

#include <memory>

namespace scrivio::test
{

namespace
{

    // Codes outside the list get the neutral word "Status", so the status line still carries a
    // phrase.
    QByteArray reasonFor(int status)
    {
        switch (status) {
        case 200:
            return "OK";
        case 301:
            return "Moved Permanently";
        case 302:
            return "Found";
        case 400:
            return "Bad Request";
        case 403:
            return "Forbidden";
        case 404:
            return "Not Found";
        case 500:
            return "Internal Server Error";
        case 503:
            return "Service Unavailable";
        default:
            return "Status";
        }
    }

} // namespace

QByteArray LoopbackHttpServer::Request::header(const QByteArray &name) const
{
    // The first match wins when a header is repeated. A missing header and one with an empty value
    // both come back empty.
    for (const auto &[key, value] : headers) {
        if (key.compare(name, Qt::CaseInsensitive) == 0)
            return value;
    }
    return {};
}

QByteArray LoopbackHttpServer::Request::path() const
{
    // "/a?b=1" gives "/a", the form under which mFixed is looked up.
    const qsizetype q = target.indexOf('?');
    return q < 0 ? target : target.left(q);
}

LoopbackHttpServer::LoopbackHttpServer(QObject *parent)
    : QObject(parent)
{
    connect(&mServer, &QTcpServer::newConnection, this, &LoopbackHttpServer::onConnection);
    mServer.listen(QHostAddress::LocalHost, 0);
}

LoopbackHttpServer::~LoopbackHttpServer()
{
    mServer.close();
    const QList<QTcpSocket *> sockets = mBuffers.keys();
    for (QTcpSocket *s : sockets) {
        // abort() emits disconnected; cutting the link to this object first keeps that handler
        // from changing mBuffers during teardown.
        s->disconnect(this);
        s->abort();
    }
}

QUrl LoopbackHttpServer::url(const QString &path) const
{
    return QUrl(QStringLiteral("http://127.0.0.1:") + QString::number(port()) + path);
}

void LoopbackHttpServer::setResponse(const QByteArray &path, int status, const QByteArray &body)
{
    Response r;
    r.status = status;
    r.body = body;
    mFixed.insert(path, r);
}

int LoopbackHttpServer::heldCount() const
{
    int n = 0;
    // A QPointer turns null once its socket is deleted, so clients that have gone away are not
    // counted.
    for (const auto &s : mHeld)
        n += s ? 1 : 0;
    return n;
}

void LoopbackHttpServer::releaseHeld(const Response &response)
{
    // The list is emptied before anything is sent, so each held socket is answered at most once.
    const auto held = std::exchange(mHeld, {});
    for (const auto &s : held) {
        if (s)
            send(s, response);
    }
}

quint16 LoopbackHttpServer::closedPort()
{
    QTcpServer probe;
    probe.listen(QHostAddress::LocalHost, 0);
    // The port must be read before close(), since a closed server reports 0.
    const quint16 port = probe.serverPort();
    probe.close();
    return port;
}

void LoopbackHttpServer::onConnection()
{
    // One newConnection signal can stand for several waiting clients, so the queue is drained.
    while (QTcpSocket *socket = mServer.nextPendingConnection()) {
        socket->setParent(this);
        mBuffers.insert(socket, {});
        connect(socket, &QTcpSocket::readyRead, this, [this, socket] { onData(socket); });
        connect(socket, &QTcpSocket::disconnected, this, [this, socket] {
            mBuffers.remove(socket);
            socket->deleteLater();
        });
    }
}

void LoopbackHttpServer::onData(QTcpSocket *socket)
{
    QByteArray &buffer = mBuffers[socket];
    buffer.append(socket->readAll());
    // The blank line ends the headers. Until it arrives the bytes stay buffered, and the next
    // readyRead parses from the start again.
    const qsizetype end = buffer.indexOf("\r\n\r\n");
    if (end < 0)
        return;
    Request request;
    const QList<QByteArray> lines = buffer.left(end).split('\n');
    const QList<QByteArray> first = lines.value(0).trimmed().split(' ');
    request.method = first.value(0);
    request.target = first.value(1);
    qsizetype length = 0;
    for (qsizetype i = 1; i < lines.size(); ++i) {
        const qsizetype colon = lines[i].indexOf(':');
        if (colon <= 0)
            continue;
        const QByteArray name = lines[i].left(colon).trimmed();
        const QByteArray value = lines[i].mid(colon + 1).trimmed();
        request.headers.append({name, value});
        if (name.compare("Content-Length", Qt::CaseInsensitive) == 0)
            length = value.toLongLong();
    }
    // With the blank line at 50 and a Content-Length of 10, 64 bytes are needed: 50, 4 for the
    // separator and 10 of body.
    if (buffer.size() < end + 4 + length)
        return;
    request.body = buffer.mid(end + 4, length);
    buffer.clear();
    mRequests.append(request);

    Response response;
    if (mHandler)
        response = mHandler(request);
    else if (mFixed.contains(request.path()))
        response = mFixed.value(request.path());
    else
        response = Response {404, QByteArrayLiteral("not found"), {}, false, false, {}};
    Q_EMIT requestReceived();
    if (response.drop) {
        socket->abort();
        return;
    }
    if (response.hold) {
        mHeld.append(socket);
        return;
    }
    send(socket, response);
}

void LoopbackHttpServer::sendStream(QTcpSocket *socket, const Response &response)
{
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonFor(response.status) + "\r\n";
    for (const auto &[name, value] : response.headers)
        head += name + ": " + value + "\r\n";
    head += "Connection: close\r\n\r\n";
    socket->write(head);
    QByteArray chunk = response.body.isEmpty() ? QByteArray(1, 'x') : response.body;
    // Doubling a 1-byte body ends at 65536 bytes, a 3-byte one at 98304. The chunk is always whole
    // repeats of the body, though the last write may cut one short.
    while (chunk.size() < 64 * 1024)
        chunk += chunk;
    // Shared because the lambda is copied into the connection: the direct call and the later
    // signals must count down the same number.
    auto left = std::make_shared<qint64>(response.stream);
    // Refilled as the client takes it: at most a few chunks wait in the socket at any time.
    const auto refill = [this, socket, chunk, left] {
        while (*left > 0 && socket->bytesToWrite() < 4 * chunk.size()
            && socket->state() == QAbstractSocket::ConnectedState) {
            const qint64 n = std::min<qint64>(*left, chunk.size());
            socket->write(chunk.constData(), n);
            *left -= n;
            mStreamed += n;
        }
        // Moving on to -1 makes the later bytesWritten signals do nothing, so the disconnect is
        // requested once. It still lets queued bytes go out first.
        if (*left == 0) {
            *left = -1;
            socket->disconnectFromHost();
        }
    };
    connect(socket, &QTcpSocket::bytesWritten, this, refill);
    refill();
}

void LoopbackHttpServer::send(QTcpSocket *socket, const Response &response)
{
    // A stream wins over raw, and raw over the ordinary answer. hold and drop are not looked at
    // here, so releaseHeld() sends whatever it is given.
    if (response.stream > 0) {
        sendStream(socket, response);
        return;
    }
    if (!response.raw.isEmpty()) {
        socket->write(response.raw);
        socket->disconnectFromHost();
        return;
    }
    QByteArray head = "HTTP/1.1 " + QByteArray::number(response.status) + ' ' + reasonFor(response.status) + "\r\n";
    bool hasType = false;
    for (const auto &[name, value] : response.headers) {
        head += name + ": " + value + "\r\n";
        hasType = hasType || name.compare("Content-Type", Qt::CaseInsensitive) == 0;
    }
    if (!hasType)
        head += "Content-Type: application/octet-stream\r\n";
    head += "Content-Length: " + QByteArray::number(response.body.size()) + "\r\nConnection: close\r\n\r\n";
    socket->write(head + response.body);
    socket->disconnectFromHost();
}

} // namespace scrivio::test
