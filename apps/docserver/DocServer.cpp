#include "DocServer.h"

#include "RequestHandler.h"

#include <QDir>

#include <arpa/inet.h>
#include <atomic>
#include <condition_variable>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <thread>

namespace scrivio
{
namespace
{

    int portOf(const sockaddr_storage &address)
    {
        if (address.ss_family == AF_INET)
            return ntohs(reinterpret_cast<const sockaddr_in &>(address).sin_port);
        if (address.ss_family == AF_INET6)
            return ntohs(reinterpret_cast<const sockaddr_in6 &>(address).sin6_port);
        return -1;
    }

    // Ends the connection a request came on without a byte of answer. The HTTP library does not hand
    // its socket to the handler, so the socket is found among the process's descriptors by its two
    // port numbers; it stays open (the library closes it), only both directions are shut down, so the
    // client sees the connection closed and the library's own answer goes nowhere.
    void dropConnection(const httplib::Request &request)
    {
        const QStringList fds = QDir(QStringLiteral("/proc/self/fd")).entryList(QDir::Files | QDir::System);
        for (const QString &name : fds) {
            bool ok = false;
            const int fd = name.toInt(&ok);
            struct stat info {
            };
            if (!ok || fstat(fd, &info) != 0 || !S_ISSOCK(info.st_mode))
                continue;
            sockaddr_storage local {}, peer {};
            socklen_t localSize = sizeof local, peerSize = sizeof peer;
            if (getsockname(fd, reinterpret_cast<sockaddr *>(&local), &localSize) != 0
                || getpeername(fd, reinterpret_cast<sockaddr *>(&peer), &peerSize) != 0)
                continue;
            if (portOf(local) == request.local_port && portOf(peer) == request.remote_port) {
                shutdown(fd, SHUT_RDWR);
                return;
            }
        }
    }

} // namespace

struct DocServer::Impl {
    explicit Impl(const ServerOptions &o)
        : options(o)
        , handler(o)
    {
    }

    ServerOptions options;
    RequestHandler handler;
    httplib::Server server;
    std::thread thread;
    int port = -1;
    std::mutex mutex;
    std::condition_variable wake;
    bool stopping = false;
    std::atomic<bool> listenReturned {false};
    int listenSocket = -1;

    // True when the full delay passed, false when the server is stopping.
    bool waitFor(int ms)
    {
        std::unique_lock lock(mutex);
        return !wake.wait_for(lock, std::chrono::milliseconds(ms), [this] { return stopping; });
    }
};

DocServer::DocServer(const ServerOptions &options)
    : d(std::make_unique<Impl>(options))
{
}

DocServer::~DocServer()
{
    stop();
}

bool DocServer::start(QString *error)
{
    if (!d->handler.store().exists()) {
        *error = QStringLiteral("the documents folder '%1' does not exist").arg(d->options.docsDir);
        return false;
    }
    if (!d->options.logFile.isEmpty() && !d->handler.openLog(d->options.logFile, error)) {
        *error = QStringLiteral("cannot open the log file '%1': %2").arg(d->options.logFile, *error);
        return false;
    }
    httplib::Server &server = d->server;
    server.new_task_queue = [] { return new httplib::ThreadPool(32); };
    server.set_keep_alive_max_count(100);
    // An idle kept-alive connection holds its thread, and stop() waits for it, this long.
    server.set_keep_alive_timeout(1);
    // Headers and body go out in separate writes; without this the body of each answer on a
    // kept-alive connection waits for the client's delayed acknowledgement (about 40 ms).
    server.set_tcp_nodelay(true);
    Impl *impl = d.get();
    server.set_socket_options([impl](int sock) {
        httplib::default_socket_options(sock);
        impl->listenSocket = sock;
    });
    server.Get("/engine", [impl](const httplib::Request &req, httplib::Response &res) {
        const std::string &target = req.target;
        const size_t question = target.find('?');
        const QByteArray query = question == std::string::npos
            ? QByteArray()
            : QByteArray(target.data() + question + 1, qsizetype(target.size() - question - 1));
        RequestHandler::Answer answer;
        try {
            answer = impl->handler.handle(query);
        } catch (const std::exception &e) {
            res.status = 500;
            res.set_content(std::string("Internal server error: ") + e.what(), "text/plain");
            return;
        }
        if (answer.delayMs > 0 && !impl->waitFor(answer.delayMs)) {
            dropConnection(req);
            return;
        }
        if (answer.kind == RequestHandler::Answer::Kind::Drop) {
            dropConnection(req);
            res.status = 500;
            return;
        }
        res.status = 200;
        res.set_header("Cache-Control", "no-store");
        res.set_content(answer.body.constData(), size_t(answer.body.size()), answer.contentType.constData());
    });
    server.Get(".*", [impl](const httplib::Request &, httplib::Response &res) {
        impl->handler.logNotFound();
        res.status = 404;
        res.set_content("Not found\n", "text/plain");
    });

    const std::string host = d->options.host.toStdString();
    d->port = d->options.port == 0 ? server.bind_to_any_port(host)
                                   : (server.bind_to_port(host, d->options.port) ? d->options.port : -1);
    if (d->port <= 0) {
        *error = QStringLiteral("cannot listen on %1:%2").arg(d->options.host).arg(d->options.port);
        return false;
    }
    // The library listens with a backlog of 5, which makes a burst of connections (a thumbnail
    // strip, a benchmark) wait for SYN retries; listening again raises it.
    if (d->listenSocket >= 0)
        ::listen(d->listenSocket, SOMAXCONN);
    d->listenReturned = false;
    d->thread = std::thread([impl] {
        impl->server.listen_after_bind();
        impl->listenReturned = true;
    });
    // stop() is only safe once the library's accept loop runs; it starts at once.
    while (!server.is_running() && !d->listenReturned)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!server.is_running()) {
        d->thread.join();
        *error = QStringLiteral("cannot serve on %1:%2").arg(d->options.host).arg(d->port);
        return false;
    }
    return true;
}

void DocServer::stop()
{
    {
        std::lock_guard lock(d->mutex);
        d->stopping = true;
    }
    d->wake.notify_all();
    if (d->thread.joinable()) {
        d->server.stop();
        d->thread.join();
    }
}

int DocServer::port() const
{
    return d->port;
}

QString DocServer::engineUrl() const
{
    QString host = d->options.host;
    if (host.contains(QLatin1Char(':')))
        host = QLatin1Char('[') + host + QLatin1Char(']');
    return QStringLiteral("http://%1:%2/engine").arg(host).arg(d->port);
}

} // namespace scrivio
