#pragma once

#include "ConnectionGate.h"
#include "ServerOptions.h"

#include <QString>

#include <memory>

namespace scrivio
{

class RequestHandler;

// The document server: HTTP/1.1, GET /engine?<request> answered by a RequestHandler on a pool of
// workers, so requests are served concurrently; connections wait for their request heads in a
// ConnectionGate, so slow or silent clients hold no worker. Any other path is 404; a request body
// past the limit is refused (413).
class DocServer
{
public:
    explicit DocServer(const ServerOptions &options, const ConnectionLimits &limits = {});
    ~DocServer();
    DocServer(const DocServer &) = delete;
    DocServer &operator=(const DocServer &) = delete;

    // Opens the log, binds the listening address (port 0: one the system picks) and starts
    // serving on a thread of its own. False, with the reason, when any of it fails.
    bool start(QString *error);
    // Ends every delay still waiting, stops accepting and waits for the serving thread.
    void stop();

    int port() const;
    // http://HOST:PORT/engine
    QString engineUrl() const;

private:
    struct Impl;
    std::unique_ptr<Impl> d;
};

} // namespace scrivio
