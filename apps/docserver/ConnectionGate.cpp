/*
 * Moves each connection between one waiting thread and a pool of workers, passing ownership along
 * as a unique_ptr. admit() queues a descriptor in `incoming` and wakes the waiting thread, which
 * watches it with epoll, collects bytes until the blank line ending the head, and queues it in
 * `jobs`. A worker wraps it in a RequestStream, runs the serve callback, then closes it or puts it
 * back in `incoming`. One mutex guards the queues and the flags, while `waiting` belongs to the
 * waiting thread alone. start() must succeed before admit() keeps anything, and stop() joins the
 * threads before it clears what they left.
 */
#include "ConnectionGate.h"

#include <algorithm>
#include <arpa/inet.h>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <httplib.h>
#include <mutex>
#include <netinet/in.h>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <unordered_map>
#include <unordered_set>
#include <vector>

namespace scrivio
{
namespace
{

    using Clock = std::chrono::steady_clock;

    constexpr char kHeadEnd[] = "\r\n\r\n";

    // Has no destructor that closes fd, so every path that gives up a connection must go through
    // closeConnection(), or the descriptor stays open.
    struct Connection {
        int fd = -1;
        std::string received; // bytes read and not yet served: the head and what follows it
        Clock::time_point deadline; // for the whole head
        int served = 0; // requests answered on it
    };

    // Leaves the pointer null, so a second call on the same pointer does nothing.
    void closeConnection(std::unique_ptr<Connection> &connection)
    {
        if (connection && connection->fd >= 0)
            ::close(connection->fd);
        connection.reset();
    }

    // Cuts the time left down to whole milliseconds and to 60 s at most, so callers may wake
    // before the deadline and must check again: 90 s left gives 60000, 0.4 ms left gives 0.
    int remainingMs(Clock::time_point deadline)
    {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        return left <= 0 ? 0 : int(std::min<long long>(left, 60'000));
    }

    // Waits until fd is ready for `events` or the deadline passes; false on the deadline or an error.
    bool waitReady(int fd, short events, Clock::time_point deadline)
    {
        for (;;) {
            pollfd p {fd, events, 0};
            const int n = ::poll(&p, 1, remainingMs(deadline));
            // Errors and hang-ups also count as ready here; the recv or send that follows reports
            // them.
            if (n > 0)
                return true;
            // A poll that timed out may have used a capped or rounded-down time, so only the clock
            // decides that the deadline has passed; otherwise the loop polls again.
            if (n == 0 && Clock::now() >= deadline)
                return false;
            if (n < 0 && errno != EINTR)
                return false;
        }
    }

    // An address that is neither IPv4 nor IPv6 gives an empty ip and leaves port as the caller set
    // it.
    void addressOf(const sockaddr_storage &address, std::string &ip, int &port)
    {
        char text[INET6_ADDRSTRLEN] = {};
        if (address.ss_family == AF_INET) {
            const auto &v4 = reinterpret_cast<const sockaddr_in &>(address);
            ::inet_ntop(AF_INET, &v4.sin_addr, text, sizeof text);
            port = ntohs(v4.sin_port);
        } else if (address.ss_family == AF_INET6) {
            const auto &v6 = reinterpret_cast<const sockaddr_in6 &>(address);
            ::inet_ntop(AF_INET6, &v6.sin6_addr, text, sizeof text);
            port = ntohs(v6.sin6_port);
        }
        ip = text;
    }

    // One request on a connection, for the HTTP library: reads come first from the bytes the gate
    // received (the whole head), then from the socket for the body, at most maxBodyBytes of it and
    // within bodyTimeout; writes wait at most stallTimeout for the client to take more. Anything
    // past those limits fails the stream, and a failed stream's connection is closed.
    class RequestStream final : public httplib::Stream
    {
    public:
        // The body's time starts here, when a worker takes the connection up, so time spent queued
        // in `jobs` does not count against the client.
        RequestStream(Connection &connection, const ConnectionLimits &limits)
            : mConnection(connection)
            , mLimits(limits)
            , mReadDeadline(Clock::now() + limits.bodyTimeout)
        {
            const size_t headEnd = connection.received.find(kHeadEnd);
            // The budget covers head and body together, since both are read through read(). A head
            // of 200 bytes including its 4-byte end, with 65536 allowed for the body, gives 65736.
            mReadBudget
                = qint64(headEnd == std::string::npos ? connection.received.size() : headEnd + 4) + limits.maxBodyBytes;
        }

        bool failed() const { return mFailed; }
        // What was received past this request: the start of the next one.
        std::string unread() const { return mConnection.received.substr(mPosition); }

        bool is_readable() const override
        {
            return mPosition < mConnection.received.size() || waitReady(mConnection.fd, POLLIN, mReadDeadline);
        }

        // Each call gets a full stallTimeout of its own, unlike reads, which share one deadline.
        bool is_writable() const override
        {
            return waitReady(mConnection.fd, POLLOUT, Clock::now() + mLimits.stallTimeout);
        }

        ssize_t read(char *ptr, size_t size) override
        {
            if (size == 0)
                return 0;
            // May shorten the read to what is left of the budget; with nothing left, the read
            // fails without touching the socket.
            const qint64 allowed = std::min<qint64>(qint64(size), mReadBudget);
            if (allowed <= 0)
                return fail();
            // Received bytes go out first and alone, even if fewer than asked for, so the order of
            // the stream is kept and the socket is not waited on while bytes are at hand.
            if (mPosition < mConnection.received.size()) {
                const size_t n = std::min(size_t(allowed), mConnection.received.size() - mPosition);
                std::memcpy(ptr, mConnection.received.data() + mPosition, n);
                mPosition += n;
                mReadBudget -= qint64(n);
                return ssize_t(n);
            }
            for (;;) {
                // Tries without blocking and waits only when nothing is there. mReadDeadline is
                // not renewed by progress, so a client sending one byte at a time gains no extra
                // time.
                const ssize_t n = ::recv(mConnection.fd, ptr, size_t(allowed), MSG_DONTWAIT);
                if (n > 0) {
                    mReadBudget -= n;
                    return n;
                }
                // The client's end of stream is returned as 0, not -1, but still marks the stream
                // failed, so the connection is not kept for another request.
                if (n == 0)
                    return fail(0);
                if (errno == EINTR)
                    continue;
                if ((errno != EAGAIN && errno != EWOULDBLOCK) || !waitReady(mConnection.fd, POLLIN, mReadDeadline))
                    return fail();
            }
        }

        // May send only part of the data and returns how much. The wait starts afresh each time,
        // so a slow client that keeps taking bytes is not cut off; MSG_NOSIGNAL turns a closed
        // peer into an error instead of a SIGPIPE that could end the process.
        ssize_t write(const char *ptr, size_t size) override
        {
            for (;;) {
                const ssize_t n = ::send(mConnection.fd, ptr, size, MSG_DONTWAIT | MSG_NOSIGNAL);
                if (n >= 0)
                    return n;
                if (errno == EINTR)
                    continue;
                if ((errno != EAGAIN && errno != EWOULDBLOCK)
                    || !waitReady(mConnection.fd, POLLOUT, Clock::now() + mLimits.stallTimeout))
                    return fail();
            }
        }

        void get_remote_ip_and_port(std::string &ip, int &port) const override
        {
            sockaddr_storage address {};
            socklen_t size = sizeof address;
            if (::getpeername(mConnection.fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
                addressOf(address, ip, port);
        }

        void get_local_ip_and_port(std::string &ip, int &port) const override
        {
            sockaddr_storage address {};
            socklen_t size = sizeof address;
            if (::getsockname(mConnection.fd, reinterpret_cast<sockaddr *>(&address), &size) == 0)
                addressOf(address, ip, port);
        }

        socket_t socket() const override { return mConnection.fd; }

    private:
        // The mark is never cleared: one failed read or write decides the fate of the connection,
        // even if serve reports success.
        ssize_t fail(ssize_t result = -1)
        {
            mFailed = true;
            return result;
        }

        // Both references must outlive the stream; work() ends the stream's scope before it moves
        // or closes the connection.
        Connection &mConnection;
        const ConnectionLimits &mLimits;
        Clock::time_point mReadDeadline;
        qint64 mReadBudget = 0;
        size_t mPosition = 0;
        bool mFailed = false;
    };

} // namespace

struct ConnectionGate::Impl {
    Impl(const ConnectionLimits &l, Serve s)
        : limits(l)
        , serve(std::move(s))
    {
    }

    ConnectionLimits limits;
    Serve serve;
    // Set by start() from limits.maxWaiting and the descriptor limit, before the waiting thread
    // exists to read it.
    size_t maxWaiting = 0;
    int epoll = -1;
    int wake = -1; // eventfd: new or returned connections, or stop
    std::thread waiter;
    std::vector<std::thread> workers;

    // Guards running, stopping, jobs, incoming and serving while the threads run. It is not
    // recursive, so dispatch() must be called without it.
    std::mutex mutex;
    std::condition_variable jobReady;
    bool running = false;
    bool stopping = false;
    std::deque<std::unique_ptr<Connection>> jobs; // complete heads waiting for a worker
    std::vector<std::unique_ptr<Connection>> incoming; // for the waiting thread to watch
    std::unordered_set<int> serving; // descriptors the workers are answering on

    // The waiting thread's own: connections whose heads are incomplete, by descriptor.
    std::unordered_map<int, std::unique_ptr<Connection>> waiting;

    // The eventfd adds up its writes, so several signals before the waiting thread looks cost one
    // wake-up.
    void signalWaiter() const
    {
        const uint64_t one = 1;
        [[maybe_unused]] const ssize_t n = ::write(wake, &one, sizeof one);
    }

    void watch(std::unique_ptr<Connection> connection)
    {
        // A returned connection may already hold the whole next head, sent along with the previous
        // request. The socket might then never become readable again, so it goes straight to a
        // worker.
        if (connection->received.find(kHeadEnd) != std::string::npos) {
            dispatch(std::move(connection));
            return;
        }
        // The watch is level-triggered: bytes that arrived before the descriptor was added are
        // still reported by the next epoll_wait.
        epoll_event event {};
        event.events = EPOLLIN | EPOLLRDHUP;
        event.data.fd = connection->fd;
        if (::epoll_ctl(epoll, EPOLL_CTL_ADD, connection->fd, &event) != 0) {
            closeConnection(connection);
            return;
        }
        const int fd = connection->fd;
        waiting[fd] = std::move(connection);
    }

    void dispatch(std::unique_ptr<Connection> connection)
    {
        {
            std::lock_guard lock(mutex);
            jobs.push_back(std::move(connection));
        }
        jobReady.notify_one();
    }

    // Reads what the client has sent; the connection leaves `waiting` when its head is complete
    // (to a worker), too large, or the client has gone.
    void receive(int fd)
    {
        // A descriptor no longer in `waiting` is ignored, so an event for a connection already
        // handed on or closed does no harm.
        const auto found = waiting.find(fd);
        if (found == waiting.end())
            return;
        Connection &connection = *found->second;
        char buffer[16 * 1024];
        for (;;) {
            // Asks for at most one byte past the limit, enough to show that the head is too large:
            // with 16384 allowed and 16000 received, room is 385. It is at least 1 because a
            // zero-length recv returns 0, which would look like a client that has gone.
            const size_t room
                = size_t(std::max<qint64>(1, limits.maxHeadBytes + 1 - qint64(connection.received.size())));
            const ssize_t n = ::recv(fd, buffer, std::min(room, sizeof buffer), MSG_DONTWAIT);
            if (n < 0 && errno == EINTR)
                continue;
            if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK))
                return;
            if (n <= 0) {
                forget(fd);
                return;
            }
            // The 4-byte end may be split between reads, so the search starts 3 bytes back. If 100
            // bytes end in "\r\n\r" and "\n" arrives next, searching from 97 finds it without
            // scanning the rest again. Below 3 bytes the subtraction would wrap around.
            const size_t searchFrom = connection.received.size() < 3 ? 0 : connection.received.size() - 3;
            connection.received.append(buffer, size_t(n));
            // The descriptor leaves epoll before a worker gets it; otherwise this thread would
            // keep waking for bytes that the worker is to read, and adding it again later would
            // fail.
            if (connection.received.find(kHeadEnd, searchFrom) != std::string::npos) {
                ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
                std::unique_ptr<Connection> ready = std::move(found->second);
                waiting.erase(found);
                dispatch(std::move(ready));
                return;
            }
            if (qint64(connection.received.size()) > limits.maxHeadBytes) {
                static constexpr char kTooLarge[]
                    = "HTTP/1.1 431 Request Header Fields Too Large\r\nConnection: close\r\nContent-Length: 0\r\n\r\n";
                // Sent once without waiting, since a client that takes nothing must not hold up
                // the thread that watches all the others. The size leaves out the string's final
                // NUL.
                [[maybe_unused]] const ssize_t sent
                    = ::send(fd, kTooLarge, sizeof kTooLarge - 1, MSG_DONTWAIT | MSG_NOSIGNAL);
                // Destroys the connection that the local reference names, so nothing may use it
                // afterwards.
                forget(fd);
                return;
            }
        }
    }

    void forget(int fd)
    {
        const auto found = waiting.find(fd);
        if (found == waiting.end())
            return;
        ::epoll_ctl(epoll, EPOLL_CTL_DEL, fd, nullptr);
        closeConnection(found->second);
        waiting.erase(found);
    }

    // Closes the connections whose time for their head is up, and the longest waiting ones beyond
    // the cap. Returns the time until the next deadline, in ms (-1: none).
    int expire()
    {
        const Clock::time_point now = Clock::now();
        // Collected first and closed after the loop, because forget() erases from the map being
        // walked.
        std::vector<int> late;
        Clock::time_point next = Clock::time_point::max();
        for (const auto &[fd, connection] : waiting) {
            if (connection->deadline <= now)
                late.push_back(fd);
            else
                next = std::min(next, connection->deadline);
        }
        for (int fd : late)
            forget(fd);
        // The earliest deadline goes first. With the default times, a connection returned at
        // second 1 is due at 3 and goes before a new one admitted at 0 and due at 5.
        while (waiting.size() > maxWaiting) {
            auto oldest = waiting.begin();
            for (auto it = waiting.begin(); it != waiting.end(); ++it) {
                if (it->second->deadline < oldest->second->deadline)
                    oldest = it;
            }
            forget(oldest->first);
        }
        // At least 1 ms, because a remainder under a millisecond rounds to 0 and would make
        // epoll_wait return at once, over and over, until the deadline.
        return next == Clock::time_point::max() ? -1 : std::max(1, remainingMs(next));
    }

    void waitForHeads()
    {
        std::vector<epoll_event> events(256);
        int timeout = -1;
        for (;;) {
            // A failed or interrupted wait gives -1, which skips the event loop but still runs the
            // checks for stopping, arrivals and deadlines.
            const int n = ::epoll_wait(epoll, events.data(), int(events.size()), timeout);
            for (int i = 0; i < n; ++i) {
                if (events[size_t(i)].data.fd == wake) {
                    // Reading resets the counter; left unread, it would wake every following wait
                    // at once. It happens before `incoming` is taken, so a connection queued in
                    // between is either taken now or signals again.
                    uint64_t count = 0;
                    [[maybe_unused]] const ssize_t r = ::read(wake, &count, sizeof count);
                } else {
                    receive(events[size_t(i)].data.fd);
                }
            }
            std::vector<std::unique_ptr<Connection>> arrived;
            {
                std::lock_guard lock(mutex);
                if (stopping)
                    break;
                // Swapped out so that the lock is released before watch(), which may call
                // dispatch() and lock the same mutex.
                arrived.swap(incoming);
            }
            for (std::unique_ptr<Connection> &connection : arrived)
                watch(std::move(connection));
            // Runs after reading and after the arrivals are added, so a head that has just come in
            // is not expired, and the cap and next timeout count the new connections.
            timeout = expire();
        }
        for (auto &[fd, connection] : waiting)
            closeConnection(connection);
        waiting.clear();
    }

    void work()
    {
        for (;;) {
            std::unique_ptr<Connection> connection;
            {
                std::unique_lock lock(mutex);
                jobReady.wait(lock, [this] { return stopping || !jobs.empty(); });
                // Checked before the queue, so jobs still waiting at a stop are not answered;
                // stop() closes them.
                if (stopping)
                    return;
                connection = std::move(jobs.front());
                jobs.pop_front();
                // Registered under the same lock that checked `stopping`: either stop() finds the
                // descriptor here and shuts it down, or this worker sees the stop and takes no
                // job.
                serving.insert(connection->fd);
            }
            // With a limit of 100, a connection that has served 99 gets last = true, so the answer
            // can announce the close.
            const bool last = connection->served + 1 >= limits.maxRequestsPerConnection;
            bool again = false;
            {
                RequestStream stream(*connection, limits);
                // An exception leaving a thread's function would end the whole process; here it
                // costs only this connection.
                try {
                    again = serve(stream, last);
                } catch (...) {
                    again = false;
                }
                again = again && !last && !stream.failed();
                // Keeps the bytes past this request, which begin the next head, and drops those
                // already consumed.
                connection->received = stream.unread();
            }
            ++connection->served;
            connection->deadline = Clock::now() + limits.idleTimeout;
            // Unregistering and closing happen under one lock: a closed descriptor's number can be
            // reused at once, and stop() must not shut down a new connection through a stale
            // entry.
            std::lock_guard lock(mutex);
            serving.erase(connection->fd);
            if (again && !stopping) {
                incoming.push_back(std::move(connection));
                signalWaiter();
            } else {
                closeConnection(connection);
            }
        }
    }
};

ConnectionGate::ConnectionGate(const ConnectionLimits &limits, Serve serve)
    : d(std::make_unique<Impl>(limits, std::move(serve)))
{
}

ConnectionGate::~ConnectionGate()
{
    stop();
}

bool ConnectionGate::start(QString *error)
{
    d->epoll = ::epoll_create1(EPOLL_CLOEXEC);
    d->wake = ::eventfd(0, EFD_NONBLOCK | EFD_CLOEXEC);
    epoll_event event {};
    event.events = EPOLLIN;
    event.data.fd = d->wake;
    // The wake descriptor is watched like any connection, so a signal ends an epoll_wait that has
    // no timeout.
    if (d->epoll < 0 || d->wake < 0 || ::epoll_ctl(d->epoll, EPOLL_CTL_ADD, d->wake, &event) != 0) {
        *error = QStringLiteral("cannot wait for connections: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
        for (int *fd : {&d->epoll, &d->wake}) {
            if (*fd >= 0)
                ::close(*fd);
            *fd = -1;
        }
        return false;
    }
    // Each waiting connection is a descriptor; some are kept for the workers, the files they
    // serve and the listening socket.
    rlimit files {};
    const qint64 descriptors = ::getrlimit(RLIMIT_NOFILE, &files) == 0 ? qint64(files.rlim_cur) : 1024;
    // With 1024 descriptors and 64 workers, 1024 - 128 - 64 leaves 832; with 65536 the configured
    // 4096 applies, and with 100 the floor of 16. std::clamp requires limits.maxWaiting to be at
    // least 16.
    d->maxWaiting = size_t(std::clamp<qint64>(descriptors - 2 * d->limits.workers - 64, 16, d->limits.maxWaiting));
    // Held until all threads are created, so admit() cannot queue anything on a half-started gate.
    std::lock_guard lock(d->mutex);
    d->running = true;
    d->waiter = std::thread([impl = d.get()] { impl->waitForHeads(); });
    for (int i = 0; i < d->limits.workers; ++i)
        d->workers.emplace_back([impl = d.get()] { impl->work(); });
    return true;
}

// Owns fd from here on in every case, so the caller must not close it. The head's time runs from
// this call, not from the first byte.
void ConnectionGate::admit(int fd)
{
    auto connection = std::make_unique<Connection>();
    connection->fd = fd;
    connection->deadline = Clock::now() + d->limits.headTimeout;
    // Held through the signal as well: stop() needs this lock to set `stopping`, so the eventfd
    // cannot be closed between the check and the write.
    std::lock_guard lock(d->mutex);
    if (!d->running || d->stopping) {
        closeConnection(connection);
        return;
    }
    d->incoming.push_back(std::move(connection));
    d->signalWaiter();
}

void ConnectionGate::stop()
{
    {
        std::lock_guard lock(d->mutex);
        // Makes a stop before any start, or a second one from the destructor, do nothing.
        if (!d->running)
            return;
        d->stopping = true;
        // Answers being written end at once instead of waiting for their clients.
        for (int fd : d->serving)
            ::shutdown(fd, SHUT_RDWR);
    }
    // Comes after `stopping` is set, so every woken thread finds the flag and leaves its loop.
    d->jobReady.notify_all();
    d->signalWaiter();
    d->waiter.join();
    for (std::thread &worker : d->workers)
        worker.join();
    d->workers.clear();
    // All threads have been joined, so the queues are emptied without the lock. These connections
    // get no answer, only a close.
    for (std::unique_ptr<Connection> &connection : d->jobs)
        closeConnection(connection);
    for (std::unique_ptr<Connection> &connection : d->incoming)
        closeConnection(connection);
    d->jobs.clear();
    d->incoming.clear();
    ::close(d->epoll);
    ::close(d->wake);
    d->epoll = d->wake = -1;
    d->running = false;
}

} // namespace scrivio
