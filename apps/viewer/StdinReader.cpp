/*
 * Turns raw bytes from a descriptor into single lines delivered through queued calls. The notifier
 * triggers a read into the buffer, the read schedules a hand-out, and each hand-out takes at most
 * one line and schedules its successor.
 */
#include "StdinReader.h"

#include <QMetaObject>
#include <QSocketNotifier>

#include <cerrno>
#include <unistd.h>

namespace scrivio
{

StdinReader::StdinReader(int fd, QObject *parent)
    : QObject(parent)
    , mFd(fd)
    , mNotifier(new QSocketNotifier(fd, QSocketNotifier::Read, this))
{
    connect(mNotifier, &QSocketNotifier::activated, this, &StdinReader::readAvailable);
}

StdinReader::~StdinReader() = default;

void StdinReader::readAvailable()
{
    char chunk[65536];
    const ssize_t n = ::read(mFd, chunk, sizeof chunk);
    // An interrupted or empty read is not the end of input; the notifier fires again when data is
    // there.
    if (n < 0 && (errno == EINTR || errno == EAGAIN))
        return;
    if (n <= 0) {
        mEnded = true;
        // A descriptor at its end stays readable, so an enabled notifier would fire without pause.
        mNotifier->setEnabled(false);
    } else {
        mBuffer.append(chunk, n);
    }
    scheduleNext();
}

void StdinReader::scheduleNext()
{
    if (mScheduled)
        return;
    mScheduled = true;
    QMetaObject::invokeMethod(this, &StdinReader::handOutNext, Qt::QueuedConnection);
}

void StdinReader::setHeld(bool held)
{
    mHeld = held;
    if (!held)
        scheduleNext();
}

void StdinReader::handOutNext()
{
    // Cleared before the held check; otherwise setHeld(false) would find a call still marked as
    // pending and schedule nothing.
    mScheduled = false;
    if (mHeld)
        return;
    const qsizetype end = mBuffer.indexOf('\n');
    QByteArray line;
    if (end >= 0) {
        line = mBuffer.left(end);
        mBuffer.remove(0, end + 1);
    } else if (mEnded && !mBuffer.isEmpty()) {
        // The input ended without a final newline; the remainder still counts as a line.
        line = mBuffer;
        mBuffer.clear();
    } else {
        if (mEnded && !mFinishedSent) {
            mFinishedSent = true;
            Q_EMIT finished();
        }
        return;
    }
    if (line.endsWith('\r'))
        line.chop(1);
    // The next line is scheduled before this one is handled, so it runs inside any wait
    // this one starts.
    if (mBuffer.contains('\n') || mEnded)
        scheduleNext();
    Q_EMIT lineReceived(line);
}

} // namespace scrivio
