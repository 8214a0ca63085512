#pragma once

#include <QtGlobal>

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace scrivio
{

// Runs file work (making, writing, closing and removing files) on a thread of its own, one task
// after another in the order posted, so that the thread posting it never waits on the disk. The
// bytes a task carries count against a cap on what may wait in the queue: a post that would pass it
// waits until the thread has caught up, so a disk slower than the network holds memory bounded.
// The thread starts with the first post; the destructor runs what is queued and joins it.
class FileWorker
{
public:
    static constexpr qint64 kDefaultQueuedBytesCap = qint64(32) << 20;

    explicit FileWorker(qint64 queuedBytesCap = kDefaultQueuedBytesCap);
    ~FileWorker();
    FileWorker(const FileWorker &) = delete;
    FileWorker &operator=(const FileWorker &) = delete;

    // `bytes`: what the task holds until it has run (a chunk to write, say).
    void post(std::function<void()> task, qint64 bytes = 0);
    // Returns once every task posted before has run.
    void drain();
    // The bytes of the tasks posted that have not finished running.
    qint64 queuedBytes() const;

private:
    struct Task {
        std::function<void()> run;
        qint64 bytes = 0;
    };
    void loop();

    const qint64 mCap;
    mutable std::mutex mMutex;
    std::condition_variable mWake; // the thread: work or stop
    std::condition_variable mProgress; // posters and drain: a task has run
    std::deque<Task> mTasks;
    qint64 mQueuedBytes = 0;
    bool mRunning = false; // a task is being run
    bool mStop = false;
    std::thread mThread;
};

} // namespace scrivio
