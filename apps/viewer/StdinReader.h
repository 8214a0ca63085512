#pragma once

#include <QByteArray>
#include <QObject>

class QSocketNotifier;

namespace scrivio
{

// Reads lines from a file descriptor (standard input) inside the event loop. Lines are handed
// out one per event-loop pass, so a line whose handling waits in a nested event loop (a control
// yielding, a modal dialog) does not hold back the lines after it: they are handled inside that
// wait, as user input would be.
class StdinReader : public QObject
{
    Q_OBJECT
public:
    explicit StdinReader(int fd = 0, QObject *parent = nullptr);
    ~StdinReader() override;

    // While held, no line is handed out; lines keep arriving into the buffer.
    void setHeld(bool held);

Q_SIGNALS:
    // One line without its line end.
    void lineReceived(const QByteArray &line);
    // End of input, after the last line was handed out.
    void finished();

private:
    void readAvailable();
    void scheduleNext();
    void handOutNext();

    int mFd;
    QSocketNotifier *mNotifier;
    QByteArray mBuffer;
    bool mEnded = false;
    bool mScheduled = false;
    bool mFinishedSent = false;
    bool mHeld = false;
};

} // namespace scrivio
