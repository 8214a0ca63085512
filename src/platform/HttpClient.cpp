#include "HttpClient.h"

#include <QNetworkProxy>
#include <QNetworkProxyQuery>
#include <QTcpSocket>

#include <algorithm>

namespace scrivio
{

struct HttpClient::Request {
    quint64 id = 0;
    HostKey key;
    QByteArray message;
    Handlers handlers;
    // Times the request went out again because a kept-alive connection closed before any byte of
    // its answer came.
    int retries = 0;
    // Set by abort() while the whole answer is being handed on.
    bool aborted = false;
};

struct HttpClient::Connection {
    enum class Phase { Head, Body, UntilClose, ChunkSize, ChunkData, ChunkEnd, Trailer };

    quint64 serial = 0;
    HostKey key;
    QTcpSocket *socket = nullptr; // child of the client; released with deleteLater
    bool connected = false;
    bool closed = false;
    int served = 0;
    quint64 current = 0;
    // Requests sent behind the current one, in order, their answers to follow the current answer.
    std::deque<quint64> behind;
    // The last answer left the connection open: a request may be sent behind the current one.
    bool persistent = false;
    // Closed once the current answer has arrived (the request sent behind it was aborted).
    bool closeAfter = false;
    // The requests the server said it takes on this connection in all; -1 when it did not say.
    int maxRequests = -1;
    // The answer being read.
    bool reused = false;
    bool answerStarted = false;
    bool keepAlive = true;
    Phase phase = Phase::Head;
    qint64 remaining = 0;
    QByteArray buffer;

    // Connected, and not yet found closed: the socket may have seen the server's close before the
    // client has heard of it.
    bool usable() const { return connected && !closed && socket->state() == QAbstractSocket::ConnectedState; }
};

namespace
{

    QNetworkReply::NetworkError replyError(QAbstractSocket::SocketError error)
    {
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return QNetworkReply::ConnectionRefusedError;
        case QAbstractSocket::RemoteHostClosedError:
            return QNetworkReply::RemoteHostClosedError;
        case QAbstractSocket::HostNotFoundError:
            return QNetworkReply::HostNotFoundError;
        case QAbstractSocket::SocketTimeoutError:
            return QNetworkReply::TimeoutError;
        default:
            return QNetworkReply::UnknownNetworkError;
        }
    }

    // The texts the network access manager gives these failures.
    QString errorText(QAbstractSocket::SocketError error, const QString &host, const QString &socketText)
    {
        switch (error) {
        case QAbstractSocket::ConnectionRefusedError:
            return QStringLiteral("Connection refused");
        case QAbstractSocket::RemoteHostClosedError:
            return QStringLiteral("Connection closed");
        case QAbstractSocket::HostNotFoundError:
            return QStringLiteral("Host %1 not found").arg(host);
        default:
            return socketText;
        }
    }

    // The request target as the network access manager writes it: path and query, escaped.
    QByteArray requestTarget(const QUrl &url)
    {
        QUrl copy = url;
        QUrl::FormattingOptions format(QUrl::RemoveFragment | QUrl::RemoveUserInfo | QUrl::FullyEncoded
            | QUrl::RemoveScheme | QUrl::RemoveAuthority);
        if (copy.path().isEmpty())
            copy.setPath(QStringLiteral("/"));
        else
            format |= QUrl::NormalizePathSegments;
        return copy.toEncoded(format);
    }

    QByteArray hostHeader(const QUrl &url)
    {
        QByteArray host = url.host(QUrl::FullyEncoded).toLatin1();
        if (host.contains(':'))
            host = '[' + host + ']';
        if (url.port(80) != 80)
            host += ':' + QByteArray::number(url.port());
        return host;
    }

    // The first n bytes of buffer (n below its size), which keeps the rest: the front keeps the
    // buffer's memory, so only the rest is copied.
    QByteArray takeFront(QByteArray &buffer, qsizetype n)
    {
        QByteArray rest = buffer.sliced(n);
        QByteArray front = std::move(buffer);
        front.truncate(n);
        buffer = std::move(rest);
        return front;
    }

    bool headerIs(const QByteArray &value, const char *word)
    {
        for (const QByteArray &part : value.split(',')) {
            if (part.trimmed().compare(word, Qt::CaseInsensitive) == 0)
                return true;
        }
        return false;
    }

} // namespace

HttpClient::HttpClient(QObject *parent)
    : QObject(parent)
{
}

HttpClient::~HttpClient()
{
    for (const auto &connection : mConnections) {
        QObject::disconnect(connection->socket, nullptr, this, nullptr);
        connection->socket->abort();
    }
}

bool HttpClient::handles(const QUrl &url)
{
    if (url.scheme() != QLatin1String("http") || url.host().isEmpty() || !url.userInfo().isEmpty())
        return false;
    const QList<QNetworkProxy> proxies = QNetworkProxyFactory::proxyForQuery(QNetworkProxyQuery(url));
    return proxies.isEmpty() || proxies.first().type() == QNetworkProxy::NoProxy;
}

quint64 HttpClient::get(const QUrl &url, const Headers &headers, Handlers handlers)
{
    auto request = std::make_unique<Request>();
    request->id = mNextId++;
    request->key = HostKey(url.host(), quint16(url.port(80)));
    request->handlers = std::move(handlers);
    QByteArray &m = request->message;
    m = "GET " + requestTarget(url) + " HTTP/1.1\r\nHost: " + hostHeader(url) + "\r\n";
    for (const auto &[name, value] : headers)
        m += name + ": " + value + "\r\n";
    m += "Connection: Keep-Alive\r\n\r\n";
    const quint64 id = request->id;
    const HostKey key = request->key;
    mRequests.emplace(id, std::move(request));
    mQueues[key].push_back(id);
    dispatch(key);
    return id;
}

HttpClient::Request *HttpClient::request(quint64 id)
{
    const auto it = mRequests.find(id);
    return it == mRequests.end() ? nullptr : it->second.get();
}

void HttpClient::dispatch(const HostKey &key)
{
    std::deque<quint64> &queue = mQueues[key];
    while (!queue.empty()) {
        const auto idle = std::find_if(mConnections.begin(), mConnections.end(), [&](const auto &c) {
            return c->key == key && c->usable() && c->current == 0;
        });
        const quint64 id = queue.front();
        if (idle != mConnections.end()) {
            queue.pop_front();
            send(**idle, id);
            continue;
        }
        const auto open = std::count_if(
            mConnections.begin(), mConnections.end(), [&](const auto &c) { return c->key == key && !c->closed; });
        if (open >= kConnectionsPerHost) {
            // Every connection is busy: a request goes out behind the answers on their way on the
            // least loaded connection known to stay open, so that the server has work while this
            // side is still storing the answers already here.
            std::shared_ptr<Connection> least;
            for (const auto &c : mConnections) {
                // Only where the server has said how many requests it takes on the connection, and
                // never beyond them: one past them would meet the connection closed and could cost
                // the last answer with it.
                const bool room = c->maxRequests > 0 && c->served + 2 + int(c->behind.size()) <= c->maxRequests;
                if (c->key == key && c->usable() && c->current != 0 && c->persistent && !c->closeAfter && room
                    && c->behind.size() < size_t(kRequestsBehind)
                    && (!least || c->behind.size() < least->behind.size()))
                    least = c;
            }
            if (!least)
                break;
            queue.pop_front();
            send(*least, id);
            continue;
        }
        queue.pop_front();
        auto connection = std::make_shared<Connection>();
        connection->serial = mNextId++;
        connection->key = key;
        connection->current = id;
        connection->socket = new QTcpSocket(this);
        connection->socket->setProxy(QNetworkProxy::NoProxy);
        QTcpSocket *socket = connection->socket;
        const quint64 serial = connection->serial;
        const auto find = [this](quint64 s) -> std::shared_ptr<Connection> {
            for (const auto &c : mConnections) {
                if (c->serial == s)
                    return c;
            }
            return {};
        };
        // Connection and failure are heard on a later turn of the event loop, never inside get(),
        // abort() or a handler; data arrives only from the event loop.
        connect(
            socket,
            &QTcpSocket::connected,
            this,
            [this, find, serial] {
                if (const auto c = find(serial)) {
                    c->connected = true;
                    c->socket->setSocketOption(QAbstractSocket::LowDelayOption, 1);
                    if (c->current != 0)
                        send(*c, c->current);
                    else
                        dispatch(c->key);
                }
            },
            Qt::QueuedConnection);
        connect(socket, &QTcpSocket::readyRead, this, [this, find, serial] {
            if (const auto c = find(serial))
                onReadyRead(c.get());
        });
        connect(
            socket,
            &QTcpSocket::errorOccurred,
            this,
            [this, find, serial](QAbstractSocket::SocketError error) {
                if (const auto c = find(serial))
                    onLost(c.get(), replyError(error), errorText(error, c->key.first, c->socket->errorString()));
            },
            Qt::QueuedConnection);
        connect(
            socket,
            &QTcpSocket::disconnected,
            this,
            [this, find, serial] {
                if (const auto c = find(serial))
                    onLost(c.get(), QNetworkReply::RemoteHostClosedError, QStringLiteral("Connection closed"));
            },
            Qt::QueuedConnection);
        mConnections.push_back(connection);
        socket->connectToHost(key.first, key.second);
    }
}

void HttpClient::startAnswer(Connection &connection)
{
    connection.reused = connection.served > 0;
    connection.answerStarted = !connection.buffer.isEmpty();
    connection.keepAlive = true;
    connection.phase = Connection::Phase::Head;
    connection.remaining = 0;
}

void HttpClient::requeueBehind(Connection &connection)
{
    std::deque<quint64> &queue = mQueues[connection.key];
    for (auto it = connection.behind.rbegin(); it != connection.behind.rend(); ++it) {
        if (request(*it))
            queue.push_front(*it);
    }
    connection.behind.clear();
}

void HttpClient::send(Connection &connection, quint64 id)
{
    Request *r = request(id);
    if (!r)
        return;
    if (connection.current == 0 || connection.current == id) {
        connection.current = id;
        connection.buffer.clear();
        startAnswer(connection);
    } else {
        connection.behind.push_back(id);
    }
    connection.socket->write(r->message);
    // Out now rather than on the next turn of the event loop: a caller starting many reads in a
    // row has the first ones on their way while it starts the others.
    connection.socket->flush();
}

void HttpClient::onReadyRead(Connection *c)
{
    // Kept alive while a handler may close the connection.
    std::shared_ptr<Connection> keep;
    for (const auto &each : mConnections) {
        if (each.get() == c)
            keep = each;
    }
    if (!keep)
        return;
    if (c->current == 0) { // nothing was asked: what the server sends now has no reader
        close(c);
        return;
    }
    c->buffer.append(c->socket->readAll());
    if (!c->buffer.isEmpty())
        c->answerStarted = true;
    while (!c->closed && c->current != 0 && parse(*c)) { }
}

// One step of reading the answer from the buffer; false when more input is needed or the answer
// (or the connection) has ended.
bool HttpClient::parse(Connection &c)
{
    using Phase = Connection::Phase;
    const quint64 id = c.current;
    const auto deliver = [&](qint64 n) {
        QByteArray chunk;
        if (n == c.buffer.size()) {
            chunk = std::move(c.buffer);
            c.buffer = QByteArray();
        } else {
            chunk = takeFront(c.buffer, n);
        }
        if (chunk.isEmpty())
            return true;
        const Handlers handlers = request(id)->handlers;
        handlers.body(chunk);
        return !c.closed && c.current == id && request(id);
    };
    const auto line = [&](QByteArray &out) {
        const qsizetype end = c.buffer.indexOf("\r\n");
        if (end < 0) {
            if (c.buffer.size() > kMaxHeadBytes)
                finish(c, QNetworkReply::ProtocolFailure, QStringLiteral("The server's answer is malformed"));
            return false;
        }
        out = c.buffer.left(end);
        c.buffer.remove(0, end + 2);
        return true;
    };

    switch (c.phase) {
    case Phase::Head: {
        const qsizetype end = c.buffer.indexOf("\r\n\r\n");
        if (end < 0 || end > kMaxHeadBytes) {
            if (c.buffer.size() > kMaxHeadBytes)
                finish(c, QNetworkReply::ProtocolFailure, QStringLiteral("The server's answer head is too large"));
            return false;
        }
        const QList<QByteArray> lines = c.buffer.left(end).split('\n');
        c.buffer.remove(0, end + 4);
        const QByteArray statusLine = lines.value(0).trimmed();
        const QList<QByteArray> parts = statusLine.split(' ');
        bool ok = false;
        Head head;
        head.status = parts.value(1).toInt(&ok);
        if (!statusLine.startsWith("HTTP/1.") || !ok || head.status < 100 || head.status > 999) {
            finish(c, QNetworkReply::ProtocolFailure, QStringLiteral("The server's answer is not HTTP"));
            return false;
        }
        head.reason = statusLine.mid(parts.value(0).size() + parts.value(1).size() + 2);
        bool chunked = false;
        c.keepAlive = !statusLine.startsWith("HTTP/1.0");
        for (qsizetype i = 1; i < lines.size(); ++i) {
            const QByteArray &header = lines.at(i);
            const qsizetype colon = header.indexOf(':');
            if (colon <= 0)
                continue;
            const QByteArray name = header.left(colon).trimmed();
            const QByteArray value = header.mid(colon + 1).trimmed();
            if (name.compare("Content-Length", Qt::CaseInsensitive) == 0) {
                const qint64 length = value.toLongLong(&ok);
                if (!ok || length < 0 || (head.contentLength >= 0 && head.contentLength != length)) {
                    finish(c, QNetworkReply::ProtocolFailure, QStringLiteral("The server's answer length is invalid"));
                    return false;
                }
                head.contentLength = length;
            } else if (name.compare("Transfer-Encoding", Qt::CaseInsensitive) == 0) {
                chunked = headerIs(value, "chunked");
            } else if (name.compare("Connection", Qt::CaseInsensitive) == 0) {
                if (headerIs(value, "close"))
                    c.keepAlive = false;
                else if (headerIs(value, "keep-alive"))
                    c.keepAlive = true;
            } else if (name.compare("Keep-Alive", Qt::CaseInsensitive) == 0) {
                // "timeout=5, max=100": the requests the server takes on the connection in all.
                for (const QByteArray &part : value.split(',')) {
                    const QByteArray field = part.trimmed();
                    if (field.startsWith("max="))
                        c.maxRequests = field.mid(4).toInt(&ok) > 0 && ok ? field.mid(4).toInt() : -1;
                }
            }
        }
        if (head.status < 200 && head.status != 101) // an interim answer: the real one follows
            return true;
        if (chunked)
            head.contentLength = -1;
        {
            const Handlers handlers = request(id)->handlers;
            handlers.head(head);
        }
        if (c.closed || c.current != id || !request(id))
            return false;
        if (head.status == 204 || head.status == 304 || head.contentLength == 0) {
            finish(c, QNetworkReply::NoError, QString());
            return !c.closed && c.current != 0;
        }
        if (chunked) {
            c.phase = Phase::ChunkSize;
        } else if (head.contentLength > 0) {
            c.phase = Phase::Body;
            c.remaining = head.contentLength;
        } else {
            c.phase = Phase::UntilClose;
            c.keepAlive = false;
        }
        return true;
    }
    case Phase::Body: {
        if (c.buffer.size() >= c.remaining) {
            QByteArray rest;
            if (c.buffer.size() == c.remaining) {
                rest = std::move(c.buffer);
                c.buffer = QByteArray();
            } else if (!c.behind.empty()) { // the start of the next answer
                rest = takeFront(c.buffer, c.remaining);
            } else { // more than the answer declared: the connection is not trusted again
                rest = c.buffer.left(c.remaining);
                c.buffer.clear();
                c.keepAlive = false;
            }
            c.remaining = 0;
            complete(c, std::move(rest));
            return !c.closed && c.current != 0;
        }
        const qint64 n = std::min<qint64>(c.remaining, c.buffer.size());
        c.remaining -= n;
        if (!deliver(n))
            return false;
        if (c.remaining > 0)
            return false;
        if (!c.buffer.isEmpty() && c.behind.empty()) // more than declared: the connection is not trusted again
            c.keepAlive = false;
        finish(c, QNetworkReply::NoError, QString());
        return !c.closed && c.current != 0;
    }
    case Phase::UntilClose:
        deliver(c.buffer.size());
        return false;
    case Phase::ChunkSize: {
        QByteArray text;
        if (!line(text))
            return false;
        bool ok = false;
        const qint64 size = text.split(';').value(0).trimmed().toLongLong(&ok, 16);
        if (!ok || size < 0) {
            finish(c, QNetworkReply::ProtocolFailure, QStringLiteral("The server's answer is malformed"));
            return false;
        }
        c.phase = size == 0 ? Phase::Trailer : Phase::ChunkData;
        c.remaining = size;
        return true;
    }
    case Phase::ChunkData: {
        const qint64 n = std::min<qint64>(c.remaining, c.buffer.size());
        c.remaining -= n;
        if (!deliver(n))
            return false;
        if (c.remaining > 0)
            return false;
        c.phase = Phase::ChunkEnd;
        return true;
    }
    case Phase::ChunkEnd: {
        QByteArray text;
        if (!line(text))
            return false;
        if (!text.isEmpty()) {
            finish(c, QNetworkReply::ProtocolFailure, QStringLiteral("The server's answer is malformed"));
            return false;
        }
        c.phase = Phase::ChunkSize;
        return true;
    }
    case Phase::Trailer: {
        QByteArray text;
        if (!line(text))
            return false;
        if (!text.isEmpty())
            return true;
        if (!c.buffer.isEmpty() && c.behind.empty())
            c.keepAlive = false;
        finish(c, QNetworkReply::NoError, QString());
        return !c.closed && c.current != 0;
    }
    }
    return false;
}

void HttpClient::advance(Connection &c, bool keepOpen)
{
    c.current = 0;
    ++c.served;
    if (!keepOpen || c.closeAfter) {
        close(&c);
        requeueBehind(c);
        return;
    }
    c.persistent = true;
    if (!c.behind.empty()) {
        c.current = c.behind.front();
        c.behind.pop_front();
        startAnswer(c);
    } else {
        c.buffer.clear();
    }
}

void HttpClient::finish(Connection &c, QNetworkReply::NetworkError error, const QString &text)
{
    const auto it = mRequests.find(c.current);
    const HostKey key = c.key;
    advance(c, error == QNetworkReply::NoError && c.keepAlive);
    if (it == mRequests.end()) {
        dispatch(key);
        return;
    }
    const std::unique_ptr<Request> done = std::move(it->second);
    mRequests.erase(it);
    done->handlers.done(error, text);
    dispatch(key);
}

void HttpClient::complete(Connection &c, QByteArray rest)
{
    const auto it = mRequests.find(c.current);
    const HostKey key = c.key;
    advance(c, c.keepAlive);
    if (it == mRequests.end()) {
        dispatch(key);
        return;
    }
    const std::unique_ptr<Request> done = std::move(it->second);
    mRequests.erase(it);
    // The next request goes out before this answer is handed on, so the server works on it while
    // the answer is being stored.
    dispatch(key);
    Request *const outer = mFinishing;
    mFinishing = done.get();
    if (!rest.isEmpty())
        done->handlers.body(rest);
    if (!done->aborted)
        done->handlers.done(QNetworkReply::NoError, QString());
    mFinishing = outer;
}

void HttpClient::onLost(Connection *c, QNetworkReply::NetworkError error, const QString &text)
{
    std::shared_ptr<Connection> keep;
    for (const auto &each : mConnections) {
        if (each.get() == c)
            keep = each;
    }
    if (!keep || c->closed)
        return;
    if (c->current != 0) {
        // Whatever arrived before the end is read first.
        if (c->socket->bytesAvailable() > 0)
            c->buffer.append(c->socket->readAll());
        if (!c->buffer.isEmpty())
            c->answerStarted = true;
        while (!c->closed && c->current != 0 && parse(*c)) { }
    }
    if (c->closed)
        return;
    // A request sent behind the current one got no answer: it goes out again, after the current
    // one if that is retried.
    requeueBehind(*c);
    const quint64 id = c->current;
    if (id == 0) {
        close(c);
        dispatch(c->key);
        return;
    }
    if (c->phase == Connection::Phase::UntilClose && error == QNetworkReply::RemoteHostClosedError) {
        finish(*c, QNetworkReply::NoError, QString());
        return;
    }
    Request *r = request(id);
    if (r && c->reused && !c->answerStarted && r->retries < kStaleRetries) {
        // A kept-alive connection the server had closed meanwhile: the request goes out again.
        ++r->retries;
        const HostKey key = c->key;
        c->current = 0;
        close(c);
        mQueues[key].push_front(id);
        dispatch(key);
        return;
    }
    finish(*c, error, text);
}

void HttpClient::close(Connection *c)
{
    if (c->closed)
        return;
    c->closed = true;
    QObject::disconnect(c->socket, nullptr, this, nullptr);
    c->socket->abort();
    c->socket->deleteLater();
    mConnections.erase(std::remove_if(mConnections.begin(),
                           mConnections.end(),
                           [c](const std::shared_ptr<Connection> &each) { return each.get() == c; }),
        mConnections.end());
}

void HttpClient::prefer(quint64 id)
{
    Request *r = request(id);
    if (!r)
        return;
    std::deque<quint64> &queue = mQueues[r->key];
    const auto it = std::find(queue.begin(), queue.end(), id);
    if (it == queue.end())
        return;
    queue.erase(it);
    queue.push_front(id);
}

void HttpClient::abort(quint64 id)
{
    if (mFinishing && mFinishing->id == id)
        mFinishing->aborted = true;
    const auto it = mRequests.find(id);
    if (it == mRequests.end())
        return;
    const HostKey key = it->second->key;
    mRequests.erase(it);
    std::deque<quint64> &queue = mQueues[key];
    queue.erase(std::remove(queue.begin(), queue.end(), id), queue.end());
    Connection *busy = nullptr;
    for (const auto &c : mConnections) {
        if (c->current == id)
            busy = c.get();
        const auto sent = std::find(c->behind.begin(), c->behind.end(), id);
        if (sent != c->behind.end()) { // its answer will come all the same: the connection ends before it
            c->behind.erase(sent);
            c->closeAfter = true;
        }
    }
    if (!busy)
        return;
    busy->current = 0;
    requeueBehind(*busy);
    close(busy);
    dispatch(key);
}

} // namespace scrivio
