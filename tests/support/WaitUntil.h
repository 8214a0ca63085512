#pragma once

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>

#include <functional>

namespace scrivio::test
{

// Runs the event loop until the predicate holds or the deadline passes; true when it held.
// The loop sleeps between events, so waiting costs no CPU.
inline bool waitUntil(const std::function<bool()> &predicate, int timeoutMs = 20000)
{
    QDeadlineTimer deadline(timeoutMs);
    while (!predicate()) {
        if (deadline.hasExpired())
            return false;
        QEventLoop loop;
        QTimer::singleShot(10, &loop, &QEventLoop::quit);
        loop.exec();
    }
    return true;
}

} // namespace scrivio::test
