#include "DocServer.h"

#include "ConnectionGate.h"
#include "RequestHandler.h"

#include <atomic>
#include <condition_variable>
#include <httplib.h>
#include <memory>
#include <mutex>
#include <sys/socket.h>
#include <thread>
#include <vector>

namespace scrivio
{
namespace
{

    // The connection the request being answered on this thread came on, and whether its answer
    // must close it (a refused body was left unread).
    thread_local int tConnection = -1;
    thread_local bool tCloseAfterAnswer = false;

    // Ends the connection a request came on without a byte of answer: both directions are shut
    // down, so the client sees the connection closed and the library's own answer goes nowhere;
    // the descriptor stays open until the gate closes it.
    void dropConnection()
    {
        if (tConnection >= 0)
            ::shutdown(tConnection, SHUT_RDWR);
    }

    // The HTTP library's request handling behind the connection gate: every accepted connection
    // goes to the gate, which calls back for each request whose head has arrived.
    class GatedServer final : public httplib::Server
    {
    public:
        explicit GatedServer(ConnectionGate &gate)
            : mGate(gate)
        {
        }

        // True when the connection may carry another request.
        bool serveOne(httplib::Stream &stream, bool lastOnConnection)
        {
            tConnection = stream.socket();
            tCloseAfterAnswer = false;
            bool closed = false;
            const bool ok = process_request(stream, lastOnConnection, closed, nullptr);
            tConnection = -1;
            return ok && !closed && !tCloseAfterAnswer;
        }

    private:
        bool process_and_close_socket(socket_t sock) override
        {
            mGate.admit(sock);
            return true;
        }

        ConnectionGate &mGate;
    };

    // Runs each task where it is queued: the accepting thread only hands connections to the gate.
    class HandOver final : public httplib::TaskQueue
    {
    public:
        void enqueue(std::function<void()> fn) override { fn(); }
        void shutdown() override { }
    };

    // A page goes out in pieces read from its file as the connection takes them, so a request
    // holds one piece of the page in memory, never the page.
    void streamPage(httplib::Response &res, PageSource page, const QByteArray &contentType)
    {
        static constexpr qint64 kPiece = 64 * 1024;
        struct Sending {
            PageSource page;
            std::vector<char> piece;
        };
        auto sending = std::make_shared<Sending>();
        sending->page = std::move(page);
        const auto size = size_t(sending->page.size());
        res.set_content_provider(
            size, contentType.toStdString(), [sending](size_t offset, size_t length, httplib::DataSink &sink) {
                sending->piece.resize(size_t(kPiece));
                const qint64 n
                    = sending->page.read(qint64(offset), sending->piece.data(), std::min(qint64(length), kPiece));
                // A file that shrank or cannot be read any more ends the connection mid-answer.
                return n > 0 && sink.write(sending->piece.data(), size_t(n));
            });
    }

} // namespace

struct DocServer::Impl {
    Impl(const ServerOptions &o, const ConnectionLimits &l)
        : options(o)
        , limits(l)
        , handler(o)
        , gate(l, [this](httplib::Stream &stream, bool last) { return server.serveOne(stream, last); })
        , server(gate)
    {
    }

    ServerOptions options;
    ConnectionLimits limits;
    RequestHandler handler;
    ConnectionGate gate;
    GatedServer server;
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

DocServer::DocServer(const ServerOptions &options, const ConnectionLimits &limits)
    : d(std::make_unique<Impl>(options, limits))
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
    if (!d->gate.start(error))
        return false;
    Impl *impl = d.get();
    httplib::Server &server = d->server;
    server.new_task_queue = [] { return new HandOver; };
    // Told to clients in Keep-Alive; the gate keeps to them.
    server.set_keep_alive_max_count(size_t(d->limits.maxRequestsPerConnection));
    server.set_keep_alive_timeout(std::max<time_t>(1, time_t(d->limits.idleTimeout.count() / 1000)));
    server.set_payload_max_length(size_t(d->limits.maxBodyBytes));
    // The protocol's requests have no body. One declared past the limit, sent in chunks or
    // compressed (where its size in memory is unknown until it is read) is refused before a byte
    // of it is read, and the connection is closed after the answer.
    const auto refuseBody = [impl](const httplib::Request &req, httplib::Response &res) {
        const bool unknownSize = req.has_header("Transfer-Encoding") || req.has_header("Content-Encoding");
        if (!unknownSize && req.get_header_value<uint64_t>("Content-Length") <= uint64_t(impl->limits.maxBodyBytes))
            return false;
        tCloseAfterAnswer = true;
        res.status = 413;
        res.set_header("Connection", "close");
        res.set_content("Request body too large\n", "text/plain");
        return true;
    };
    server.set_pre_routing_handler([refuseBody](const httplib::Request &req, httplib::Response &res) {
        return refuseBody(req, res) ? httplib::Server::HandlerResponse::Handled
                                    : httplib::Server::HandlerResponse::Unhandled;
    });
    // A client that waits for "100 Continue" before sending its body is refused instead of invited.
    server.set_expect_100_continue_handler(
        [refuseBody](const httplib::Request &req, httplib::Response &res) { return refuseBody(req, res) ? 413 : 100; });
    // Headers and body go out in separate writes; without this the body of each answer on a
    // kept-alive connection waits for the client's delayed acknowledgement (about 40 ms).
    server.set_tcp_nodelay(true);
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
            dropConnection();
            return;
        }
        if (answer.kind == RequestHandler::Answer::Kind::Drop) {
            dropConnection();
            res.status = 500;
            return;
        }
        res.status = 200;
        res.set_header("Cache-Control", "no-store");
        if (answer.kind == RequestHandler::Answer::Kind::Page && answer.page.size() > 0)
            streamPage(res, std::move(answer.page), answer.contentType);
        else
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
    d->gate.stop();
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
