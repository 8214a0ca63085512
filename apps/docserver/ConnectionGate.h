#pragma once

#include <QString>

#include <chrono>
#include <functional>
#include <memory>

namespace httplib
{
class Stream;
}

namespace scrivio
{

// What one connection may take of the server.
struct ConnectionLimits {
    std::chrono::milliseconds headTimeout {5000}; // for the whole request head of a new connection
    std::chrono::milliseconds idleTimeout {2000}; // for the next head on a kept-alive connection
    std::chrono::milliseconds bodyTimeout {10000}; // for the body of one request, once its head is in
    std::chrono::milliseconds stallTimeout {5000}; // for one write of an answer that makes no progress
    qint64 maxHeadBytes = 16 * 1024;
    qint64 maxBodyBytes = 64 * 1024;
    int maxRequestsPerConnection = 100;
    // Connections waiting for their heads; past it (or past what the descriptor limit allows) the
    // one waiting longest is closed.
    int maxWaiting = 4096;
    int workers = 64;
};

// Takes the connections the HTTP server accepts and holds each, on one thread and without a
// worker, until its request head has arrived whole: a client that sends its head slowly, or not at
// all, costs a descriptor and a few KB, never a worker, and is closed when its time is up or its
// head grows past the limit. A connection whose head is complete goes to a pool of workers, each
// serving that one request (its body read within the limits) and handing a kept-alive connection
// back to wait for its next head.
class ConnectionGate
{
public:
    // Answers the request whose head is at the start of stream (runs on a worker thread); true when
    // the connection may carry another request. lastOnConnection: the answer should close it.
    using Serve = std::function<bool(httplib::Stream &stream, bool lastOnConnection)>;

    ConnectionGate(const ConnectionLimits &limits, Serve serve);
    ~ConnectionGate();
    ConnectionGate(const ConnectionGate &) = delete;
    ConnectionGate &operator=(const ConnectionGate &) = delete;

    // Starts the waiting thread and the workers. False, with the reason, when that fails.
    bool start(QString *error);
    // Takes over an accepted connection; closes it when the gate is not running.
    void admit(int fd);
    // Closes every connection, cuts off the answers being written and waits for the threads.
    void stop();

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace scrivio
